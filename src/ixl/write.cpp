#include "ixl/write.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"

namespace folvane::ixl {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string write_paths(std::span<const std::string> paths) {
    std::string out = "\n";
    for (const std::string& path : paths) {
        const std::string escaped = xml_escape(base::utf8::decode_lossy(path));
        std::string line;
        for (size_t at = 0; at < escaped.size();) {
            const auto d = base::utf8::decode(escaped, at);
            if (d.code_point < 0x80) {
                line += escaped[at];
            } else {
                line += fmt::format("&#x{:X};", static_cast<uint32_t>(d.code_point));
            }
            at += d.length;
        }
        out += fmt::format("        <Path>{}</Path>\n", line);
    }
    out += "      ";
    return out;
}

std::string new_list(std::string_view title, std::span<const std::string> sources,
                     std::string_view destination, std::span<const std::string> excludes,
                     std::span<const ExternalPair> externals) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n  <zAdozADocument>\n";
    out += "    <Source>\n      <Sources>" + write_paths(sources) + "</Sources>\n    </Source>\n";
    out += "    <Destination>\n";
    out += fmt::format("      <Title>{}</Title>\n", xml_escape(title));
    out += fmt::format("      <Files>\n        <Path>{}</Path>\n      </Files>\n", xml_escape(destination));
    out += "    </Destination>\n    <LinkOptions>\n      <MaximumDepth value=\"0\"/>\n      <Exclude>\n";
    for (const std::string& pattern : excludes)
        out += fmt::format("        <Pattern>{}</Pattern>\n", xml_escape(pattern));
    out += "      </Exclude>\n      <ExternalDocuments>\n";
    for (const ExternalPair& e : externals) {
        out += fmt::format(
            "        <Specification>\n          <Path>{}</Path>\n          <Prefix>{}</Prefix>\n"
            "          <KeepPrefix value=\"yes\"/>\n          <Lookup value=\"ByName\"/>\n        "
            "</Specification>\n",
            xml_escape(e.path), xml_escape(e.prefix));
    }
    out += "      </ExternalDocuments>\n    </LinkOptions>\n  </zAdozADocument>\n</zAdozADocumentList>\n";
    return out;
}

namespace {

struct Edit {
    xml::Span span;
    std::string text;
};

// The content of <Sources> replaced. An empty-element tag has no content to replace: written as it
// stands, the paths would land outside the element and the list would read back without them, so
// the tag itself is rewritten as a start tag, the paths and an end tag.
Edit sources_edit(std::string_view text, xml::Span content, std::string paths) {
    if (content.begin != content.end || content.begin < 2 || text.substr(content.begin - 2, 2) != "/>")
        return {content, std::move(paths)};
    const size_t open = text.rfind('<', content.begin - 2);
    std::string_view tag = text.substr(open, content.begin - 2 - open);
    while (!tag.empty() &&
           (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\n' || tag.back() == '\r'))
        tag.remove_suffix(1);
    size_t name_end = 1;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '\t' && tag[name_end] != '\n' &&
           tag[name_end] != '\r')
        ++name_end;
    const std::string_view name = tag.substr(1, name_end - 1);
    return {{open, content.begin}, fmt::format("{}>{}</{}>", tag, paths, name)};
}

}  // namespace

std::string pages_list(const ListFile& list, std::span<const std::vector<std::string>> pages) {
    std::vector<Edit> edits;
    for (size_t k = 0; k < pages.size() && k < list.documents.size(); ++k) {
        const ListDocument& doc = list.documents[k];
        if (doc.sources_span)
            edits.push_back(sources_edit(list.text, *doc.sources_span, write_paths(pages[k])));
        if (doc.depth_value_span) edits.push_back({*doc.depth_value_span, "0"});
    }
    // From the last start to the first, so that every span stays the one read.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.span.begin > b.span.begin; });
    std::string out = list.text;
    for (const Edit& e : edits) out.replace(e.span.begin, e.span.end - e.span.begin, e.text);
    return out;
}

}  // namespace folvane::ixl
