// Reading an zAdozA list (.ixl): its decoding, the documents it names with their sources, title,
// destination, link options and bookmark file, and the resolved options of each.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.hpp"
#include "ixl/options.hpp"
#include "ixl/xml.hpp"

namespace folvane::ixl {

struct ListDocument {
    std::vector<std::string> sources;    // resolved against the list's folder
    std::vector<size_t> source_offsets;  // where the <Path> of each source begins in the text
    std::string title;
    std::optional<size_t> title_offset;     // where the <Title> of its <Destination> begins in the text
    std::optional<std::string> files_path;  // as written, trimmed
    uint32_t max_depth = 0;
    std::optional<xml::Span> depth_value_span;
    std::vector<std::string> excludes;
    std::vector<ExternalDocument> externals;  // trimmed; one without a Prefix left out
    bool export_all = false;
    std::optional<xml::Span> sources_span;
    std::optional<std::string> bookmarks_path;
    ListOptions options;
};

// How the list's bytes were written: a byte order mark of UTF-16 decides, else its text is 8-bit.
enum class ListEncoding : uint8_t { EightBit, Utf16Little, Utf16Big };

struct ListFile {
    std::string text;  // UTF-8, without a byte order mark
    std::vector<ListDocument> documents;
    ListEncoding encoding = ListEncoding::EightBit;
};

// Reads, decodes and parses the list. The failure is one message: E0009 (the file cannot be read),
// E0000 (a character the list's charset is not read in) or E0010 (no list).
std::expected<ListFile, diag::Message> read_list(std::string_view path);

// The same from bytes already read; `path` names the list in messages and gives its folder.
std::expected<ListFile, diag::Message> read_list_bytes(std::string_view path, std::span<const uint8_t> bytes);

// The list's folder: the folder part of its path, "." for a root, empty for a bare file name.
std::string list_folder(std::string_view list_path);

// A path written in a list, resolved against the list's folder: a text that starts with a
// separator or a drive letter stays as written; otherwise "/" becomes "\" and the text is joined
// to the folder. No "." or ".." is resolved.
std::string list_path(std::string_view text, std::string_view folder);

}  // namespace folvane::ixl
