#include "dir/command.hpp"

#include <fmt/format.h>

#include <unordered_map>

#include "base/folders.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "cli/command_message.hpp"
#include "cli/help.hpp"
#include "cli/options.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "crawl/links.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "dir/page_text.hpp"
#include "format/try.hpp"
#include "link/kind.hpp"
#include "link/source_url.hpp"
#include "link/url.hpp"

namespace folvane::dir {

namespace {

namespace paths = base::paths;

constexpr std::string_view kCommandLine = "command line";
constexpr size_t kHeadBytes = 8192;
// A document holds at most this many pages.
constexpr uint64_t kMaxPages = 65534;

diag::Message help_after(std::string_view code, std::string words) {
    return diag::Message::of(code, std::move(words)).with_help(std::string(cli::kDirHelp));
}

diag::Message folder_error(std::string_view code, std::string words, std::string_view path, std::string fix) {
    return diag::file_error(code, std::move(words), cli::display_path(path), std::string(kCommandLine),
                            std::move(fix));
}

std::expected<void, diag::Message> add_excluded(std::string_view value, std::vector<std::string>& exclude) {
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string_view piece = base::utf8::trim_white_space(
            value.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (piece.empty()) return std::unexpected(help_after("E0003", "--exclude needs a folder name"));
        if (piece.find_first_of("/\\*?") != std::string_view::npos) {
            return std::unexpected(help_after(
                "E0003",
                fmt::format("dir --exclude takes folder names, not patterns or paths ('{}')", piece)));
        }
        exclude.emplace_back(piece);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
}

// The pages a document holds are told apart by their key (the name with A-Z folded) and by their
// file: a file whose key or file an earlier one has is that page again, and the document holds it
// once.
class PagesHeld {
  public:
    // Nothing when the file is a page of its own, else why the document holds it as another.
    std::optional<std::string> held_as(const std::string& path, const paths::FileId& id) {
        if (const auto url = link::source_url(path)) {
            if (const auto key = link::normalise_file_name(*url)) {
                const auto [known, added] = m_keys.try_emplace(*key, path);
                if (!added)
                    return fmt::format(
                        "its name differs from {}'s only in letter case, and a document holds "
                        "one page per name",
                        cli::display_path(known->second));
            }
        }
        const auto [known, added] = m_files.try_emplace(id, path);
        if (!added)
            return fmt::format("the same file as {}, which the document holds",
                               cli::display_path(known->second));
        return std::nullopt;
    }

    // Through a link, an output outside the folder may still be one of its files: the file the
    // writer would replace, the output as written, is none of those the document holds.
    std::expected<void, diag::Message> refuse_as_output(std::string_view output) const {
        const std::optional<paths::FileId> target = paths::file_id(output);
        if (!target) return {};
        if (const auto held = m_files.find(*target); held != m_files.end())
            return std::unexpected(cli::session::own_input(output, held->second));
        return {};
    }

  private:
    std::unordered_map<std::string, std::string> m_keys;
    std::unordered_map<paths::FileId, std::string, paths::FileIdHash> m_files;
};

}  // namespace

std::expected<Parsed, diag::Message> parse_options(std::span<const std::string> args, DirOptions& o) {
    bool have_folder = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return Parsed::Help;
        if (arg == "-o" || arg == "--output" || arg == "-t" || arg == "--title" || arg == "--exclude") {
            if (i + 1 >= args.size()) return std::unexpected(cli::needs_a_value(arg));
            const std::string& value = args[++i];
            if (arg == "--exclude") {
                FOLVANE_TRY(add_excluded(value, o.exclude));
            } else if (arg == "-o" || arg == "--output") {
                o.output = value;
            } else {
                o.title = value;
            }
        } else if (arg == "--include-build") {
            o.include_build = true;
        } else if (arg == "--no-toc") {
            o.no_toc = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            return std::unexpected(help_after("E0003", fmt::format("unknown option '{}'", arg)));
        } else if (have_folder) {
            return std::unexpected(cli::second_argument("dir", "folder", arg));
        } else {
            o.folder = arg;
            have_folder = true;
        }
    }
    if (!have_folder) return std::unexpected(help_after("E0002", "no folder given"));
    return Parsed::Run;
}

std::string folder_key(std::string_view path) {
    return paths::lower_case(cli::absolute_path(path));
}

bool is_inside(std::string_view path, std::string_view folder) {
    const paths::Parts p = paths::split(path), f = paths::split(folder);
    if (p.prefix != f.prefix || p.rooted != f.rooted || p.names.size() < f.names.size()) return false;
    for (size_t k = 0; k < f.names.size(); ++k) {
        if (p.names[k] != f.names[k]) return false;
    }
    return true;
}

std::expected<paths::FileId, std::string> classify_file(std::string_view path) {
    using Kind = link::kind::LinkKind::Kind;
    if (paths::is_verbatim(path)) return std::unexpected(std::string(link::kBackslashUnnamed));
    // A path too long for an address is a file all the same: the conversion names it for its length.
    if (const auto url = link::source_url(path); !url && url.error() != link::kSourceUrlTooLong)
        return std::unexpected(std::string("a path the converter cannot name (not UTF-8)"));
    const link::kind::LinkKind kind = link::kind::kind_of_path(path);
    if (kind.kind == Kind::Refused)
        return std::unexpected(fmt::format("a type the converter does not convert ({})", kind.function));
    const auto head = paths::read_regular_file_head_of(path, kHeadBytes);
    if (!head) return std::unexpected(fmt::format("cannot read it ({})", head.error().text()));
    if (link::kind::is_document(head->bytes))
        return std::unexpected(std::string("a document (.pdb) this program writes, not a page"));
    if (!crawl::text_content(head->bytes))
        return std::unexpected(
            std::string("binary content (a NUL in its first 8 KiB, or a UTF-16 byte-order mark)"));
    return head->id;
}

std::string index_name(std::string_view folder) {
    for (uint64_t n = 1;; ++n) {
        const std::string name =
            n == 1 ? std::string("folvane-index.htm") : fmt::format("folvane-index-{}.htm", n);
        const std::string candidate = paths::join(folder, name);
        bool taken = paths::is_regular_file(candidate);
        if (!taken) {
            const auto on_disk = paths::resolve_on_disk(candidate);
            taken = on_disk && paths::is_regular_file(*on_disk);
        }
        if (!taken) return candidate;
    }
}

namespace {

// Whether `path`, or a folder above it that is there, is the folder `folder` on disk, whatever
// path reaches it.
bool in_folder(std::string_view path, const base::paths::FileId& folder) {
    for (std::optional<std::string> at = std::string(path); at && !at->empty(); at = paths::parent(*at)) {
        if (paths::file_id(*at) == folder) return true;
    }
    return false;
}

// The folder the command converts, and what tells whether a path lies in it.
struct SourceFolder {
    std::string path;           // absolute
    std::string name;           // its last part as text; empty when it has none (a root)
    std::string form;           // its folder_key
    std::string resolved_form;  // through the symbolic links the path goes through
    std::optional<paths::FileId> id;

    // As written, or through the symbolic links that either path goes through, or in the folder
    // itself however the path reaches it (a bind mount of it is the same folder on disk).
    bool holds(std::string_view inner) const {
        const std::string resolved = base::folders::resolved(inner);
        return is_inside(folder_key(inner), form) || is_inside(folder_key(resolved), resolved_form) ||
               (id && in_folder(resolved, *id));
    }
};

// A folder whose path is not UTF-8: the converter names none of its files (an address is UTF-8), so
// the command stops before it walks, naming the folder on the path whose name to change.
diag::Message folder_not_utf8(std::string_view folder) {
    std::string named(folder);
    for (auto up = paths::parent(named); up && !up->empty() && !base::utf8::is_valid(*up);
         up = paths::parent(named))
        named = std::move(*up);
    return folder_error("E0004",
                        "the folder's path is not valid UTF-8: the converter names none of its files", folder,
                        fmt::format("rename {} so that its name is valid UTF-8", cli::display_path(named)));
}

std::expected<SourceFolder, diag::Message> source_folder(const DirOptions& o) {
    const std::string folder = cli::absolute_path(o.folder);
    if (paths::past_system_bound(folder))
        return std::unexpected(diag::start_folder_unreadable(
            cli::display_path(folder), paths::FileError{paths::FileError::Kind::PathTooLong, 0}));
    if (!paths::is_folder(folder))
        return std::unexpected(
            folder_error("E0038", "folder not found", o.folder, "give the path of an existing folder"));
    if (!base::utf8::is_valid(folder)) return std::unexpected(folder_not_utf8(folder));
    return SourceFolder{folder, base::utf8::decode_lossy(paths::file_name(folder)), folder_key(folder),
                        folder_key(base::folders::resolved(folder)), paths::file_id(folder)};
}

// -t, else the folder's name; never empty.
std::expected<std::string, diag::Message> document_title(const DirOptions& o, const SourceFolder& folder) {
    if (o.title && o.title->empty())
        return std::unexpected(
            folder_error("E0003", "the title given with -t is empty", folder.path,
                         "give a title that is not empty with -t, or leave -t out to use the folder name"));
    std::string title = o.title.value_or(folder.name);
    if (title.empty())
        return std::unexpected(
            folder_error("E0051", "the document needs a title, and the folder has no name to give it",
                         folder.path, "give a title with -t"));
    return title;
}

// -o, else the folder's name in the current folder, or beside the source folder when the current
// folder lies in it.
std::expected<std::string, diag::Message> output_path(const DirOptions& o, const SourceFolder& folder) {
    if (o.output) return cli::absolute_path(*o.output);
    if (folder.name.empty())
        return std::unexpected(folder_error("E0051", "the folder has no name to give the document",
                                            folder.path, "give the output file with -o"));
    const std::string file = fmt::format("{}.pdb", folder.name);
    const std::string here = cli::absolute_path(file);
    const auto parent = paths::parent(folder.path);
    if (parent && !parent->empty() && folder.holds(here)) return paths::join(*parent, file);
    return here;
}

// Nothing is written in the source folder, and nothing is replaced without --force.
std::expected<void, diag::Message> check_output(std::string_view output, const SourceFolder& folder,
                                                bool force) {
    if (folder.holds(output))
        return std::unexpected(
            folder_error("E0045", "the output file is inside the source folder (nothing is written there)",
                         output, "give an output path outside the folder with -o"));
    if (!force && paths::exists(output)) return std::unexpected(cli::output_exists(output));
    return {};
}

// The files of the folder tree; the folders left out by name are said unless quiet.
std::expected<std::vector<WalkEntry>, diag::Message> walk_folder(const DirOptions& o,
                                                                 const SourceFolder& folder,
                                                                 base::Console& console) {
    DirFilter filter{o.exclude, o.include_build, {}};
    const auto keep = [&](std::string_view f, std::string_view n, bool is_folder) {
        return filter.keep(f, n, is_folder);
    };
    FOLVANE_TRY_ASSIGN(auto walked, walk(folder.path, keep));
    if (!o.quiet) {
        if (auto note = left_out_note(filter.left_out, o.include_build))
            base::write_err_or_stop(console,
                                    diag::text_block(diag::Message::of("E0022", std::move(*note))) + "\n");
    }
    return walked;
}

// A file of the folder that the document leaves out (E0020), in the words the command has always
// used: the file, then why.
diag::Message skipped_file(std::string_view path, std::string_view reason) {
    return diag::Message::of("E0020", fmt::format("{}: skipped, {}", cli::display_path(path), reason));
}

// The files the document holds, in walk order; each one skipped is said unless quiet.
std::vector<WalkEntry> convertible_files(std::vector<WalkEntry>&& walked, bool quiet, PagesHeld& held,
                                         base::Console& console) {
    std::vector<WalkEntry> kept;
    for (WalkEntry& entry : walked) {
        const auto file = classify_file(entry.path);
        std::optional<std::string> reason = file ? held.held_as(entry.path, *file) : file.error();
        if (!reason) {
            kept.push_back(std::move(entry));
        } else if (!quiet) {
            base::write_err_or_stop(console, diag::text_block(skipped_file(entry.path, *reason)) + "\n");
        }
    }
    return kept;
}

// At least one file, and no more pages than a document holds.
std::expected<void, diag::Message> check_page_count(size_t files, bool no_toc, const SourceFolder& folder) {
    if (files == 0)
        return std::unexpected(folder_error("E0047", "no text or HTML file to convert in the folder",
                                            folder.path,
                                            "give a folder holding .txt, .htm or other text files"));
    const uint64_t pages = files + (no_toc ? 0 : 1);
    if (pages > kMaxPages)
        return std::unexpected(
            folder_error("E0052",
                         fmt::format("too many files for one document: {} pages, a document holds at most {}",
                                     pages, kMaxPages),
                         folder.path, "convert the subfolders one by one"));
    return {};
}

}  // namespace

std::expected<DirDocument, diag::Message> plan(const DirOptions& o, base::Console& console) {
    FOLVANE_TRY_ASSIGN(const SourceFolder folder, source_folder(o));
    DirDocument document;
    FOLVANE_TRY_ASSIGN(document.title, document_title(o, folder));
    FOLVANE_TRY_ASSIGN(document.output, output_path(o, folder));
    FOLVANE_TRY(check_output(document.output, folder, o.force));
    FOLVANE_TRY_ASSIGN(auto walked, walk_folder(o, folder, console));
    PagesHeld held;
    const std::vector<WalkEntry> kept = convertible_files(std::move(walked), o.quiet, held, console);
    std::vector<std::string> files;
    for (const WalkEntry& entry : kept) files.push_back(entry.path);
    FOLVANE_TRY(held.refuse_as_output(document.output));
    FOLVANE_TRY(check_page_count(kept.size(), o.no_toc, folder));
    // The index page first, then the files in walk order.
    if (!o.no_toc) {
        const std::string index = index_name(folder.path);
        document.pages.push_back({index, write_index_html(document.title, folder.name, kept)});
        document.sources.push_back(index);
    }
    document.sources.insert(document.sources.end(), files.begin(), files.end());
    return document;
}

int command(std::span<const std::string> args, base::Console& console, base::output::Journal& journal) {
    DirOptions options;
    auto parsed = parse_options(args, options);
    if (parsed && *parsed == Parsed::Help) {
        base::write_out_or_stop(console, fmt::format("{}\n", cli::kDirHelp));
        return 0;
    }
    std::expected<void, diag::Message> done;
    if (parsed) {
        auto document = plan(options, console);
        done = document ? convert(*document, options, journal, console)
                        : std::unexpected(std::move(document.error()));
    } else {
        done = std::unexpected(std::move(parsed.error()));
    }
    if (!done) {
        base::write_err_or_stop(console, diag::text_block(done.error()) + "\n");
        return 1;
    }
    return 0;
}

}  // namespace folvane::dir
