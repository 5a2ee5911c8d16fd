#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "dom/build.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"
#include "dom/passes.hpp"
#include "dom/reader.hpp"
#include "format/try.hpp"

namespace folvane::dom {

namespace {

// The MIBenum of a byte order mark, 0 when the page has none.
uint32_t mark_of(std::span<const uint8_t> page) {
    const std::optional<charset::ByteOrderMark> mark = charset::byte_order_mark(page);
    return mark ? mark->mib() : 0;
}

// The units of `bytes` in charset `mib`, shared with the observer, which may keep them past the pass.
std::expected<std::shared_ptr<const std::vector<uint8_t>>, base::Refusal> shared_units(
    uint32_t mib, std::span<const uint8_t> bytes, Observer* observer) {
    FOLVANE_TRY_ASSIGN(auto decoded, charset::decode_units(mib, bytes));
    auto units = std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
    if (observer != nullptr) observer->decoded_text(units);
    return units;
}

// The characters a pass over `bytes` read one byte a character writes as others: each NUL, dropped.
uint64_t nuls(std::span<const uint8_t> bytes) {
    // Pages hold none, or few: each is looked for at memchr's pace.
    uint64_t count = 0;
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at < end) {
        const void* found = std::memchr(at, 0, static_cast<size_t>(end - at));
        if (found == nullptr) break;
        ++count;
        at = static_cast<const uint8_t*>(found) + 1;
    }
    return count;
}

// The builder of a pass into `tree`: its nodes keep their text, or only the page's shape.
void set_up(build::Builder& builder, const ReadOptions& options) {
    builder.keeps_text = options.reading != Reading::Shape;
    builder.walks.enabled = options.remember_walks;
}

// One pass into `tree`.
std::expected<void, base::Refusal> read_pass(std::span<const uint8_t> text, bool wide, Tree& tree,
                                             const ReadOptions& options) {
    build::Builder builder(tree);
    set_up(builder, options);
    return tokenize(text, wide, builder, options.observer);
}

// The text of a pass over `bytes` in charset `mib` read from its bytes, for an observer that reads
// UTF-8 passes (Observer::reads_utf8); null for another charset or observer, or when a character
// makes two units. `keeper`, when given, holds the bytes.
std::shared_ptr<const charset::Utf8Units> utf8_text(Observer* observer, uint32_t mib,
                                                    std::span<const uint8_t> bytes,
                                                    std::shared_ptr<const void> keeper = {}) {
    if (observer == nullptr || !observer->reads_utf8() || mib != charset::mib::utf8 || bytes.empty())
        return nullptr;
    auto text = std::make_shared<const charset::Utf8Units>(bytes, std::move(keeper));
    return text->single_units() ? text : nullptr;
}

// A pass over `bytes` in charset `mib` into `tree`, as 16-bit units: on the fast road, read from the
// UTF-8 bytes themselves where it can be (Road); otherwise from the decoded units, `held` (the
// reader's hold on the page's bytes, when given) letting go of the bytes first.
std::expected<void, base::Refusal> wide_pass(uint32_t mib, std::span<const uint8_t> bytes, Tree& tree,
                                             const ReadOptions& options,
                                             std::shared_ptr<const std::vector<uint8_t>>* held) {
    Observer* const observer = options.observer;
    if (mib == charset::mib::utf8) tree.replaced += charset::utf8_replacements(bytes);
    if (options.road == Road::Fast) {
        if (observer == nullptr && mib == charset::mib::utf8 && !bytes.empty()) {
            if (const auto units = charset::utf8_single_units(bytes)) {
                build::Builder builder(tree);
                set_up(builder, options);
                return tokenize_utf8(bytes, *units, builder);
            }
        }
        // The observer keeps the text past the pass: the reader's hold goes with it.
        if (auto text = utf8_text(observer, mib, bytes, held != nullptr ? *held : nullptr)) {
            build::Builder builder(tree);
            set_up(builder, options);
            return tokenize_utf8(std::move(text), builder, observer);
        }
    }
    FOLVANE_TRY_ASSIGN(const auto decoded, shared_units(mib, bytes, observer));
    if (held != nullptr) held->reset();
    return read_pass(*decoded, true, tree, options);
}

// `held`, when given, is this reader's hold on the page's bytes: it lets go as soon as the second
// pass has its own decoded copy, so that a large page is not held three times (bytes, units, tree).
std::expected<Tree, base::Refusal> parse_pages(std::span<const uint8_t> page, const ReadOptions& options,
                                               std::shared_ptr<const std::vector<uint8_t>>* held) {
    Observer* const observer = options.observer;
    const uint32_t mark = mark_of(page);
    std::shared_ptr<const std::vector<uint8_t>> units;
    if (mark == charset::mib::utf16be || mark == charset::mib::utf16le) {
        // Refused even when nothing follows the mark: a UTF-16 page is refused before it is read.
        return std::unexpected(
            base::Refusal("FUN_100048e0", "a UTF-16 byte order mark (the conversion between 16-bit orders)"));
    }
    if (mark != 0) {
        FOLVANE_TRY_ASSIGN(units,
                           shared_units(mark, page.subspan(mark == charset::mib::utf8 ? 3 : 2), observer));
    }

    Tree first = root_nodes();
    first.charset_known = mark != 0 ? 1 : 0;
    first.charset_mib = mark;
    first.flags = FLAG_META_MAY_ASK;
    auto pass = mark != 0 ? read_pass(*units, true, first, options) : read_pass(page, false, first, options);
    first.replaced += mark == charset::mib::utf8 ? charset::utf8_replacements(page.subspan(3)) : nuls(page);
    if (pass && mark == 0 && first.charset_known == 0 && options.undeclared == Undeclared::Utf8WhenValid &&
        base::utf8::is_utf8_past_ascii(page)) {
        // Read one byte a character, every letter past ASCII of this page would come out as two or
        // three wrong ones: it is read again as UTF-8, as a page with a byte order mark is.
        first = Tree{};
        Tree again = root_nodes();
        again.charset_known = 1;
        again.charset_mib = charset::mib::utf8;
        again.flags = FLAG_META_MAY_ASK;
        FOLVANE_TRY(wide_pass(charset::mib::utf8, page, again, options, held));
        again.page_charset = charset::mib::utf8;
        again.pass = {charset::mib::utf8, 0};
        return again;
    }
    if (pass) {
        first.page_charset = mark;
        first.pass = {mark, mark == charset::mib::utf8 ? 3u : 0u};
        return first;
    }
    if (pass.error().is_function() || pass.error().code() != build::SECOND_PASS_ASKED)
        return std::unexpected(pass.error());

    // A <meta> charset followed by a body start tag: read the page again in that charset. The
    // first tree is let go before the second is built.
    const uint32_t m = first.charset_mib;
    const uint32_t first_flags = first.flags;
    first = Tree{};
    units.reset();
    // The page has no UTF-16 mark here (one is refused above): "utf-16" without its mark is read as
    // Windows-1252, as Latin-1 is.
    uint32_t used = m;
    if (m == charset::mib::utf16 || m == charset::mib::latin1) used = charset::mib::windows1252;
    std::span<const uint8_t> bytes = page;
    if (used == charset::mib::utf8 && mark == charset::mib::utf8) bytes = page.subspan(3);
    Tree second = root_nodes();
    second.charset_known = 1;
    second.charset_mib = m;
    second.flags = first_flags & ~(1u | FLAG_META_MAY_ASK | FLAG_ID_SEEN);
    second.page_charset = mark != 0 ? mark : charset::mib::utf8;
    second.pass = {used, static_cast<uint32_t>(page.size() - bytes.size())};
    FOLVANE_TRY(wide_pass(used, bytes, second, options, held));
    return second;
}

// Counts the tokens it passes on.
class Counting final : public Observer {
  public:
    explicit Counting(Observer* observer) : m_observer(observer) {}
    void begin(std::span<const uint8_t> text, bool wide) override {
        if (m_observer) m_observer->begin(text, wide);
    }
    void token(const Token& token) override {
        ++shown;
        if (m_observer) m_observer->token(token);
    }
    void decoded_text(std::shared_ptr<const std::vector<uint8_t>> units) override {
        if (m_observer) m_observer->decoded_text(std::move(units));
    }
    size_t shown = 0;

  private:
    Observer* m_observer;
};

// Passes on the tokens after the first `skip` and no new beginning: a pass that takes over where
// an earlier one over the same text stopped.
class Resumed final : public Observer {
  public:
    Resumed(Observer* observer, size_t skip) : m_observer(observer), m_skip(skip) {}
    void begin(std::span<const uint8_t>, bool) override {}
    void token(const Token& token) override {
        if (m_skip > 0) {
            --m_skip;
        } else if (m_observer) {
            m_observer->token(token);
        }
    }

  private:
    Observer* m_observer;
    size_t m_skip;
};

std::expected<void, base::Refusal> observe_pass(std::span<const uint8_t> page, const ReadOptions& options) {
    const PassText pass = options.pass;
    if (pass.skip > page.size()) return {};
    const std::span<const uint8_t> read = page.subspan(pass.skip);
    if (pass.mib == 0) return tokenize_settled(read, false, options.observer);
    if (options.road == Road::Fast) {
        if (auto text = utf8_text(options.observer, pass.mib, read))
            return tokenize_settled_utf8(std::move(text), options.observer);
    }
    FOLVANE_TRY_ASSIGN(const auto units, charset::decode_units(pass.mib, read));
    return tokenize_settled(units, true, options.observer);
}

std::expected<Tree, base::Refusal> with_root(std::span<const uint8_t> page, const ReadOptions& options) {
    Tree tree = root_nodes();
    tree.flags &= ~FLAG_META_MAY_ASK;
    FOLVANE_TRY(read_pass(page, false, tree, options));
    tree.replaced += nuls(page);
    return tree;
}

std::expected<void, base::Refusal> observe_with_root(std::span<const uint8_t> page,
                                                     const ReadOptions& options) {
    Counting counting(options.observer);
    bool tree_decides = false;
    auto pass = tokenize_only(page, &counting, tree_decides);
    if (!tree_decides) return pass;
    // The tree reads the same tokens up to there; only it knows whether the pass goes on.
    Resumed resumed(options.observer, counting.shown);
    ReadOptions resuming = options;
    resuming.observer = &resumed;
    FOLVANE_TRY(with_root(page, resuming));
    return {};
}

std::expected<Tree, base::Refusal> read_held(std::span<const uint8_t> page, const ReadOptions& options,
                                             std::shared_ptr<const std::vector<uint8_t>>* held) {
    switch (options.reading) {
        case Reading::Tree:
        case Reading::Shape:
            return parse_pages(page, options, held);
        case Reading::Root:
            return with_root(page, options);
        case Reading::RootTokens:
            FOLVANE_TRY(observe_with_root(page, options));
            return Tree{};
        case Reading::PassTokens:
            FOLVANE_TRY(observe_pass(page, options));
            return Tree{};
    }
    return Tree{};
}

}  // namespace

std::expected<Tree, base::Refusal> read_page(std::span<const uint8_t> page, const ReadOptions& options) {
    return read_held(page, options, nullptr);
}

bool turns_to_utf8(std::span<const uint8_t> page) {
    const ReadOptions shape{.reading = Reading::Shape};
    if (mark_of(page) != 0) {
        const auto tree = read_page(page, shape);
        return tree && tree->pass.mib == charset::mib::utf8;
    }
    if (!build::may_ask_second_pass(
            std::string_view(reinterpret_cast<const char*>(page.data()), page.size())))
        return false;
    Tree first = root_nodes();
    first.flags = FLAG_META_MAY_ASK;
    const auto pass = read_pass(page, false, first, shape);
    if (pass || pass.error().is_function() || pass.error().code() != build::SECOND_PASS_ASKED) return false;
    return first.charset_mib == charset::mib::utf8;
}

std::expected<Tree, base::Refusal> read_page(std::shared_ptr<const std::vector<uint8_t>> page,
                                             const ReadOptions& options) {
    if (!page) return read_held({}, options, nullptr);
    const std::span<const uint8_t> bytes(*page);
    return read_held(bytes, options, &page);
}

}  // namespace folvane::dom
