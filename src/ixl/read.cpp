/*
 * Turns the bytes of a list into a `ListFile`. The bytes are first decoded to one text, which is
 * parsed as XML; each `zAdozADocument` element of the tree then becomes a `ListDocument`, its
 * option elements resolved by `resolve_options`. Source paths are joined as text to the folder
 * part of the list's own path. The offsets and spans kept in a document index the decoded text,
 * not the file's bytes, so that text is handed over with the documents. Failures come back as
 * messages and leave no partial list.
 */
#include "ixl/read.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/links.hpp"
#include "diag/messages.hpp"
#include "dom/charset/charset.hpp"
#include "dom/charset/page.hpp"
#include "format/read/cp1252.hpp"
#include "html/entities.hpp"

namespace folvane::ixl {
namespace {

using xml::NodeId;
using xml::NodeKind;

// How far into the file an encoding declaration is looked for; one that is not complete within
// these bytes counts as absent.
constexpr size_t kHeadBytes = 4096;
constexpr std::string_view kReferencedBy = "command line";
constexpr std::string_view kInvalidFix =
    "fix the XML at the line:column given above (an <zAdozADocumentList> of <zAdozADocument> elements), or "
    "save the list again from zAdozA";

// The list's path as every message shows a path: its bytes, which the console escapes.
std::string display(std::string_view path) {
    return base::paths::display_path(path);
}

diag::Message invalid_list(std::string_view path, std::string_view why) {
    return diag::file_error("E0010", fmt::format("the list cannot be read as an zAdozA list: {}", why),
                            display(path), std::string(kReferencedBy), std::string(kInvalidFix));
}

// `utf8` is true only when a mark or a declaration says UTF-8 and the bytes are valid. A plain
// ASCII list that declares nothing has it false.
struct Decoded {
    std::string text;
    bool utf8 = false;
};

// Not HTML's white space: the head of a list takes the C library's, 0x09 to 0x0D and space, so
// the vertical tab too.
bool is_head_space(uint8_t c) {
    return base::utf8::is_ascii_white_space(c);
}

// The name after the first "encoding" of the head, or nothing when it does not read as
// `encoding = "name"`.
std::optional<std::string_view> declared_encoding(std::span<const uint8_t> bytes) {
    std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kHeadBytes));
    // Cut at the first '>', so that the word "encoding" further down, in an element or a path, is
    // not taken for the declaration.
    if (const size_t close = head.find('>'); close != std::string_view::npos) head = head.substr(0, close);
    if (head.size() < 8) return std::nullopt;
    // Lowered only to find the word whatever its case; the position found is then used in `head`,
    // from which the name is taken as written.
    const std::string lowered = base::ascii::lowered(head);
    size_t at = lowered.find("encoding");
    if (at == std::string::npos) return std::nullopt;
    at += 8;
    const auto skip = [&] {
        while (at < head.size() && is_head_space(static_cast<uint8_t>(head[at]))) ++at;
    };
    skip();
    if (at >= head.size() || head[at] != '=') return std::nullopt;
    ++at;
    skip();
    if (at >= head.size() || (head[at] != '"' && head[at] != '\'')) return std::nullopt;
    // The name must end with the same quote that opened it.
    const char quote = head[at++];
    const size_t end = head.find(quote, at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view name = head.substr(at, end - at);
    while (!name.empty() && is_head_space(static_cast<uint8_t>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && is_head_space(static_cast<uint8_t>(name.back()))) name.remove_suffix(1);
    // A blank name is returned as an empty view, not as nothing, so `decode` still looks it up.
    return name;
}

// The order decides: a byte order mark wins over a zero byte among the first four, that over the
// declared name, and windows-1252 is what remains.
Decoded decode(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    if (const auto mark = dom::charset::byte_order_mark(bytes)) {
        if (mark->encoding == dom::charset::EncodingId::Utf8 &&
            html::is_valid_utf8(bytes.subspan(mark->length)))
            return {std::string(reinterpret_cast<const char*>(bytes.data()) + mark->length, n - mark->length),
                    true};
        return {html::decode_bom_text(bytes), false};
    }
    // A zero byte this early means wide characters without a mark ('<' in UTF-16 is 3C 00 or 00
    // 3C). The search for a declaration, which goes byte by byte, would not find the word in them.
    if (n >= 4 && (bytes[0] == 0 || bytes[1] == 0 || bytes[2] == 0 || bytes[3] == 0))
        return {html::decode_bom_text(bytes), false};
    if (const auto name = declared_encoding(bytes)) {
        const uint32_t mib = dom::charset::find_charset(*name);
        if (mib == dom::charset::mib::utf8) {
            if (html::is_valid_utf8(bytes))
                return {std::string(reinterpret_cast<const char*>(bytes.data()), n), true};
            return {html::decode_bom_text(bytes), false};
        }
        // A lookup that gives 0 is treated as if nothing were declared and falls through to
        // windows-1252.
        if (mib != 0 && mib != dom::charset::mib::windows1252) return {html::decode_bom_text(bytes), false};
    }
    return {folvane_format::read::decode_windows_1252(bytes), false};
}

// Text of an element, trimmed; nothing when it has none or it is blank.
std::optional<std::string> trimmed_text(const xml::Tree& tree, std::optional<NodeId> element) {
    if (!element) return std::nullopt;
    const auto text = tree.leading_text(*element);
    if (!text) return std::nullopt;
    const std::string_view t = base::utf8::trim_white_space(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The trimmed, non-blank texts of the children of that name, each with where its element begins.
std::vector<std::pair<std::string, size_t>> item_texts(const xml::Tree& tree, std::optional<NodeId> parent,
                                                       std::string_view name) {
    std::vector<std::pair<std::string, size_t>> out;
    if (!parent) return out;
    for (NodeId c : tree.at(*parent).children) {
        if (tree.at(c).kind != NodeKind::Element || tree.at(c).name != name) continue;
        // Blank items are dropped together with their offset, so texts and offsets stay paired.
        if (auto t = trimmed_text(tree, c)) out.emplace_back(std::move(*t), tree.at(c).range.begin);
    }
    return out;
}

std::vector<ExternalDocument> external_specs(const xml::Tree& tree, std::optional<NodeId> externals) {
    std::vector<ExternalDocument> out;
    if (!externals) return out;
    for (NodeId c : tree.at(*externals).children) {
        if (tree.at(c).kind != NodeKind::Element || tree.at(c).name != "Specification") continue;
        auto prefix = trimmed_text(tree, tree.child(c, "Prefix"));
        // A specification without a prefix is dropped, while one without a path is kept with an
        // empty path.
        if (!prefix) continue;
        out.push_back(
            {std::move(*prefix), trimmed_text(tree, tree.child(c, "Path")).value_or(std::string())});
    }
    return out;
}

// Decimal digits with one optional leading "+", no white space, at most 2^32 - 1.
std::optional<uint32_t> depth_value(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : v) {
        if (!base::ascii::is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so `n` never exceeds 2^32 - 1 before the next multiplication
        // and 64 bits cannot overflow however many digits follow: 4294967295 is taken, 4294967296
        // refused.
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

// The content of <Sources>: after the end of its start tag, up to the start of its end tag.
xml::Span content_span(std::string_view text, xml::Span element) {
    // For `<Sources><Path>a</Path></Sources>` at offset 0, 33 bytes long, the first '>' is at 8
    // and the last "</" at 23, which gives {9, 23}. `<Sources/>` gives {10, 10}, an empty span
    // just after the element.
    const size_t end_of_range = std::min(element.end, text.size());
    size_t begin = text.find('>', element.begin);
    begin = (begin == std::string_view::npos || begin >= end_of_range) ? end_of_range : begin + 1;
    size_t end = end_of_range;
    if (end_of_range >= 2) {
        // Starting at `end_of_range - 2` keeps both characters of the match inside the element; a
        // match before the element belongs to something else and is ignored.
        const size_t close = text.rfind("</", end_of_range - 2);
        if (close != std::string_view::npos && close >= element.begin) end = close;
    }
    if (end < begin) end = begin;
    return {begin, end};
}

// `text` must be the text `tree` was parsed from, since the ranges of the nodes are used as
// positions in it. An absent element leaves its fields at their defaults.
ListDocument read_document(const xml::Tree& tree, NodeId element, std::string_view text,
                           std::string_view folder) {
    ListDocument doc;
    const auto source = tree.child(element, "Source");
    const auto sources = source ? tree.child(*source, "Sources") : std::nullopt;
    for (const auto& [p, at] : item_texts(tree, sources, "Path")) {
        doc.sources.push_back(list_path(p, folder));
        doc.source_offsets.push_back(at);
    }

    if (const auto destination = tree.child(element, "Destination")) {
        const auto title = tree.child(*destination, "Title");
        doc.title = trimmed_text(tree, title).value_or(std::string());
        // Set even when the title is blank, so an empty `title` can still have a place in the
        // text.
        if (title) doc.title_offset = tree.at(*title).range.begin;
        if (const auto files = tree.child(*destination, "Files"))
            doc.files_path = trimmed_text(tree, tree.child(*files, "Path"));
    }
    if (const auto links = tree.child(element, "LinkOptions")) {
        if (const auto depth = tree.child(*links, "MaximumDepth")) {
            if (const xml::Attribute* value = tree.attribute(*depth, "value")) {
                // A value that is no depth counts as 0: "+3" gives 3, "-1" and "4294967296" give
                // 0. The span is kept either way.
                doc.max_depth = depth_value(value->value).value_or(0);
                doc.depth_value_span = value->value_span;
            }
        }
        for (auto& [pattern, at] : item_texts(tree, tree.child(*links, "Exclude"), "Pattern"))
            doc.excludes.push_back(std::move(pattern));
        doc.externals = external_specs(tree, tree.child(*links, "ExternalDocuments"));
    }
    if (const auto targets = tree.child(element, "Targets")) {
        if (const auto exp = tree.child(*targets, "Export")) {
            if (const xml::Attribute* value = tree.attribute(*exp, "value")) {
                const std::string& v = value->value;
                doc.export_all = base::ascii::iequal(v, "all");
            }
        }
    }
    if (sources) doc.sources_span = content_span(text, tree.at(*sources).range);
    if (const auto bookmarks = tree.child(element, "Bookmarks")) {
        if (const auto document = tree.child(*bookmarks, "Document")) {
            if (auto p = trimmed_text(tree, tree.child(*document, "Path")))
                doc.bookmarks_path = list_path(*p, folder);
        }
    }
    // Replaces the options as a whole, so anything set in them beforehand would be lost;
    // `read_list_bytes` sets `list_not_utf8` after this call for that reason.
    doc.options = resolve_options(tree, element);
    return doc;
}

}  // namespace

// "x/y/a.ixl" gives "x/y", "a.ixl" gives nothing and "x/" gives ".". A root keeps its separator:
// "/a.ixl" gives "/" and "C:\a.ixl" gives "C:\", as "C:" alone would mean the drive's current
// folder.
std::string list_folder(std::string_view list_path_text) {
    // The folder part as written, separators kept: paths of the list are joined to it as text.
    const size_t cut = list_path_text.find_last_of("/\\");
    if (cut == std::string_view::npos) return {};
    if (cut + 1 == list_path_text.size()) return ".";
    const std::string_view folder = list_path_text.substr(0, cut);
    const bool drive = folder.size() == 2 && folder[1] == ':';
    if (folder.empty() || drive) return std::string(list_path_text.substr(0, cut + 1));
    return std::string(folder);
}

// A text that begins with a separator or a drive letter and colon is returned untouched, its
// slashes included. Otherwise its slashes become backslashes and the folder goes in front as
// written: "a/b.htm" in "x/y" gives "x/y\a\b.htm".
std::string list_path(std::string_view text, std::string_view folder) {
    const bool drive = text.size() >= 2 && text[1] == ':' && base::ascii::is_letter(text[0]);
    if ((!text.empty() && base::paths::is_separator(text.front())) || drive) return std::string(text);
    std::string converted(text);
    for (char& c : converted)
        if (c == '/') c = '\\';
    if (folder.empty()) return converted;
    std::string out(folder);
    if (!base::paths::is_separator(out.back())) out += '\\';
    return out + converted;
}

std::expected<ListFile, diag::Message> read_list(std::string_view path) {
    auto bytes = base::paths::read_file(path);
    if (!bytes) return std::unexpected(diag::ixl_unreadable(display(path), bytes.error()));
    return read_list_bytes(path, *bytes);
}

// `path` is not opened here: it serves the messages and gives the folder that relative paths are
// joined to.
std::expected<ListFile, diag::Message> read_list_bytes(std::string_view path,
                                                       std::span<const uint8_t> bytes) {
    Decoded decoded = decode(bytes);
    if (!decoded.utf8) {
        // Text wholly below 0x80 goes on whatever its charset, so a UTF-16 list of ASCII
        // characters is read; a single byte from 0x80 up refuses the list.
        const bool wide = std::any_of(decoded.text.begin(), decoded.text.end(),
                                      [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
        if (wide) {
            return std::unexpected(diag::file_error(
                "E0000",
                "FUN_100590c0: the list holds a character over U+007F in a charset whose conversion "
                "(FUN_10001db0) is not ported (no XML declaration = windows-1252, UTF-16, another declared "
                "charset, or UTF-8 that is not valid)",
                display(path), std::string(kReferencedBy),
                "save the list in UTF-8 with <?xml version=\"1.0\" encoding=\"UTF-8\"?> as its first line"));
        }
    }
    auto tree = xml::parse(decoded.text);
    if (!tree)
        return std::unexpected(invalid_list(path, fmt::format("not a valid .ixl file: {}", tree.error())));

    ListFile list;
    const std::string folder = list_folder(path);
    // Goes through all nodes of the tree rather than the root's children, so a document element is
    // found at any depth.
    for (NodeId id = 0; id < tree->nodes.size(); ++id) {
        const xml::Node& node = tree->at(id);
        if (node.kind != NodeKind::Element || node.name != "zAdozADocument") continue;
        list.documents.push_back(read_document(*tree, id, decoded.text, folder));
        if (!decoded.utf8) list.documents.back().options.list_not_utf8 = true;
    }
    if (list.documents.empty())
        return std::unexpected(invalid_list(path, "the .ixl file has no <zAdozADocument>"));
    // Moved only now, because `read_document` needs the text for each document. A UTF-8 mark is
    // not part of it, so offsets count from after the mark.
    list.text = std::move(decoded.text);
    // The encoding is taken from the mark alone: UTF-16 recognised by its zero bytes, like UTF-8,
    // leaves the field at its default.
    if (const auto mark = dom::charset::byte_order_mark(bytes)) {
        if (mark->encoding == dom::charset::EncodingId::Utf16Le) list.encoding = ListEncoding::Utf16Little;
        if (mark->encoding == dom::charset::EncodingId::Utf16Be) list.encoding = ListEncoding::Utf16Big;
    }
    return list;
}

}  // namespace folvane::ixl
