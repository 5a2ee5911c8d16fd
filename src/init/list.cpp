/*
 * Builds the complete XML list as one string: a prologue, a block for each part in the order
 * given, and the closing tag. Text taken from a part or from the root folder is escaped on its way
 * in, and the Messages texts get a backslash form of their own before that. Flags become fixed
 * words, and the options that don't vary come from one constant block. The string is returned to
 * the caller, and no file is touched here.
 */
#include "init/list.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "ixl/write.hpp"

namespace folvane::init {
namespace {

// Decoding comes first, so that xml_escape works on the decoder's output and not on the raw bytes
// of a path or title.
std::string escaped(std::string_view text) {
    return ixl::xml_escape(base::utf8::decode_lossy(text));
}

// The Messages texts are read back with "\n" as a line feed and a backslash taking the character
// after it, so both are written in that form; white space at either end would make the reader
// report the text, so it is trimmed.
std::string message_text(std::string_view text) {
    // Going byte by byte is enough for UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or above and can't equal a backslash or a line feed. The text C:\new becomes C:\\new;
    // with a single backslash the reader would take \n for a line feed.
    std::string out;
    for (char c : base::utf8::trim_white_space(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    // XML escaping comes last, so the loop above sees the characters of the text itself and not
    // those of entities.
    return escaped(out);
}

// The same for every part. It is appended as plain text and not used as a format string, so a
// brace added here would need no doubling. The four-space indent places each block directly inside
// zAdozADocument.
constexpr std::string_view kFixedOptions =
    "    <ImageOptions>\n"
    "      <AltText value=\"exclude\"/>\n"
    "      <Images value=\"include\"/>\n"
    "      <ResizeLargeImages value=\"yes\"/>\n"
    "      <ImproveContrast value=\"yes\"/>\n"
    "      <Dither value=\"yes\"/>\n"
    "      <MaximumWidth value=\"144\"/>\n"
    "      <MaximumHeight value=\"144\"/>\n"
    "      <Compress value=\"yes\"/>\n"
    "      <BitDepth1 value=\"exclude\"/>\n"
    "      <BitDepth2 value=\"exclude\"/>\n"
    "      <BitDepth4 value=\"exclude\"/>\n"
    "      <BitDepth8 value=\"exclude\"/>\n"
    "      <BitDepth16 value=\"include\"/>\n"
    "      <LossyLevel value=\"none\"/>\n"
    "      <LossyQuality value=\"75\"/>\n"
    "    </ImageOptions>\n"
    "    <TableOptions>\n"
    "      <IgnoreTables value=\"no\"/>\n"
    "      <AddSeparators value=\"no\"/>\n"
    "      <UseMinimumDepth value=\"no\"/>\n"
    "      <MinimumDepth value=\"1\"/>\n"
    "      <UseMaximumBottomReach value=\"no\"/>\n"
    "      <MaximumBottomReach value=\"1\"/>\n"
    "      <UnfoldFullPageTables value=\"no\"/>\n"
    "      <IgnorePixelWidths value=\"no\"/>\n"
    "    </TableOptions>\n"
    "    <ColorOptions>\n"
    "      <BackgroundColors value=\"keep\"/>\n"
    "      <TextColors value=\"keep\"/>\n"
    "    </ColorOptions>\n"
    "    <MarginOptions>\n"
    "      <LeftRightMargins value=\"keep\"/>\n"
    "      <LeftRightPadding value=\"keep\"/>\n"
    "    </MarginOptions>\n"
    "    <TextOptions>\n"
    "      <PreUseMonospaceFont value=\"yes\"/>\n"
    "      <PreSingleLineBreaks value=\"KeepAll\"/>\n"
    "      <ProcessLineBreaks value=\"yes\"/>\n"
    "      <ConvertSingleLineBreaks value=\"no\"/>\n"
    "      <Preformatted value=\"no\"/>\n"
    "      <UseMonospaceFont value=\"no\"/>\n"
    "      <MonospaceFontSize value=\"10\"/>\n"
    "      <TabStopWidth value=\"8\"/>\n"
    "    </TextOptions>\n"
    "    <DocumentOptions>\n"
    "      <PageBounds value=\"hard\"/>\n"
    "      <UseDefaultCategory value=\"no\"/>\n"
    "      <HomePageNumber value=\"1\"/>\n"
    "      <OpenHomePageOnDateChange value=\"no\"/>\n"
    "    </DocumentOptions>\n";

}  // namespace

// An empty `parts` still gives a well-formed list, a root element with no documents in it.
// `root_folder` is shared by all the parts, while everything else that varies comes from the part
// itself.
std::string write_list(const std::vector<PartDocument>& parts, std::string_view root_folder) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n";
    for (const PartDocument& part : parts) {
        out += "  <zAdozADocument>\n    <Source>\n      <Sources>\n";
        for (const std::string& source : part.sources)
            out += fmt::format("        <Path>{}</Path>\n", escaped(source));
        out += "      </Sources>\n    </Source>\n    <Destination>\n";
        out += fmt::format("      <Title>{}</Title>\n", escaped(part.values.name));
        // The backslash is added here, so `root_folder` should come without one: C:\site is
        // written as C:\site\, and a folder that already ended in a backslash would get two.
        out +=
            fmt::format("      <Files>\n        <Path>{}\\</Path>\n      </Files>\n", escaped(root_folder));
        // The arguments fill the placeholders in order: depth, the SubDirOnly word, then the web
        // address pattern. That pattern is written for every part, so Exclude holds at least one
        // Pattern even when `part.excludes` is empty, and the part's own patterns follow it inside
        // the same element.
        out += fmt::format(
            "    </Destination>\n    <LinkOptions>\n"
            "      <MaximumDepth value=\"{}\"/>\n"
            "      <FollowOffsite value=\"yes\"/>\n"
            "      <MaximumOffsiteDepth value=\"1\"/>\n"
            "      <SubDirOnly value=\"{}\"/>\n"
            "      <UnresolvedDetail value=\"include\"/>\n"
            "      <UnresolvedWebLink value=\"yes\"/>\n"
            "      <Exclude>\n        <Pattern>{}</Pattern>\n",
            kListDepth, kSubDirOnly ? "yes" : "no", escaped(crawl::kWebLinksPattern));
        for (const std::string& pattern : part.excludes)
            out += fmt::format("        <Pattern>{}</Pattern>\n", escaped(pattern));
        out += "      </Exclude>\n";
        // With no externals the element is left out altogether, not written empty.
        if (!part.externals.empty()) {
            out += "      <ExternalDocuments>\n";
            // The binding names the prefix first, but the markup has Path first, so the arguments
            // below are in the order of the markup. Both are strings, and the compiler would not
            // notice if they were swapped.
            for (const auto& [prefix, path] : part.externals) {
                out += fmt::format(
                    "        <Specification>\n          <Path>{}</Path>\n          <Prefix>{}</Prefix>\n"
                    "          <KeepPrefix value=\"yes\"/>\n          <Lookup value=\"ByName\"/>\n"
                    "        </Specification>\n",
                    escaped(path), escaped(prefix));
            }
            out += "      </ExternalDocuments>\n";
        }
        out += "    </LinkOptions>\n";
        out += kFixedOptions;
        out += "    <Bookmarks>\n      <Document>\n";
        out += fmt::format("        <UseFile value=\"{}\"/>\n", part.use_bookmarks ? "yes" : "no");
        // The path is written whether or not `use_bookmarks` is set; with no bookmarks file the
        // element is simply empty, and UseFile carries the choice.
        out += fmt::format("        <Path>{}</Path>\n", escaped(part.bookmarks));
        out +=
            "        <UseNamedAnchors value=\"no\"/>\n"
            "        <NamedAnchorType value=\"WordWebPage\"/>\n"
            "        <UseIncludeFilter value=\"no\"/>\n"
            "        <UseExcludeFilter value=\"no\"/>\n"
            "      </Document>\n    </Bookmarks>\n    <Messages>\n";
        // This is `values.title`, apart from the `values.name` that went into the Destination's
        // Title above.
        out += fmt::format("      <Title>{}</Title>\n", message_text(part.values.title));
        out += fmt::format("      <Version>{}</Version>\n", message_text(part.values.version));
        out += fmt::format("      <Copyright>{}</Copyright>\n", message_text(part.values.copyright));
        out += fmt::format("      <AuthorName>{}</AuthorName>\n", message_text(part.values.author));
        out += "    </Messages>\n    <Targets>\n";
        out += fmt::format("      <Export value=\"{}\"/>\n", part.export_all ? "all" : "none");
        out += "      <Lookup value=\"ByName\"/>\n      <GenerateMapFile value=\"no\"/>\n    </Targets>\n";
        out += "  </zAdozADocument>\n";
    }
    out += "</zAdozADocumentList>\n";
    return out;
}

}  // namespace folvane::init
