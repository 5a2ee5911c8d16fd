/*
 * Takes one page from its bytes to converted content, or refuses it with a reason. An HTML page is
 * read into a tree, has its charset and head checked, and goes to the style engine once the caller
 * has settled the document's code page; a text page goes to the engine without a tree. Both ways
 * work on the shared converter, clearing its page charset before anything can be refused and
 * setting the page number before the text is read. For diagnostics, a page can also be read again
 * to find the line and column of an element's start tag.
 */
#include "document/pages.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/timing.hpp"
#include "base/utf8.hpp"
#include "css_engine/page.hpp"
#include "diag/lint_pos.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"
#include "format/try.hpp"
#include "link/url.hpp"

namespace folvane::document {
namespace {

using base::Refusal;

constexpr Refusal kNotFileUrl{"FUN_100105f0", "a page name other than a file URL"};
constexpr Refusal kSavedFromUrl{"FUN_100096f0", "a \"saved from url\" node (conv+0xb0)"};
constexpr Refusal kNotMeta{"FUN_10009eb0", "an element other than meta under the meta root"};
constexpr Refusal kRefresh{"FUN_10009750",
                           "a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)"};
constexpr Refusal kBaseOrFrameset{"FUN_10009eb0",
                                  "the base or frameset walk of the pre-scan (handler vtable 0x1011f000)"};
// An http-equiv value is read in pieces of the converter's 2048-byte buffer.
constexpr size_t kValuePiece = 2048;

// Whether a page that the reader read one byte a character, each byte the character of its value,
// is another text in the charset the program reads it in: a charset other than Windows-1252 (whose
// bytes past 0x7F the engine writes as it always did), or one the program knows but does not
// decode; and a byte past ASCII, or a shift of a 7-bit charset (ISO-2022-JP, HZ), since ASCII
// reads the same in every charset read here.
bool read_wrong_in_8_bits(const dom::charset::PageCharset& page) {
    if (!page.past_ascii && !page.shifted) return false;
    if (page.encoding != dom::charset::EncodingId::Windows1252) return true;
    const dom::charset::Declaration* undecoded = page.undecoded();
    return undecoded != nullptr && undecoded->encoding.has_value();
}

// The pieces are trimmed and compared one by one, so 2048 blanks followed by "refresh" match,
// while a "refresh" that starts at offset 2045 is seen as "ref" and "resh" and does not. An empty
// value has no pieces and answers false.
bool is_refresh(std::string_view value) {
    for (size_t at = 0; at < value.size(); at += kValuePiece) {
        std::string_view piece = value.substr(at, kValuePiece);
        // Not HTML's white space: zAdozA trims 0x09 to 0x0D and space, the vertical tab included.
        const auto blank = [](char ch) { return base::utf8::is_ascii_white_space(static_cast<uint8_t>(ch)); };
        while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
        if (base::ascii::iequal(piece, "refresh")) return true;
    }
    return false;
}

}  // namespace

// Walks with an explicit stack, so deep nesting uses heap and not call stack. The first offending
// node in document order decides which refusal is given; the base and frameset roots are looked at
// after the meta root.
std::expected<void, Refusal> check_head(const dom::Tree& tree) {
    // The meta root's subtree in document order, text skipped.
    std::vector<dom::NodeIndex> stack;
    const auto push_children = [&](dom::NodeIndex parent) {
        const size_t mark = stack.size();
        // An index past the node array ends the sibling chain just as NONE does.
        for (dom::NodeIndex k = tree.nodes[parent].first_child; k != dom::NONE && k < tree.nodes.size();
             k = tree.nodes[k].next_sibling)
            stack.push_back(k);
        // Reverses the children just pushed and nothing below them, so the first child is popped
        // first and the walk stays in document order.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    };
    if (tree.meta_root < tree.nodes.size()) push_children(tree.meta_root);
    while (!stack.empty()) {
        const dom::NodeIndex i = stack.back();
        stack.pop_back();
        const dom::Node& n = tree.nodes[i];
        // Whatever hangs under a node that is not an element is skipped with it.
        if (!n.is_element()) continue;
        if (n.element == dom::element::saved_from_url) return std::unexpected(kSavedFromUrl);
        if (n.element != dom::element::meta) return std::unexpected(kNotMeta);
        for (const dom::Attribute& a : n.attributes())
            if (a.code == dom::attribute::http_equiv && is_refresh(a.value)) return std::unexpected(kRefresh);
        // Elements nested in a meta are held to the same rules as those directly under the root.
        push_children(i);
    }
    // A root index outside the node array counts as absent, and a root without children passes.
    for (const dom::NodeIndex root : {tree.base_root, tree.frameset_root})
        if (root < tree.nodes.size() && tree.nodes[root].first_child != dom::NONE)
            return std::unexpected(kBaseOrFrameset);
    return {};
}

std::expected<dom::Tree, Refusal> read_html(css_engine::Converter& c,
                                            std::shared_ptr<const std::vector<uint8_t>> bytes,
                                            std::string_view url, uint32_t index) {
    // Cleared first, so a page refused below does not leave the charset of the page before it on
    // the converter.
    c.page_charset.reset();
    if (link::scheme_index(url).code != link::kSchemeFile) return std::unexpected(kNotFileUrl);
    c.builder.page_number = index;
    base::TimingSpan dom_phase(base::Phase::Dom);
    // Worked out before the bytes are moved into the reader. `charset` refers into the converter,
    // so `page_charset` must not be reset while it is in use.
    const dom::charset::PageCharset& charset = c.page_charset.emplace(dom::charset::page_charset(*bytes));
    FOLVANE_TRY_ASSIGN(dom::Tree read,
                       dom::read_page(std::move(bytes), {.undeclared = dom::Undeclared::Utf8WhenValid}));
    // A page charset of 0 means that the reader took one byte a character. This test and the next
    // cover opposite cases: another charset read in 8 bits, and bytes that are not UTF-8 read as
    // UTF-8.
    if (read.page_charset == 0 && read_wrong_in_8_bits(charset)) return std::unexpected(kCharsetNotApplied);
    if (read.page_charset == folvane_format::mib::utf8 && charset.past_ascii_not_utf8())
        return std::unexpected(kUtf8NotThePagesCharset);
    FOLVANE_TRY(check_head(read));
    // Set last, so a refused page leaves the charset for names as it was.
    c.builder.names_charset = charset.encoding;
    return read;
}

std::expected<OrConvertAgain<uint32_t>, Refusal> convert_html(
    css_engine::Converter& c, std::shared_ptr<const std::vector<uint8_t>> bytes, std::string_view url,
    uint32_t index, const std::function<CodePageOutcome(uint32_t)>& settle) {
    FOLVANE_TRY_ASSIGN(const dom::Tree tree, read_html(c, std::move(bytes), url, index));
    // Asked after the read, which finds the charset, and before the engine writes text that would
    // have to be dropped. An empty `settle` skips the question.
    if (settle && settle(tree.charset_mib) == CodePageOutcome::ConvertAgain)
        return OrConvertAgain<uint32_t>::convert_again();
    // Added after `settle` has answered, so a page that is to be converted again adds nothing to
    // the count here.
    c.builder.not_kept.replaced += tree.replaced;
    base::TimingSpan css_phase(base::Phase::Css);
    FOLVANE_TRY(css_engine::engine::prescan_page(c, tree, url));
    return tree.charset_mib;
}

namespace {

// The positions of the start tags of one element in the latest pass of the reader.
class StartTagPositions final : public dom::Observer {
  public:
    explicit StartTagPositions(uint32_t element) : m_element(element) {}
    void begin(std::span<const uint8_t> text, bool wide) override {
        // Tag offsets count within the text of the current pass, so the line index is rebuilt and
        // the positions are cleared at the start of each pass; what remains belongs to the last
        // one.
        m_index = diag::lint_pos::line_starts_of(text, wide);
        positions.clear();
    }
    // A pass over UTF-8 is read from the page's bytes: a large page is not decoded again beside them.
    bool reads_utf8() const override { return true; }
    void begin_utf8(std::shared_ptr<const dom::charset::Utf8Units> text) override {
        m_index = diag::lint_pos::line_starts_utf8(std::move(text));
        positions.clear();
    }
    void token(const dom::Token& token) override {
        const auto* tag = std::get_if<dom::StartTag>(&token);
        if (tag != nullptr && tag->element == m_element)
            positions.push_back(diag::lint_pos::position(m_index, tag->start));
    }
    std::vector<diag::Position> positions;

  private:
    uint32_t m_element;
    diag::lint_pos::LineIndex m_index;
};

}  // namespace

std::optional<diag::Position> refused_tag_position(std::span<const uint8_t> bytes,
                                                   const css_engine::RefusedElement& at) {
    if (at.count == 0 || at.before >= at.count) return std::nullopt;
    StartTagPositions tags(at.element);
    if (!dom::read_page(bytes, {.reading = dom::Reading::PassTokens, .observer = &tags, .pass = at.pass}))
        return std::nullopt;
    // An HTML tree can hold elements that no start tag of their own opened, so an ordinal among
    // elements fits the tags only when both totals agree. With `before` 2 and `count` 5, five tags
    // must be found and the third is the answer.
    if (tags.positions.size() != at.count) return std::nullopt;
    return tags.positions[at.before];
}

std::optional<diag::Position> element_position(std::vector<uint8_t> bytes, dom::NodeIndex node) {
    // Shared, because the bytes are read twice: here for the tree, then again for the tags.
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    // The same options as in `read_html`, so that `node` indexes the same tree.
    const auto tree = dom::read_page(held, {.undeclared = dom::Undeclared::Utf8WhenValid});
    if (!tree || node >= tree->nodes.size() || !tree->nodes[node].is_element()) return std::nullopt;
    css_engine::RefusedElement at{tree->nodes[node].element, 0, 0, tree->pass};
    for (dom::NodeIndex k = 0; k < tree->nodes.size(); ++k) {
        const dom::Node& n = tree->nodes[k];
        if (!n.is_element() || n.element != at.element) continue;
        // Index order is taken as tag order. The element itself is counted too, so `count` is at
        // least 1 and `before` stays below it.
        if (k < node) ++at.before;
        ++at.count;
    }
    return refused_tag_position(*held, at);
}

}  // namespace folvane::document

namespace folvane::document::plain {

std::expected<uint32_t, base::Refusal> convert_page(css_engine::Converter& c, std::vector<uint8_t> bytes,
                                                    std::string_view url, uint32_t index, uint32_t charset) {
    c.page_charset.reset();
    if (link::scheme_index(url).code != link::kSchemeFile) return std::unexpected(kNotFileUrl);
    c.builder.page_number = index;
    // An empty page takes the 8-bit way whatever charset was asked for, and then answers 0 and not
    // that charset.
    if (!bytes.empty() && charset != 0) {
        // Decoded before `open_page`, so a page that fails to decode is refused without having
        // been opened.
        FOLVANE_TRY_ASSIGN(const auto units, dom::charset::decode_utf16(charset, bytes));
        // Counted over the raw bytes, so it must come before their release.
        c.builder.not_kept.replaced += dom::charset::utf8_replacements(bytes);
        // From here on the text lives in `units`; letting the bytes go now avoids holding both
        // through the conversion.
        base::memory::release(bytes);
        FOLVANE_TRY_MAP(c.open_page(url, charset), css_engine::engine::open_page_refusal);
        FOLVANE_TRY(css_engine::engine::plain::convert_text(c, std::span<const uint16_t>(units)));
        return charset;
    }
    FOLVANE_TRY(css_engine::engine::convert_text_page(c, bytes, url));
    return 0;
}

}  // namespace folvane::document::plain
