// The lexer's passes, of which the reader's door (`read_page`) makes its readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "base/errors.hpp"
#include "dom/build.hpp"
#include "dom/charset/charset.hpp"
#include "dom/reader.hpp"

namespace folvane::dom {

// One pass of the lexer over `text` (bytes, or 16-bit little-endian units when `wide`) into the
// builder's tree. A refusal ends the pass at once; the tree keeps what was built until then.
std::expected<void, base::Refusal> tokenize(std::span<const uint8_t> text, bool wide, build::Builder& builder,
                                            Observer* observer);

// The pass of `tokenize` over the units of a UTF-8 text, read from its bytes without an observer:
// `units` is the text's count (charset::utf8_single_units), which is not null.
std::expected<void, base::Refusal> tokenize_utf8(std::span<const uint8_t> text, size_t units,
                                                 build::Builder& builder);

// The pass of `tokenize` over the units of a UTF-8 text (counted by charset::utf8_single_units),
// read from its bytes, for an observer that reads UTF-8 passes (Observer::reads_utf8).
std::expected<void, base::Refusal> tokenize_utf8(std::shared_ptr<const charset::Utf8Units> text,
                                                 build::Builder& builder, Observer* observer);

// The pass of `Reading::Root` without a tree: the same tokens to `observer`, the same stops but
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

}  // namespace folvane::dom
