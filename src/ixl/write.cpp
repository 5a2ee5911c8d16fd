/*
 * Turns titles, paths, patterns and page lists into the XML text of a zAdozADocumentList, and can
 * tell beforehand which texts and paths such a list would not give back unchanged. A new list is
 * put together from top to bottom by new_list, while pages_list edits the text of a list already
 * read, through the spans recorded for it. Both take the content of the Sources element from
 * write_paths. The writers do not run the checks: they replace what XML cannot hold instead of
 * failing, so a caller that needs an exact text asks list_can_hold, list_can_name or unnameable
 * first. encoded turns finished text into bytes.
 */
#include "ixl/write.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "diag/messages.hpp"
#include "format/try.hpp"

namespace folvane::ixl {

bool is_xml_char(char32_t c) {
    if (base::utf8::is_c0_control(c)) return c == '\t' || c == '\n' || c == '\r';
    // The gaps between the ranges are the surrogates, U+D800 to U+DFFF, and the two values U+FFFE
    // and U+FFFF.
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// What a text holds that XML cannot: its characters that are none of XML's and, unless `bytes_kept`
// (a path's words, which the console shows with its bytes and `unnameable` tells), its ill-formed
// sequences.
bool non_xml(const base::utf8::Decoded& d, bool bytes_kept) {
    return d.valid ? !is_xml_char(d.code_point) : !bytes_kept;
}

// Steps by whole sequences, so `at` stands on the start of one at each turn; a decoded length of 0
// would keep the loop from ending. Empty text gives nullopt.
std::optional<char32_t> first_non_xml(std::string_view text, bool bytes_kept) {
    for (size_t at = 0; at < text.size();) {
        const auto d = base::utf8::decode(text, at);
        if (non_xml(d, bytes_kept)) return d.code_point;
        at += d.length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<char32_t> first_non_xml(std::string_view text) {
    return first_non_xml(text, false);
}

// The result passes first_non_xml, since U+FFFD is itself a character of XML; xml_escape relies on
// this to end its recursion. Sound sequences are copied as the bytes they were.
std::string xml_holdable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto d = base::utf8::decode(text, at);
        if (non_xml(d, false))
            out += base::utf8::kReplacement;
        else
            out.append(text.substr(at, d.length));
        at += d.length;
    }
    return out;
}

// home: writing a numeric character reference
void append_character_reference(std::string& out, char32_t c, ReferenceForm form) {
    // U+00E9 gives "&#xE9;" in the hexadecimal form and "&#233;" in the decimal one, with no
    // padding. Nothing here checks that XML admits the character, and a reference does not make a
    // forbidden one lawful, so the caller must have ruled that out.
    const auto code = static_cast<uint32_t>(c);
    if (form == ReferenceForm::Hexadecimal)
        fmt::format_to(std::back_inserter(out), "&#x{:X};", code);
    else
        fmt::format_to(std::back_inserter(out), "&#{};", code);
}

// Recurses at most once, because the text that xml_holdable returns has nothing left to replace.
std::string xml_escape(std::string_view text) {
    // A text that XML cannot hold whole is never written raw: the list would not read back.
    if (first_non_xml(text)) return xml_escape(xml_holdable(text));
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 sequence are all 0x80 or over,
    // so none of them can be taken for one of the ASCII characters below.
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
            case '\r':
                // A reader reads a carriage return written as it is as a line feed (XML 1.0, 2.11
                // and 3.3.3); a reference is not normalised.
                append_character_reference(out, U'\r', ReferenceForm::Decimal);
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
        // Escaping has to come before the references are written. The other way round, the "&" of
        // a reference such as "&#xE9;" would itself become "&amp;" and the path would read back as
        // another name.
        const std::string escaped = xml_escape(base::utf8::decode_lossy(path));
        std::string line;
        for (size_t at = 0; at < escaped.size();) {
            const auto d = base::utf8::decode(escaped, at);
            // ASCII goes through as it is, which includes the entities that xml_escape has just
            // written.
            if (d.code_point < 0x80) {
                line += escaped[at];
            } else {
                append_character_reference(line, d.code_point, ReferenceForm::Hexadecimal);
            }
            at += d.length;
        }
        out += fmt::format("        <Path>{}</Path>\n", line);
    }
    out += "      ";
    return out;
}

// The pieces are appended in document order, and the tags balance only as long as that order is
// kept. With no excludes or no externals the surrounding element is still written, without
// children. The destination keeps its non-ASCII characters as UTF-8, as the declaration allows,
// while the source paths get references from write_paths.
std::string new_list(std::string_view title, std::span<const std::string> sources,
                     std::string_view destination, std::span<const std::string> excludes,
                     std::span<const ExternalDocument> externals) {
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
    // Only the path and the prefix come from the caller; KeepPrefix and Lookup are the same for
    // each external document.
    for (const ExternalDocument& e : externals) {
        out += fmt::format(
            "        <Specification>\n          <Path>{}</Path>\n          <Prefix>{}</Prefix>\n"
            "          <KeepPrefix value=\"yes\"/>\n          <Lookup value=\"ByName\"/>\n        "
            "</Specification>\n",
            xml_escape(e.path), xml_escape(e.prefix));
    }
    out += "      </ExternalDocuments>\n    </LinkOptions>\n  </zAdozADocument>\n</zAdozADocumentList>\n";
    return out;
}

// A text holding the byte 0x01 fails with U+0001 in the message. A lone byte 0xE9 passes here,
// because ill-formed sequences are not counted when the bytes are kept.
std::expected<void, diag::Message> list_can_hold(std::string_view what, std::string_view text,
                                                 std::string_view file, std::string_view fix) {
    // The text's bytes are kept, the character at fault too: the console shows it as its `file:`
    // line shows it ("\x01"), a path's bytes that are not UTF-8 (said apart, unnameable) as "\xE9".
    const auto c = first_non_xml(text, true);
    if (!c) return {};
    return std::unexpected(
        diag::file_error("E0039",
                         fmt::format("a list cannot hold {} \"{}\": U+{:04X} is no character of XML 1.0",
                                     what, text, static_cast<uint32_t>(*c)),
                         std::string(file), "command line", std::string(fix)));
}

// The tests run in a fixed order and the first that applies gives the reason, so a path with
// several troubles is reported for one of them.
std::optional<Unnameable> unnameable(std::string_view path) {
    using Kind = Unnameable::Kind;
    // This test must stay ahead of the next one: first_non_xml gives U+FFFD for ill-formed bytes,
    // and the path would be blamed for a character that it does not hold.
    if (!base::utf8::is_valid(path)) return Unnameable{Kind::NotUtf8, 0};
    if (const auto c = first_non_xml(path)) return Unnameable{Kind::NotXml, *c};
    // The reader trims the texts it reads: such a path would name another file.
    if (base::utf8::trim_white_space(path).size() != path.size()) return Unnameable{Kind::TrimmedEnd, 0};
    if (base::paths::is_verbatim(path)) return Unnameable{Kind::Backslash, 0};
    return std::nullopt;
}

// NotUtf8 leaves the switch and takes the return at the end, which also gives the function a value
// after the switch.
std::string Unnameable::reason() const {
    switch (kind) {
        case Kind::NotUtf8:
            break;
        case Kind::NotXml:
            return fmt::format("its path holds U+{:04X}, which a list cannot hold (no character of XML 1.0)",
                               static_cast<uint32_t>(character));
        case Kind::TrimmedEnd:
            return "its path begins or ends in white space, which the list's reader trims";
        case Kind::Backslash:
            return "its path holds a name with a '\\', which a list or a link reads as a separator";
    }
    return "its path is not UTF-8, which a list cannot hold";
}

std::string_view Unnameable::fix() const {
    switch (kind) {
        case Kind::NotUtf8:
            break;
        case Kind::NotXml:
        case Kind::Backslash:
            return "rename the file or the folder whose name holds the character";
        case Kind::TrimmedEnd:
            return "rename the file so that its name does not end in white space";
    }
    return "rename the file or the folder so that its name is valid UTF-8";
}

// Stops at the first path that fails, so one message is returned however many paths are at fault.
// No paths at all is a success.
std::expected<void, diag::Message> list_can_name(std::span<const std::string> paths, bool excludable) {
    const std::string_view fix = excludable ? "rename the file or the folder whose name holds the character, "
                                              "or leave the page out with --exclude"
                                            : "rename the file or the folder whose name holds the character";
    for (const std::string& path : paths) {
        const std::string shown = base::paths::display_form(path);
        // Looks at the path as it is displayed and returns from here on failure; unnameable then
        // judges the path's own bytes.
        FOLVANE_TRY(list_can_hold("the path", shown, shown, fix));
        const std::optional<Unnameable> unnamed = unnameable(path);
        if (!unnamed) continue;
        if (unnamed->kind == Unnameable::Kind::TrimmedEnd)
            return std::unexpected(diag::file_error(
                "E0039",
                fmt::format("a list cannot hold the path \"{}\": the reader trims white space from its ends",
                            shown),
                shown, "command line",
                excludable
                    ? "rename the file so that its name does not end in white space, or leave the page "
                      "out with --exclude"
                    : "rename the file so that its name does not end in white space"));
        return std::unexpected(diag::file_error(
            "E0039", fmt::format("a list cannot hold the path \"{}\": {}", shown, unnamed->reason()), shown,
            "command line", std::string(unnamed->fix())));
    }
    return {};
}

// Expects text in UTF-8 whatever the list's encoding is, and adds a byte order mark only for
// UTF-16.
base::Bytes encoded(const ListFile& list, std::string_view text) {
    base::Bytes out;
    if (list.encoding == ListEncoding::EightBit) return base::Bytes(text.begin(), text.end());
    const bool big = list.encoding == ListEncoding::Utf16Big;
    const auto unit = [&](uint32_t u) {
        const auto high = static_cast<uint8_t>(u >> 8);
        const auto low = static_cast<uint8_t>(u & 0xFF);
        out.push_back(big ? high : low);
        out.push_back(big ? low : high);
    };
    // Enough for any input: a UTF-8 byte never yields more than one two-byte unit, as four bytes
    // make two units at the most, and 2 more bytes hold the mark.
    out.reserve(2 * text.size() + 2);
    // The mark goes through the same function as the text, so its order follows the encoding: FE
    // FF for big-endian, FF FE for little-endian.
    unit(0xFEFF);
    for (size_t at = 0; at < text.size();) {
        const auto d = base::utf8::decode(text, at);
        const uint32_t c = d.code_point;
        // Characters over U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
        // bits give 0x3D and its lower ten 0x200, so the units are D83D and DE00.
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        at += d.length;
    }
    return out;
}

namespace {

// One replacement: the bytes from span.begin up to span.end give way to `text`. The offsets count
// in the unedited list, and a span with equal ends is a plain insertion.
struct Edit {
    xml::Span span;
    std::string text;
};

// The content of <Sources> replaced. An empty-element tag has no content to replace: written as it
// stands, the paths would land outside the element and the list would read back without them, so
// the tag itself is rewritten as a start tag, the paths and an end tag.
Edit sources_edit(std::string_view text, xml::Span content, std::string paths) {
    // An empty span alone does not prove an empty-element tag: between a start tag and its end tag
    // it is empty too, and there the paths can simply be inserted. The lower bound of 2 keeps the
    // subtraction from wrapping.
    if (content.begin != content.end || content.begin < 2 || text.substr(content.begin - 2, 2) != "/>")
        return {content, std::move(paths)};
    // The search back finds the tag's own "<", since XML allows no raw "<" in an attribute value.
    // For "<Sources/>" at offset 10 the content begins at 20, `open` is 10 and `tag` becomes
    // "<Sources".
    const size_t open = text.rfind('<', content.begin - 2);
    std::string_view tag = text.substr(open, content.begin - 2 - open);
    while (!tag.empty() &&
           (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\n' || tag.back() == '\r'))
        tag.remove_suffix(1);
    // The name ends at the first white space, so attributes stay in the start tag but are not
    // repeated in the end tag. A prefix is part of the name and is kept in both.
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
    // Pages and documents are paired by position, and the shorter of the two ends the loop. A span
    // that is absent gives no edit, so that part of the document stays as it was read.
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
    // With edits at offsets 100 and 40, the one at 100 is made first; whatever length it adds lies
    // behind offset 40, which still points at the right byte.
    for (const Edit& e : edits) out.replace(e.span.begin, e.span.end - e.span.begin, e.text);
    return out;
}

}  // namespace folvane::ixl
