// The kind of a linked file, judged from its address: the scheme, then the extension through a
// table of extensions and their MIME types, then the type and subtype; and the one rule that reads a
// file's bytes, a document this program writes being no page whatever its name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folvane::link::kind {

struct LinkKind {
    enum class Kind : uint8_t { Html = 0, PlainText = 1, Refused = 2, NotConverted = 3 };
    Kind kind = Kind::NotConverted;
    std::string_view function;  // for Refused: "FUN_" and eight hexadecimal digits

    bool operator==(const LinkKind&) const = default;
};

struct ExtensionType {
    std::string_view extension;
    std::string_view mime;
};

// The extensions the converter knows, sorted by extension (ASCII letters folded).
extern const std::span<const ExtensionType> EXTENSIONS;
// The MIME top-level types in code order (code = place from 1).
extern const std::span<const std::string_view> MIME_TYPES;
// The MIME subtypes in code order (code = place from 1).
extern const std::span<const std::string_view> MIME_SUBTYPES;

// The kind of the file a url names, from the whole path it names, however long: the css engine's
// bound on the path of a page (`link::kMaxFilePath`) is that engine's, not the file's kind.
LinkKind mime_of(std::string_view url);
// The kind of a file path (its bytes, '\\' or '/' between its names), from the extension of its
// typed name.
LinkKind kind_of_path(std::string_view path);
// The part of a path its kind is read from: the path without the white space at its end, which a
// list's reader trims and a link escapes. "end.html " is a page of HTML as "end.html" is: every road
// reads the file under its whole name, and only the kind is read from this part.
std::string_view typed_name(std::string_view path);

// Whether a file's first bytes are those of a document this program writes (a dIzev document or a
// Palm Doc text, by the type and creator of its header). Such a file is a document, never a page,
// whatever its name says, on every road that meets it: the command line and a list's sources
// refuse it, the link walk, both engines and dir and init take it for the document it is.
bool is_document(std::span<const uint8_t> head);
// The same for the file at `path` (as `base::paths::read_file_head` finds it); false for a file that
// cannot be read.
bool holds_document(std::string_view path);
// The kind of a file from its url and its first bytes: a document this program writes is a Palm
// database, the kind of a .pdb name, whatever the name it has; any other file is of its name's kind.
LinkKind kind_of_file(std::string_view url, std::span<const uint8_t> head);

}  // namespace folvane::link::kind
