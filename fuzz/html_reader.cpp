// The HTML reader on any bytes: every reading with an observer that checks the offsets of each token,
// and the readings that must agree. The fast road (UTF-8 read from its bytes) gives the tree, the
// tokens and the refusal of the slow road (UTF-8 decoded aside), for the tree, the shape and a pass
// shown again; the tree-less tokens of the one-pass reading are those of its tree's pass, but where
// only a tree stops (its bound); the builder's walk memory changes no tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dom/build.hpp"
#include "dom/dump.hpp"
#include "dom/reader.hpp"

namespace {

using folvane::dom::Reading;
using folvane::dom::ReadOptions;
using folvane::dom::Road;
using folvane::dom::Undeclared;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// Each pass's beginning and tokens as lines; every offset lies in the text the pass read.
class Recorder : public folvane::dom::Observer {
  public:
    explicit Recorder(bool utf8) : m_utf8(utf8) {}
    void begin(std::span<const uint8_t> text, bool wide) override { started(text.size(), wide); }
    bool reads_utf8() const override { return m_utf8; }
    void begin_utf8(std::shared_ptr<const folvane::dom::charset::Utf8Units> text) override {
        started(text->length(), true);
    }
    void token(const folvane::dom::Token& token) override {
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
        lines.push_back(folvane::dom::describe(token));
    }
    std::vector<std::string> lines;

  private:
    void started(size_t length, bool wide) {
        m_length = length;
        lines.push_back("begin " + std::to_string(length) + (wide ? " wide" : ""));
    }
    bool m_utf8;
    size_t m_length = 0;
};

std::string picture(const std::expected<folvane::dom::Tree, folvane::base::Refusal>& read) {
    if (!read)
        return "refused " +
               (read.error().is_function() ? read.error().text() : std::to_string(read.error().code()));
    return folvane::dom::describe(*read) + "pass " + std::to_string(read->pass.mib) + " " +
           std::to_string(read->pass.skip);
}

// A reading on either road, once with nothing watching and once watched by an observer that reads
// UTF-8 passes: both roads say the same.
void same_on_both_roads(std::span<const uint8_t> page, ReadOptions options) {
    options.observer = nullptr;
    options.road = Road::Fast;
    const std::string fast = picture(folvane::dom::read_page(page, options));
    options.road = Road::Slow;
    check(picture(folvane::dom::read_page(page, options)) == fast);

    Recorder fast_tokens(true);
    Recorder slow_tokens(true);
    options.observer = &fast_tokens;
    options.road = Road::Fast;
    const std::string watched = picture(folvane::dom::read_page(page, options));
    options.observer = &slow_tokens;
    options.road = Road::Slow;
    check(picture(folvane::dom::read_page(page, options)) == watched);
    check(fast_tokens.lines == slow_tokens.lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using folvane::dom::read_page;
    const std::span<const uint8_t> page(data, size);
    for (const Undeclared undeclared : {Undeclared::Bytes, Undeclared::Utf8WhenValid}) {
        same_on_both_roads(page, {.reading = Reading::Tree, .undeclared = undeclared});
        same_on_both_roads(page, {.reading = Reading::Shape, .undeclared = undeclared});
        const auto tree = read_page(page, {.undeclared = undeclared});
        if (tree) {
            same_on_both_roads(page, {.reading = Reading::PassTokens, .pass = tree->pass});
            (void)folvane::dom::outline(*tree, tree->body_root);
        }
    }

    Recorder with_tree(false);
    Recorder without_tree(false);
    const auto root = read_page(page, {.reading = Reading::Root, .observer = &with_tree});
    const auto tokens = read_page(page, {.reading = Reading::RootTokens, .observer = &without_tree});
    if (root || root.error().is_function() || root.error().code() != folvane::dom::build::TREE_TOO_LARGE) {
        check(with_tree.lines == without_tree.lines);
        check(root.has_value() == tokens.has_value());
        if (!root) check(root.error() == tokens.error());
    }

    // What the builder remembers of its walks up the tree must never change the tree.
    const std::string remembered = picture(root);
    check(picture(read_page(page, {.reading = Reading::Root, .remember_walks = false})) == remembered);
    return 0;
}
