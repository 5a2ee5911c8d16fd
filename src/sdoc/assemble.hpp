// Assembly of a document: the model of either engine laid out into the complete record list of
// a dIzev document, in the desktop converter's record order, and, for the css engine, checked
// step by step against the store operations of that converter's writer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "sdoc/legacy_tables.hpp"
#include "sdoc/model.hpp"

namespace folvane::sdoc {

struct AssemblyResult {
    std::vector<Bytes> records;  // record 0 first, the two closing records last
    std::vector<Bytes> second;   // always empty: the document conversion puts its own list here
    uint32_t link_entries = 0;   // the entries of section 5
};

// A refusal (css engine) or a field error (legacy engine).
using AssemblyError = std::variant<base::Refusal, FieldError>;

// The model is taken whole (moved in by a caller that has finished with it, copied otherwise):
// each step frees what it has laid out, so that a large document is not held twice.
std::expected<AssemblyResult, AssemblyError> assemble(
    AssemblyModel model, const AssemblyOptions& options, PackedDate date,
    std::optional<std::vector<Bytes>> ready_link_targets = {},
    std::optional<std::vector<Bytes>> ready_name_chunks = {});

// Functions of the desktop converter named by the refusals, and their fixed reasons.
namespace fun {
inline constexpr std::string_view kCodePage = "FUN_100acca0";
inline constexpr std::string_view kText = "FUN_100ad220";
inline constexpr std::string_view kImageNumber = "FUN_100c28d0";
inline constexpr std::string_view kImages = "FUN_100c1040";
inline constexpr std::string_view kClassList = "FUN_100bd380";
inline constexpr std::string_view kPageStarts = "FUN_100bd1e0";
inline constexpr std::string_view kRuns = "FUN_100bce20";
inline constexpr std::string_view kParagraphGroups = "FUN_100c4de0";
inline constexpr std::string_view kProperties = "FUN_100bb8f0";
inline constexpr std::string_view kMaps = "FUN_100ba2e0";
inline constexpr std::string_view kEntries = "FUN_100b9ab0";
inline constexpr std::string_view kLinks = "FUN_100b9530";
inline constexpr std::string_view kClassRecords = "FUN_100c4650";
inline constexpr std::string_view kCellLayout = "FUN_100b8690";
}  // namespace fun

inline constexpr std::string_view kCodePageReason =
    "the writer code page 0x3f7: FUN_100acca0 swaps the bytes of each text block before compressing it "
    "(zAdozADL.dll.c l. 102867), which the text writer and its trace do not";
inline constexpr std::string_view kImageNumberReason =
    "the first image record is not numbered écrivain+0x4b4 after the text records";
inline constexpr std::string_view kGroupNumberReason =
    "the number of the 04 03 of the paragraphs is not the count of the store (T027g)";
inline constexpr std::string_view kCellLayoutReason =
    "the store does not hold every record written before the 04 09: its count is not écrivain+0x4b4 (T027g)";
// A group record counts its groups less one in a single byte: more than 256 would be read as
// other groups.
inline constexpr std::string_view kTooManyGroupsReason =
    "more than 256 groups for the one-byte group count of a 04 03 record";
inline constexpr std::string_view kTooManyGroupsField = "the group count of a 04 03 record";

}  // namespace folvane::sdoc
