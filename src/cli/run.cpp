#include "cli/run.hpp"

#include <fmt/format.h>

#include "base/console.hpp"
#include "base/paths.hpp"
#include "base/run_files.hpp"
#include "cli/command_message.hpp"
#include "cli/crawl_run.hpp"
#include "cli/document_run.hpp"
#include "cli/engine.hpp"
#include "cli/help.hpp"
#include "cli/list_run.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "format/try.hpp"
#include "report/info.hpp"
#include "report/report.hpp"
#include "shot/screenshot.hpp"

namespace folvane::cli {
namespace {

// The warning for options that only the legacy engine carries; it belongs to no document.
void warn_unported(const Options& options, lint::Emitter& emitter, base::Console& console) {
    const std::string names = unported_names(options);
    // A Palm Doc text is what the user asked for: only the legacy engine writes one.
    const std::string_view fix =
        options.format_doc
            ? "pass --engine legacy to write the Palm Doc text without this warning: the legacy engine alone "
              "writes one"
            : "remove the option for a document identical to zAdozA's, or pass --engine legacy to keep this "
              "engine without this warning";
    diag::Message warning = diag::Message::of(
        "P0004", fmt::format("legacy engine chosen: {} is not ported to the css engine", names));
    warning.item("option", names).item("output", "not identical to zAdozA's").fix(std::string(fix));
    if (emitter.json() || !options.quiet) write_message(console, emitter, warning);
}

// The document as `info` reads it: the header, the record list and the records it describes, each
// where it lies, never the whole file. Read, not mapped: a mapped file that another program
// shortens kills its reader with a bus error. A file that holds less than it did when opened, or
// whose length is another once it has been read, has changed while it was read, and is said to.
// Such a failure is kept here as its message; what the reading returns only stops it.
class DocumentFile final : public report::Source {
  public:
    DocumentFile(base::paths::PositionedFile file, std::string_view path)
        : m_file(std::move(file)), m_path(path) {}

    uint64_t size() const override { return m_file.size(); }

    std::expected<void, std::string> read(uint64_t at, std::span<uint8_t> into) override {
        auto got = m_file.read(at, into);
        if (!got) return stop(unreadable(got.error()));
        if (*got < into.size()) return stop(changed());
        return {};
    }

    // Whether the file still has the length it had when opened, once it has been read.
    std::expected<void, diag::Message> unchanged() const {
        FOLVANE_TRY_ASSIGN_MAP(const uint64_t now, m_file.size_now(), unreadable);
        if (now != m_file.size()) return std::unexpected(changed(now));
        return {};
    }

    // Why the reading stopped, when the file stopped it.
    const std::optional<diag::Message>& failure() const { return m_failure; }

  private:
    std::unexpected<std::string> stop(diag::Message failure) {
        std::unexpected<std::string> words(failure.words);
        m_failure = std::move(failure);
        return words;
    }

    diag::Message unreadable(const base::paths::FileError& error) const {
        return diag::pdb_path_error(display_path(m_path), error);
    }

    diag::Message changed(std::optional<uint64_t> now = std::nullopt) const {
        if (!now) now = m_file.size_now().value_or(0);
        return diag::file_error(
            "E0036",
            fmt::format("cannot read the document (it changed while it was read: {} bytes, then {})",
                        m_file.size(), *now),
            display_path(m_path), "command line", "run info again once no other program writes the file");
    }

    base::paths::PositionedFile m_file;
    std::string_view m_path;
    std::optional<diag::Message> m_failure;
};

// `info`: describes a written document from its bytes; writes no file.
std::expected<void, diag::Message> run_info(const std::string& path, base::Console& console) {
    auto file = base::paths::PositionedFile::open(path);
    if (!file) return std::unexpected(diag::pdb_path_error(display_path(path), file.error()));
    // Record offsets are 32-bit: nothing past 4 GiB belongs to a database, and such a file is
    // refused unread.
    constexpr uint64_t kAddressable = uint64_t{1} << 32;
    if (file->size() > kAddressable)
        return std::unexpected(diag::pdb_path_error(
            display_path(path),
            fmt::format("{} bytes, past the 4 GiB a Palm database can address", file->size())));
    DocumentFile document(std::move(*file), path);
    auto text = report::info(path, document);
    if (!text) {
        if (document.failure()) return std::unexpected(*document.failure());
        // The file is no Palm database, or not one that its header describes.
        return std::unexpected(diag::file_error("E0037", std::move(text.error()), display_path(path),
                                                "command line",
                                                "name a document this program wrote (a dIzev or Palm Doc "
                                                ".pdb); write it again if it was damaged"));
    }
    FOLVANE_TRY(document.unchanged());
    base::write_out_or_stop(console, *text);
    return {};
}

}  // namespace

std::expected<void, diag::Message> run(Options options, const RunContext& context, lint::Emitter& emitter,
                                       base::Console& console) {
    // No file this run writes takes the place of one it read.
    const base::run_files::Scope read_files;
    if (options.screenshot) {
        base::output::Journal& journal = journal_of(context);
        return shot::render_screenshot(
            journal, *options.screenshot, options.force, kMainHelp,
            [&journal](std::string_view path, bool force,
                       base::ByteView bytes) -> std::expected<void, diag::Message> {
                FOLVANE_TRY(session::check_output_path(path, force));
                return cli::write_output_file(journal, path, bytes, force);
            });
    }
    if (options.info_path) return run_info(*options.info_path, console);
    if (!options.engine_given && options.engine_css && !options.crawl && !unported_options(options).empty()) {
        options.engine_css = false;
        warn_unported(options, emitter, console);
    }
    if (options.inputs.empty()) return std::unexpected(no_input_given());
    FOLVANE_TRY(check_inputs(options));
    const std::string& first = options.inputs.front();
    if (!options.crawl && !is_ixl_path(first)) {
        const std::string output = options.output.value_or(default_output_path(options, "pdb"));
        FOLVANE_TRY(session::refuse_own_input(output, options.inputs));
        FOLVANE_TRY(session::check_output_path(output, options.force));
        FOLVANE_TRY(session::check_output_folder(journal_of(context), output));
    }
    if (options.inputs.size() == 1 && is_ixl_path(first))
        return options.crawl ? session::crawl_list(options, context, first, emitter, console)
                             : session::run_list(options, context, first, emitter, console);
    if (options.crawl) return session::run_crawl(options, context, emitter, console);
    return session::run_document(options, context, emitter, console);
}

}  // namespace folvane::cli
