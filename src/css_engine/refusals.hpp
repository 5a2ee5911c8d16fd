// The refusals of the record writer: the routine of the desktop converter that a case would need
// and why the port does not write it. The texts are part of the program's vocabulary.
#pragma once

#include "base/errors.hpp"
#include "image/imgout.hpp"

namespace folvane::css_engine::cells::refusal {

using base::Refusal;

// Each constant pairs the name of a routine with the reason text. Being inline constexpr, they can
// stand in a header that several sources include and still be one object each.
inline constexpr Refusal kPageOpen{"FUN_10018370",
                                   "a page still open: the final flush (Converter::finish) was not run"};
inline constexpr Refusal kUnfoldFullPageTables{
    "FUN_100b6040", "UnfoldFullPageTables (+0x270 & 8): a table alone in its paragraph"};
// The literal is split after the two escaped bytes on purpose. A hex escape takes as many hex
// digits as follow it, and the next letter, c, is one, so a joined literal would read it as part
// of the escape.
inline constexpr Refusal kUseMaximumBottomReach{"FUN_100b6320",
                                                "UseMaximumBottomReach (+0x270 & 4): the ranges of \xC3\xA9"
                                                "crivain[0x1c]"};
inline constexpr Refusal kUseMinimumDepth{
    "FUN_100b63e0", "UseMinimumDepth (+0x270 & 2): the text rewrite of a table set aside"};
// The record writing's refusals of the pictures themselves are the image writer's.
inline constexpr Refusal kDepthMask = image::imgout::kDepthMask;
inline constexpr Refusal kLossyImage = image::imgout::kLossyImage;
inline constexpr Refusal kLossyLevel = image::imgout::kLossyLevel;
inline constexpr Refusal kSharedImage{
    "FUN_100c2c00",
    "an image record with +0x18 bit 0 (an image shared by a larger record): bytes +0x10..+0x13 of its entry "
    "of +0x198 "
    "are a stack byte FUN_100c2c00 never writes, which FUN_100b4ad0 and FUN_100b4b70 read"};
// The reason text comes from base, so a change to the shared wording there shows up here as well.
inline constexpr Refusal kBuilderSlot{"FUN_1001b9e0", base::kBuilderSlotReason};
inline constexpr Refusal kLinkPattern{"FUN_100303e0",
                                      "a link pattern RE:: reached by the filter FUN_100150f0 outside the "
                                      "ported PCRE subset (literals, '.', greedy '?' "
                                      "and '*'; pcre_compile FUN_1003fcd0, pcre_exec FUN_100423d0)"};
// By this text a kind of 255 entries still fits, and the 256th is the first that would need the
// widening.
inline constexpr Refusal kKindPastFF{"FUN_100bee00",
                                     "a kind past 0xff entries: the widening of FUN_100bfb50 is not ported"};
// This text and the other ones about starts or positions that do not grow concern differences
// between neighbours. Starts of 40 and then 25 would give 25 - 40, which wraps to a huge unsigned
// number. Equal starts do not grow either, though their difference is 0.
inline constexpr Refusal kDepthStarts{
    "FUN_100c5030",
    "a depth of the instance table whose starts do not grow: FUN_100c5030 wraps the key deltas and "
    "sdoc::table_record "
    "writes the wrap as is, but no zAdozA reference exercises such a depth"};
inline constexpr Refusal kPreStarts{"FUN_100c5030",
                                    "pre items whose starts do not grow: FUN_100c5030 wraps the key deltas "
                                    "and sdoc::column_record writes the wrap as "
                                    "is, but no zAdozA reference exercises non-growing starts in section 7"};
inline constexpr Refusal kGroupStarts{"FUN_100c5030",
                                      "a paragraph group whose starts do not grow: FUN_100c5030 wraps the "
                                      "key deltas and sdoc::grouped_table writes the "
                                      "wrap as is, but no zAdozA reference exercises such a group"};
inline constexpr Refusal kEntryPositions{
    "FUN_100c5030",
    "entries of section 4 whose positions do not grow: FUN_100c5030 wraps the key deltas and "
    "sdoc::table_record "
    "writes the wrap as is, but no zAdozA reference exercises such entries"};
inline constexpr Refusal kLinkStarts{"FUN_100c5030",
                                     "links whose starts do not grow: FUN_100c5030 wraps the key deltas and "
                                     "sdoc::table_record writes the wrap as is, "
                                     "but no zAdozA reference exercises such links"};
inline constexpr Refusal kImageSearch{"FUN_100b9710",
                                      "an image record whose search FUN_100c2af0 fails: 100b993d jumps back "
                                      "to 100b9824 without reading the next "
                                      "record, the loop does not end"};
inline constexpr Refusal kLinkKind2{
    "FUN_100badd0", "a link record of kind 0x20000: its target table (FUN_100bad40) is not ported"};
inline constexpr Refusal kLinkKind4{
    "FUN_100c2fb0", "a link record of kind 0x40000: its target table (FUN_100c2f40) is not ported"};
inline constexpr Refusal kUnresolvedLink{"FUN_100b9250",
                                         "a link whose target was never resolved (+0x1c8 = -1, no Unresolved "
                                         "Links page: UnresolvedDetail exclude): its "
                                         "target in section 5 is not established"};
// 0xfffe is 65534, so by this text 65535 page records are the first count refused.
inline constexpr Refusal kTooManyPages{"FUN_100bcef0",
                                       "more than 0xfffe page records: the writer fails with 0x85160002"};
inline constexpr Refusal kPageBackground{
    "FUN_1001bd70",
    "a page background (record +0x1a8 & 1): its colour in the document object is not carried, B12"};
// Concerns the same record word as the refusal above, which is about its lowest bit. This one is
// for other flags, such as 4.
inline constexpr Refusal kPageFlag{
    "FUN_100bcef0",
    "a page flag other than 1 and 2 (record +0x1a8): no writer of the builder is established for it"};
// Names two conditions at once. In a text of length 100, a page starting at 100 falls under it
// just as a page that starts where the one before it does.
inline constexpr Refusal kPageStarts{"FUN_100c5030",
                                     "a page start that does not grow below the text length: FUN_100c5030 "
                                     "wraps the key deltas and FUN_100bd1e0 ends "
                                     "the lot at the text length, which sdoc::run_tables writes as is, but "
                                     "no zAdozA reference exercises such a page"};
inline constexpr Refusal kNoPageText{
    "FUN_100bd1e0",
    "no page with text: writer+0x444 = 0, section 1 is not written, where sdoc::assemble writes one record"};
inline constexpr Refusal kClassOrder{
    "FUN_100c42d0",
    "the class-2 order of the Shell sort FUN_10030940 differs from the one sdoc::assemble writes"};

// A code of the converter carried up as the refusal's code.
inline Refusal of_code(uint32_t code) {
    // Keeps the bit pattern and changes only the sign: a code with the top bit set, such as
    // 0x85160002, becomes the negative number -2062155774. The refusal made here is given the
    // number alone, without a routine name or a reason text.
    return Refusal(static_cast<int32_t>(code));
}

}  // namespace folvane::css_engine::cells::refusal
