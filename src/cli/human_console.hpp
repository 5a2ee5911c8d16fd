// Where a run writes the lines a person reads: "Title:", "Wrote", a list's "== " lines, the
// summary of the link walk.
#pragma once

#include "base/console.hpp"
#include "cli/options.hpp"

namespace folvane::cli {

// Standard output, or standard error when standard output holds the report lines (--report json),
// which a program reads line by line: there a person's line would break the reader.
class HumanConsole final : public base::Console {
  public:
    HumanConsole(const Options& options, base::Console& console)
        : m_console(console), m_to_error(options.report_json) {}

    std::expected<void, int> write_out(std::string_view text) override {
        return m_to_error ? m_console.write_err(text) : m_console.write_out(text);
    }
    std::expected<void, int> write_err(std::string_view text) override { return m_console.write_err(text); }
    bool err_is_terminal() const override { return m_console.err_is_terminal(); }

  private:
    base::Console& m_console;
    bool m_to_error;
};

}  // namespace folvane::cli
