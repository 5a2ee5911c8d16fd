// The HTML reader on any bytes: both passes with an observer, and the one-pass 8-bit reading.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dom/build.hpp"
#include "dom/dump.hpp"
#include "dom/reader.hpp"

namespace {

class Checker : public folvane::dom::Observer {
  public:
    void begin(std::span<const uint8_t> text, bool) override { m_length = text.size(); }
    void token(const folvane::dom::Token& token) override {
        // Every offset lies in the text given to begin.
        std::visit(
            [&](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                if constexpr (std::is_same_v<T, folvane::dom::RawText>) {
                    check(t.content_start <= t.content_end && t.content_end <= m_length);
                } else if constexpr (std::is_same_v<T, folvane::dom::Comment>) {
                    check(t.start <= t.end && t.end <= m_length && t.body_start <= t.body_end);
                } else {
                    check(t.start <= t.end && t.end <= m_length);
                }
            },
            token);
    }

  private:
    static void check(bool ok) {
        if (!ok) __builtin_trap();
    }
    size_t m_length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> page(data, size);
    Checker checker;
    if (auto tree = folvane::dom::parse_observed(page, &checker))
        (void)folvane::dom::outline(*tree, tree->body_root);
    if (auto tree = folvane::dom::parse_with_root(page, &checker)) (void)folvane::dom::describe(*tree);

    // What the builder remembers of its walks up the tree must never change the tree.
    folvane::dom::Tree remembered = folvane::dom::root_nodes();
    folvane::dom::Tree walked = folvane::dom::root_nodes();
    folvane::dom::build::Builder walker(walked);
    walker.walks.enabled = false;
    const bool a = folvane::dom::tokenize(page, false, remembered, nullptr).has_value();
    const bool b = folvane::dom::tokenize(page, false, walker, nullptr).has_value();
    if (a != b || folvane::dom::describe(remembered) != folvane::dom::describe(walked)) __builtin_trap();
    return 0;
}
