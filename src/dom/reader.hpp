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

// How a page that names no charset (no byte order mark, no <meta> charset) is read: one byte a
// character, as the desktop converter reads it, or, when its bytes past ASCII are all well-formed
// UTF-8, as UTF-8, so that its letters are not garbled.
enum class Undeclared : uint8_t { Bytes, Utf8WhenValid };

// What a reading reads and what it makes of it.
enum class Reading : uint8_t {
    // Byte order mark, first pass, and a second pass after a <meta> charset, into a tree.
    Tree,
    // The passes, tokens and stops of `Tree`, for an observer that needs the tree only for where the
    // reading stops and for how the page was read (its charset fields and flags): its nodes keep no
    // text and no attribute value.
    Shape,
    // One pass over the bytes as 8-bit text into a tree; no mark is looked at and no <meta> asks for
    // anything.
    Root,
    // The tokens of `Root` for an observer that needs no tree, and where it stops: a tree is built
    // only from where a pass without one cannot tell whether it would stop. A page whose tree would
    // pass its bound is read to its end. The tree handed back is empty.
    RootTokens,
    // The tokens of the pass that built a tree of the page (`ReadOptions::pass`, from `Tree::pass`),
    // shown again without a tree: the same text, read as that pass read it, for a tree read without
    // a refusal. The tree handed back is empty.
    PassTokens,
};

// How a pass over UTF-8 reads it; both roads give the same tree and show the same tokens at the same
// offsets. The fast road reads the bytes themselves as the 16-bit units they decode to, so that the
// page is not held a second time at twice its size, when nothing watches the pass or its observer
// reads UTF-8 (`Observer::reads_utf8`) and every character is one unit. The slow road decodes the
// units aside first, as it does for every other observer and charset.
enum class Road : uint8_t { Fast, Slow };

struct ReadOptions {
    Reading reading = Reading::Tree;
    Road road = Road::Fast;
    Observer* observer = nullptr;               // shown every pass and its tokens
    Undeclared undeclared = Undeclared::Bytes;  // `Reading::Tree` and `Reading::Shape`
    PassText pass{};                            // `Reading::PassTokens`: the pass to show again
    bool remember_walks = true;  // off only to show that the builder's walk memory changes no tree
};

// Every reading of a page, as `options` say. A refusal ends the reading at once.
std::expected<Tree, base::Refusal> read_page(std::span<const uint8_t> page, const ReadOptions& options = {});
// The same for bytes that others may hold too: the reader's hold goes as soon as a second pass has
// decoded them, so that a large page is not held three times (bytes, units, tree), and in any case
// before the tree is handed back; the bytes go with it when it was the last.
std::expected<Tree, base::Refusal> read_page(std::shared_ptr<const std::vector<uint8_t>> page,
                                             const ReadOptions& options = {});

// Whether the reading of a page (`Reading::Shape`, and `Tree`) turns to UTF-8 for its second pass
// (`Tree::pass.mib`): a <meta> charset that names UTF-8, then a body start tag. Read only as far as it
// takes to tell: not at all for a page without a <meta> tag nor a byte order mark, up to the ask in a
// page whose first pass asks for a second; the second pass itself is not read, so a page that it
// would refuse (its tree past `build::node_limit`, a "saved from url=" comment past the body) counts
// as turned.
bool turns_to_utf8(std::span<const uint8_t> page);

}  // namespace folvane::dom
