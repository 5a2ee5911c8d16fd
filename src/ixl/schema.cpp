/*
 * Holds the table of the options a list can carry, with the values, default, bound and effect of
 * each, and the functions that look things up in it. The resolver asks row() for an option by its
 * path, matches the written value against the row's values, and falls back to default_index() or
 * integer_default() when nothing usable is written. The position of a value in its array is what
 * the resolver works with, so the order of these arrays is part of their meaning. A wrong path or
 * a bad default is a mistake in the program and not in the user's list, so it throws
 * InternalDefect instead of being reported.
 */
#include "ixl/schema.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/errors.hpp"

namespace folvane::ixl {
namespace {

using enum Support;

// "no" has to stay first: Resolver::yes() takes every position but 0 as yes.
constexpr Value kNoYes[] = {{"no", Read}, {"yes", Read}};
// "yes" still resolves to position 1, so its flag is set, but the resolver also adds a reported
// line for it.
constexpr Value kNoYesUnsupported[] = {{"no", Read}, {"yes", Unsupported}};
// The positions index the kWords table in Resolver::margins(), so the two must keep the same order
// and length. TextColors uses this array as well and acts on "ignore" alone.
constexpr Value kKeepIgnore[] = {{"keep", Read}, {"ignore", Read}, {"IgnoreBody", Read}, {"IgnoreBDP", Read}};
// Same names and order as kKeepIgnore; the difference is that IgnoreBDP is reported when it is
// used for a background.
constexpr Value kBackground[] = {
    {"keep", Read}, {"ignore", Read}, {"IgnoreBody", Read}, {"IgnoreBDP", Unsupported}};
// Positions 1 and 2 are the cases of the switch in Resolver::text_options(); position 0 is the one
// that sets no bit.
constexpr Value kLineBreaks[] = {{"KeepAll", Read}, {"RemoveAll", Read}, {"KeepIfSpaceTab", Read}};
// "exclude" takes the place of "no" at position 0, which lets yes() read these rows too.
constexpr Value kExcludeInclude[] = {{"exclude", Read}, {"include", Read}};
constexpr Value kAltText[] = {{"exclude", Read}, {"include", Unsupported}};
// The support is the reverse of kAltText: here leaving the images out is what gets reported.
// Resolver::images() tests for position 0, so the order must stay.
constexpr Value kImages[] = {{"exclude", Unsupported}, {"include", Read}};
// The position itself is shifted into the image flags, so "lossy" is stored as 1 and "all" as 7.
// Inserting a name in the middle would change the number of those after it, and a ninth name would
// need a fourth bit.
constexpr Value kLossy[] = {{"none", Read}, {"lossy", Read}, {"200", Read}, {"100", Read},
                            {"50", Read},   {"20", Read},    {"10", Read},  {"all", Read}};
constexpr Value kExport[] = {{"none", Read}, {"all", Read}, {"ByFile", Unsupported}};
// Resolver::targets() sets its bit for position 0; the two unsupported forms leave it clear and
// are reported.
constexpr Value kTargetLookup[] = {{"ByName", Read}, {"ByID", Unsupported}, {"ByOffset", Unsupported}};
// Separate from kTargetLookup because all three forms are read for another document. The position
// is cast to link::externals::Lookup, so the order has to follow that enum.
constexpr Value kItemLookup[] = {{"ByName", Read}, {"ByID", Read}, {"ByOffset", Read}};
// Resolver::charset() compares the element's text itself and does not walk this array, so a name
// added here is not accepted until the code there handles it.
constexpr Value kCharSet[] = {{"UTF-8", Read}, {"", Unsupported}};
// The fixed arrays hold one Ignored value each, equal to the default of their rows. Ignored is
// what makes Resolver::fixed_groups() pick up the group and report other values.
constexpr Value kHard[] = {{"hard", Ignored}};
constexpr Value kNoFixed[] = {{"no", Ignored}};
constexpr Value kOneFixed[] = {{"1", Ignored}};
// For rows without a list of names. default_index() throws on such a row, and fixed_groups() does
// not treat it as fixed.
constexpr std::span<const Value> kNone{};

// Fits Enum and Text rows, whose bound is not read. It does not mean "unlimited" for an integer:
// integer_option() takes the smaller of number and bound, so the result would be 0.
constexpr uint32_t kNoBound = 0;
// The largest 32-bit number. integer_option() refuses anything above it before the bound is
// applied, so a row with this bound is never lowered.
constexpr uint32_t kU32 = 4294967295u;

// The effect texts of the fixed-value rows share their tail; they are spelled out whole so the
// table stays plain data.
#define FIXED(text)                                                                                      \
    text "; any other value is reported: check and --engine css refuse the document, the default build " \
         "converts it again by legacy with a warning"

}  // namespace

// One row per option, with its path as the key. kSchemaRows must grow with the table: too many
// rows do not compile, and too few would leave default rows at the end. The default of an Enum row
// must be one of its values, spelled the same, and that of an Integer row must be plain digits.
// Except in a group of fixed values, a new row has no effect on ListOptions until a step of the
// resolver asks for its path.
const std::array<Row, kSchemaRows> SCHEMA = {{
    {Kind::Enum, kNoBound, "TableOptions/IgnoreTables", kNoYes, "no",
     "keeps the text of a table but drops its formatting", Form::Value},
    {Kind::Enum, kNoBound, "TableOptions/AddSeparators", kNoYes, "no",
     "with tables ignored, draws a separator between rows and cells", Form::Value},
    {Kind::Enum, kNoBound, "TableOptions/UseMinimumDepth", kNoYesUnsupported, "no",
     "formats only the tables nested at least MinimumDepth deep", Form::Value},
    {Kind::Enum, kNoBound, "TableOptions/UseMaximumBottomReach", kNoYesUnsupported, "no",
     "formats only the innermost levels of nested tables", Form::Value},
    {Kind::Enum, kNoBound, "TableOptions/UnfoldFullPageTables", kNoYesUnsupported, "no",
     "unfolds a top-level table that fills the page, as layout tables are", Form::Value},
    {Kind::Enum, kNoBound, "TableOptions/IgnorePixelWidths", kNoYesUnsupported, "no",
     "ignores the width of a table given in pixels", Form::Value},
    {Kind::Enum, kNoBound, "ColorOptions/BackgroundColors", kBackground, "keep",
     "keeps or drops the background colours, of the body alone for IgnoreBody", Form::Value},
    {Kind::Enum, kNoBound, "ColorOptions/TextColors", kKeepIgnore, "keep",
     "keeps or drops the colours of the text; IgnoreBody and IgnoreBDP act as keep", Form::Value},
    {Kind::Enum, kNoBound, "MarginOptions/LeftRightMargins", kKeepIgnore, "keep",
     "keeps or drops the left and right margins", Form::Value},
    {Kind::Enum, kNoBound, "MarginOptions/LeftRightPadding", kKeepIgnore, "keep",
     "keeps or drops the left and right padding", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/PreUseMonospaceFont", kNoYes, "yes",
     "sets the text of a <pre> in the monospace font", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/PreSingleLineBreaks", kLineBreaks, "KeepAll",
     "line breaks inside a <pre>: keep all, remove all, or keep those before a space", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/ProcessLineBreaks", kNoYes, "yes",
     "in a text file, understands the line ends, CR and CRLF included", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/ConvertSingleLineBreaks", kNoYes, "no",
     "in a text file, removes the single line breaks so paragraphs reflow", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/Preformatted", kNoYes, "no",
     "treats a text file as preformatted, without reflowing it", Form::Value},
    {Kind::Enum, kNoBound, "TextOptions/UseMonospaceFont", kNoYes, "no",
     "sets a text file in the monospace font", Form::Value},
    {Kind::Integer, 80, "TextOptions/TabStopWidth", kNone, "8", "tab width the text file was written for",
     Form::Value},
    {Kind::Integer, 255, "TextOptions/MonospaceFontSize", kNone, "10",
     "point size of the monospace font of a text file", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/AltText", kAltText, "exclude",
     "writes the alt text of an image in place of the image", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/Images", kImages, "include", "includes the images of the sources",
     Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/ResizeLargeImages", kNoYes, "yes",
     "shrinks an image larger than MaximumWidth or MaximumHeight", Form::Value},
    {Kind::Integer, kU32, "ImageOptions/MaximumWidth", kNone, "144", "largest width of an image, in pixels",
     Form::Value},
    {Kind::Integer, kU32, "ImageOptions/MaximumHeight", kNone, "144", "largest height of an image, in pixels",
     Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/ImproveContrast", kNoYes, "yes",
     "strengthens the contrast of an image", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/Dither", kNoYes, "yes", "dithers an image", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/Compress", kNoYes, "yes", "compresses an image", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/LossyLevel", kLossy, "none",
     "lossy compression of an image; needs Compress", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/BitDepth1", kExcludeInclude, "exclude",
     "also writes the image at 1 bit per pixel", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/BitDepth2", kExcludeInclude, "exclude",
     "also writes the image at 2 bits per pixel", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/BitDepth4", kExcludeInclude, "exclude",
     "also writes the image at 4 bits per pixel", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/BitDepth8", kExcludeInclude, "exclude",
     "also writes the image at 8 bits per pixel", Form::Value},
    {Kind::Enum, kNoBound, "ImageOptions/BitDepth16", kExcludeInclude, "include",
     "also writes the image at 16 bits per pixel", Form::Value},
    {Kind::Enum, kNoBound, "Targets/Export", kExport, "none",
     "anchors this document exports for the links other documents make to it", Form::Value},
    {Kind::Enum, kNoBound, "Targets/Lookup", kTargetLookup, "ByName",
     "form of the exported target information: name, id or offset", Form::Value},
    {Kind::Enum, kNoBound, "Targets/GenerateMapFile", kNoYesUnsupported, "no",
     "writes a map file for the documents that link to this one", Form::Value},
    {Kind::Enum, kNoBound, "LinkOptions/FollowOffsite", kNoYes, "yes",
     "follows the links that leave the site of the source", Form::Value},
    {Kind::Enum, kNoBound, "LinkOptions/SubDirOnly", kNoYes, "no",
     "follows only the links below the folder of the source", Form::Value},
    {Kind::Enum, kNoBound, "LinkOptions/UnresolvedDetail", kExcludeInclude, "include",
     "adds a last page listing the links not followed", Form::Value},
    {Kind::Enum, kNoBound, "LinkOptions/UnresolvedWebLink", kNoYes, "no",
     "lists an unresolved web link as the web address it points at", Form::Value},
    {Kind::Integer, kU32, "LinkOptions/MaximumDepth", kNone, "1",
     "deepest link level followed; a source is level 0", Form::Value},
    {Kind::Integer, kU32, "LinkOptions/MaximumOffsiteDepth", kNone, "1",
     "deepest level followed outside the site; 0 makes FollowOffsite yes act as no "
     "(conv::out::page_skipped)",
     Form::Value},
    {Kind::Text, kNoBound, "LinkOptions/ExternalDocuments/Specification/Path", kNone, "",
     "path of the other document, as its own reader will find it", Form::ItemText},
    {Kind::Text, kNoBound, "LinkOptions/ExternalDocuments/Specification/Prefix", kNone, "",
     "URL prefix: a link that starts with it names the other document", Form::ItemText},
    {Kind::Text, kNoBound, "LinkOptions/ExternalDocuments/Specification/MapFile", kNone, "",
     "map file of the other document", Form::ItemText},
    {Kind::Enum, kNoBound, "LinkOptions/ExternalDocuments/Specification/KeepPrefix", kNoYes, "no",
     "keeps the prefix in the name of the target", Form::Item},
    {Kind::Enum, kNoBound, "LinkOptions/ExternalDocuments/Specification/Lookup", kItemLookup, "ByName",
     "how the target is found in the other document: name, id or offset", Form::Item},
    {Kind::Text, kNoBound, "Source/CharSet", kCharSet, "",
     "character set of the sources that do not declare one; an empty element is reported like an unknown "
     "name, "
     "only an absent one keeps the default",
     Form::Text},
    {Kind::Enum, kNoBound, "Bookmarks/Document/UseFile", kNoYes, "no",
     "makes a bookmark of each link of the file Path", Form::Value},
    {Kind::Enum, kNoBound, "Bookmarks/Document/UseNamedAnchors", kNoYes, "no",
     "makes a bookmark of each named anchor of the sources", Form::Value},
    {Kind::Enum, kNoBound, "DocumentOptions/PageBounds", kHard, "hard",
     FIXED("page turning: rigid, hard (next page) or soft (both)"), Form::Value},
    {Kind::Enum, kNoBound, "DocumentOptions/UseDefaultCategory", kNoFixed, "no",
     FIXED("gives the document a default category"), Form::Value},
    {Kind::Integer, kU32, "DocumentOptions/HomePageNumber", kOneFixed, "1",
     FIXED("page the document opens on, the first page counting 1"), Form::Value},
    {Kind::Enum, kNoBound, "DocumentOptions/OpenHomePageOnDateChange", kNoFixed, "no",
     FIXED("opens on the home page when a new conversion changed the document"), Form::Value},
}};

#undef FIXED

// The return after the switch answers for a value that matches no case, so the function yields a
// usable name even then; support_name() and form_name() are built the same way.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::Enum:
            return "enum";
        case Kind::Integer:
            return "integer";
        case Kind::Text:
            return "text";
    }
    return "enum";
}

std::string_view support_name(Support support) {
    switch (support) {
        case Support::Read:
            return "read";
        case Support::Unsupported:
            return "unsupported";
        // Names the values that are accepted without effect: in a fixed group the resolver stays
        // silent about them and reports the others.
        case Support::Ignored:
            return "ignored";
    }
    return "read";
}

// The form says where a value is written. Value and Item rows keep it in the value attribute, Text
// and ItemText rows in the text of the element; the two Item forms belong to the children of a
// Specification, which can occur several times in one document.
std::string_view form_name(Form form) {
    switch (form) {
        case Form::Value:
            return "value";
        case Form::Text:
            return "text";
        case Form::Item:
            return "item";
        case Form::ItemText:
            return "item_text";
    }
    return "value";
}

// Compares the full path exactly and walks the table from the start, which is enough for a table
// this small. The reference points into SCHEMA and stays valid after the path passed in is gone,
// so a caller may build the path as a temporary string.
const Row& row(std::string_view path) {
    for (const Row& r : SCHEMA)
        if (r.path == path) return r;
    // Paths come from the code and not from the list, so a misspelled one shows up the first time
    // its step runs, even for a list that does not use the option.
    throw base::InternalDefect(fmt::format("{}: no such option in ixl::SCHEMA", path));
}

// Gives the position of the default, as enum_value() does for a written value. For
// ImageOptions/Images the default "include" is at 1, so an absent element counts as 1 and the
// images stay in.
uint32_t default_index(const Row& r) {
    for (size_t k = 0; k < r.values.size(); ++k)
        if (r.values[k].name == r.default_value) return static_cast<uint32_t>(k);
    throw base::InternalDefect(fmt::format("{}: default {} is not a value", r.path, r.default_value));
}

// Converts the default text of an Integer row, as in "144" to 144. White space and signs are not
// allowed here, unlike in a list, and the row's upper_bound is not applied, so a default has to
// lie within its bound already.
uint32_t integer_default(const Row& r) {
    if (r.kind != Kind::Integer) throw base::InternalDefect(fmt::format("{}: not an integer", r.path));
    uint64_t n = 0;
    // Without this check an empty default would pass the loop untouched and come out as 0.
    if (r.default_value.empty())
        throw base::InternalDefect(fmt::format("{}: default {} is not an integer", r.path, r.default_value));
    for (char c : r.default_value) {
        // Tests n before the multiplication, so n * 10 plus a digit is at most 4294967299 and
        // stays far inside 64 bits.
        if (!base::ascii::is_digit(c) || n > 0xFFFFFFFFull / 10)
            throw base::InternalDefect(
                fmt::format("{}: default {} is not an integer", r.path, r.default_value));
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    // Catches what the last digit alone pushes over the limit: for "4294967296" n is 429496729
    // before the final digit, which the loop lets through, and 4294967296 after it.
    if (n > 0xFFFFFFFFull)
        throw base::InternalDefect(fmt::format("{}: default {} is not an integer", r.path, r.default_value));
    return static_cast<uint32_t>(n);
}

}  // namespace folvane::ixl
