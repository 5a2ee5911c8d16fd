// The dir command: every text and HTML file of a folder tree converted into one document behind
// an index page held in memory. The command reads its options, settles the title and the output
// (never inside the source folder), walks and sorts out the files, and converts them.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/console.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "diag/diagnostic.hpp"
#include "dir/walk.hpp"

namespace folvane::dir {

struct DirOptions {
    std::string folder;
    std::vector<std::string> exclude;
    std::optional<std::string> output;
    std::optional<std::string> title;
    bool include_build = false;
    bool force = false;
    bool no_toc = false;
    bool quiet = false;
};

enum class Parsed : uint8_t { Run, Help };
std::expected<Parsed, diag::Message> parse_options(std::span<const std::string> args, DirOptions& options);

// A page whose bytes the conversion takes from memory instead of the disk.
struct ProvidedPage {
    std::string path;
    base::Bytes bytes;
};

// What the conversion receives: the sources in order (the index page first unless --no-toc),
// the page held in memory, the title and the output path.
struct DirDocument {
    std::vector<std::string> sources;
    std::vector<ProvidedPage> pages;
    std::string title;
    std::string output;
};

// The comparison form of a path: absolute, as text, in full Unicode lower case.
std::string folder_key(std::string_view path);
// Whether `path` lies inside `folder` or is `folder`, comparing whole parts.
bool is_inside(std::string_view path, std::string_view folder);
// The file a walked path names when the document converts it (the identity of the file its first
// bytes were read from), else why it is skipped.
std::expected<base::paths::FileId, std::string> classify_file(std::string_view path);
// The path of the index page: folvane-index.htm, or folvane-index-N.htm past files of that name.
std::string index_name(std::string_view folder);

// Steps from the options to the document to convert; warnings and the left-out note go to
// standard error unless quiet. Fails with the command's error.
std::expected<DirDocument, diag::Message> plan(const DirOptions& options, base::Console& console);

// Converts the document with the css engine and writes it (force and quiet from the options),
// noting what it writes in the run's `journal`.
std::expected<void, diag::Message> convert(const DirDocument& document, const DirOptions& options,
                                           base::output::Journal& journal, base::Console& console);

// The whole command, as `main` calls it with the arguments after "dir" and the run's journal.
int command(std::span<const std::string> args, base::Console& console, base::output::Journal& journal);

}  // namespace folvane::dir
