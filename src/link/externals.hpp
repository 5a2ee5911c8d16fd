// ExternalDocuments specifications of a document list, and their prefixes: which other document
// a link address points into, and where the rest of the address begins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace folvane::link {

// One ExternalDocuments specification of a list document, as far as the prefix match reads it.
struct ExternalSpec {
    std::string document;  // the other document's name; a specification without one never matches
    std::string prefix;    // compared with ASCII letters folded
    uint8_t flags = 0;     // kKeepPrefix, kPrefixMayBeWhole
    uint8_t used = 0;      // bit 0 set once this entry has matched a link
};

inline constexpr uint8_t kKeepPrefix = 1;
inline constexpr uint8_t kPrefixMayBeWhole = 2;

namespace externals {

// How the other document of a specification is searched for a link's target (Lookup).
enum class Lookup : uint16_t { ByName = 0, ById = 1, ByOffset = 2 };

// One ExternalDocuments specification as a list or the command line names it: links whose
// address begins with `prefix` lead into the document that `path` names.
struct ExternalDocument {
    std::string prefix;
    std::string path;
    bool operator==(const ExternalDocument&) const = default;
};

struct PrefixMatch {
    size_t spec;          // index of the matching ExternalDocuments entry
    size_t position;      // where the rest of the address begins
    bool folded = false;  // the address starts with the prefix only as letters folded (`folded_only`)
    bool operator==(const PrefixMatch&) const = default;
};

std::optional<PrefixMatch> match_prefix(std::span<ExternalSpec> specs, std::string_view address);

// Whether `text`, which starts with `prefix` as every prefix match reads them (ASCII letters folded),
// starts with it only so: the fold alone sends such a link into the other document, whatever file its
// own spelling names, and the checks judge it as a link to that file too.
bool folded_only(std::string_view prefix, std::string_view text);

}  // namespace externals
}  // namespace folvane::link
