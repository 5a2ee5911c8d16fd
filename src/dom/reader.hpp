// The HTML reader: one page of bytes to a `Tree`, every token shown to an optional `Observer`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "dom/charset/charset.hpp"
#include "dom/tree.hpp"

namespace folvane::dom {

namespace build {
struct Builder;
}

// How an attribute's value ended; the codes are the lexer's.
enum class ValueState : uint8_t {
    CutByEnd = 0,  // a quoted value that the text ended
    Complete = 1,
    NoValue = 2,
};

// Offsets are byte offsets into the text given to `Observer::begin`.
struct TagAttribute {
    std::string name;  // as read, at most 128 bytes, each character's low 8 bits
    size_t value_start = 0;
    size_t value_end = 0;
    uint8_t quote = 0;  // 0, '"' or '\''
    ValueState value_state = ValueState::NoValue;
    size_t name_start = 0;
    size_t name_end = 0;
    uint32_t code = 0;  // 0 for a name outside the attribute table
};

struct TagToken {
    size_t start = 0;  // offset of '<'
    size_t end = 0;    // just after '>', or the end of the text
    size_t name_start = 0;
    size_t name_end = 0;
    std::string name;
    std::vector<TagAttribute> attributes;
    uint32_t element = 0;
    bool self_closing = false;
    bool unterminated = false;
};

struct StartTag : TagToken {};
struct EndTag : TagToken {};

struct Declaration {
    size_t start = 0;
    size_t end = 0;
    bool closed = false;  // ended with '>'
};

// How a comment ended; the codes are the lexer's.
enum class CommentEnding : uint8_t {
    Closed = 0,   // by "-->"
    FirstGt = 1,  // at its first '>', no "-->" following
    TextEnd = 2,  // at the end of the text, no '>' in it
};

struct Comment {
    size_t start = 0;
    size_t end = 0;
    size_t body_start = 0;
    size_t body_end = 0;
    CommentEnding ending = CommentEnding::Closed;
};

struct Entity {
    size_t start = 0;  // offset of '&'
    size_t end = 0;
    bool recognised = false;
    bool semicolon = false;
    uint32_t character = '&';
};

struct RawText {
    uint32_t element = 0;
    size_t content_start = 0;
    size_t content_end = 0;
    bool closed = false;
    size_t end_tag_start = 0;
    size_t end_tag_end = 0;
};

using Token = std::variant<StartTag, EndTag, Declaration, Comment, Entity, RawText>;

// Watches a pass over a page: `begin` once at the start of every pass, then each token in page
// order as soon as it is complete.
class Observer {
  public:
    virtual ~Observer() = default;
    // `text` is what the pass reads: bytes, or 16-bit little-endian units when `wide`.
    virtual void begin(std::span<const uint8_t> text, bool wide) = 0;
    virtual void token(const Token& token) = 0;
    // Before a pass over a text that the reader decoded and drops with the reading: its owner, for
    // an observer that keeps the text past the pass to hold in place of a copy.
    virtual void decoded_text(std::shared_ptr<const std::vector<uint8_t>> /*units*/) {}
    // Whether a pass over UTF-8 may show this observer the bytes themselves (`begin_utf8`) in place
    // of the 16-bit units they decode to, which it would otherwise be given as a second copy.
    virtual bool reads_utf8() const { return false; }
    // `begin` of such a pass: its tokens' offsets are those of the decoded units (two bytes each).
    virtual void begin_utf8(std::shared_ptr<const charset::Utf8Units> /*text*/) {}
};

// One pass of the lexer over `text` into `tree` (a new tree, from root_nodes()). A refusal ends the
// pass at once; the tree keeps what was built until then.
std::expected<void, base::Refusal> tokenize(std::span<const uint8_t> text, bool wide, Tree& tree,
                                            Observer* observer);
// The same pass with the builder's state in the caller's hands.
std::expected<void, base::Refusal> tokenize(std::span<const uint8_t> text, bool wide, build::Builder& builder,
                                            Observer* observer);

// The pass of `tokenize` over the units of a UTF-8 text, read from its bytes without an observer:
// `units` is the text's count (charset::utf8_single_units), which is not null.
std::expected<void, base::Refusal> tokenize_utf8(std::span<const uint8_t> text, size_t units, Tree& tree);

// The pass of `tokenize` over the units of a UTF-8 text (counted by charset::utf8_single_units),
// read from its bytes, for an observer that reads UTF-8 passes (Observer::reads_utf8).
std::expected<void, base::Refusal> tokenize_utf8(std::shared_ptr<const charset::Utf8Units> text,
                                                 build::Builder& builder, Observer* observer);

// The pass of parse_with_root without a tree: the same tokens to `observer`, the same stops but
// those that only a tree makes. Where a tree might stop (an attribute character it cannot write)
// the pass stops with `tree_decides` set, every token up to there shown; a tree past its bound is no
// stop here.
std::expected<void, base::Refusal> tokenize_only(std::span<const uint8_t> page, Observer* observer,
                                                 bool& tree_decides);

// The pass of `tokenize` over a text whose pass with a tree ended without a refusal, again without
// one: the same tokens to `observer`, nothing stopping where only a tree could have.
std::expected<void, base::Refusal> tokenize_settled(std::span<const uint8_t> text, bool wide,
                                                    Observer* observer);
// The same over the units of a UTF-8 text read from its bytes (Utf8Units::single_units), for an
// observer that reads UTF-8 passes.
std::expected<void, base::Refusal> tokenize_settled_utf8(std::shared_ptr<const charset::Utf8Units> text,
                                                         Observer* observer);

// Reads a page: byte order mark, first pass, and a second pass after a <meta> charset.
std::expected<Tree, base::Refusal> parse_observed(std::span<const uint8_t> page, Observer* observer);
// As parse_observed, taking the page's bytes: they are dropped once a second pass has decoded them, and
// in any case before the tree is handed back.
std::expected<Tree, base::Refusal> parse_owned(std::vector<uint8_t>&& page, Observer* observer);
// How a page that names no charset (no byte order mark, no <meta> charset) is read: one byte a
// character, as the desktop converter reads it, or, when its bytes past ASCII are all well-formed
// UTF-8, as UTF-8, so that its letters are not garbled.
enum class Undeclared : uint8_t { Bytes, Utf8WhenValid };

// As parse_owned, for bytes that others may hold too: this reader's hold goes where parse_owned drops
// the bytes, and the bytes go with it when it was the last.
std::expected<Tree, base::Refusal> parse_shared(std::shared_ptr<const std::vector<uint8_t>> page,
                                                Observer* observer,
                                                Undeclared undeclared = Undeclared::Bytes);

// The reading of parse_observed, or of parse_shared, for an observer that needs the tree only for
// where the reading stops and for how the page was read (its charset fields and flags): the same
// passes, tokens and stops, in a tree whose nodes keep no text and no attribute value.
std::expected<Tree, base::Refusal> parse_shape(std::span<const uint8_t> page, Observer* observer);
std::expected<Tree, base::Refusal> parse_shape(std::shared_ptr<const std::vector<uint8_t>> page,
                                               Observer* observer, Undeclared undeclared);

// The tokens of the pass that built a tree of `page` (`Tree::pass`), shown again to `observer`
// without a tree: the same text, read as that pass read it, for a tree read without a refusal.
std::expected<void, base::Refusal> observe_pass(std::span<const uint8_t> page, PassText pass,
                                                Observer* observer);

// One pass over the bytes as 8-bit text; no mark is looked at and no <meta> asks for anything.
std::expected<Tree, base::Refusal> parse_with_root(std::span<const uint8_t> page, Observer* observer);

// The tokens of parse_with_root for an observer that needs no tree, and where it stops: a tree is
// built only from where a pass without one cannot tell whether it would stop. A page whose tree
// would pass its bound is read to its end.
std::expected<void, base::Refusal> observe_with_root(std::span<const uint8_t> page, Observer* observer);

}  // namespace folvane::dom
