// Paths as a Windows console program sees them, on any system: `\` and `/` both separate, a
// leading drive letter ("C:") is a first component, and file names compare without regard to
// letter case, so a name typed in the wrong case is still found on disk. Every reader of the
// program goes through this layer; nothing else touches the file system directly.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace folvane::base::paths {

inline constexpr bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// A name on this system may hold a '\' of its own (a name in a double-byte charset whose second
// byte is 0x5C, as a disk here may hold it), which no path read by the rules above can spell. Such a
// path is written in the verbatim form: "\\?\" and the path as this system spells it, in which only
// '/' separates (as in Windows' own "\\?\" paths, what follows the prefix is not read by the Windows
// rules). `join` writes it for the names that need it; every function here reads it.
inline constexpr std::string_view kVerbatim = "\\\\?\\";
bool is_verbatim(std::string_view path);

// The path as the system underneath takes it, for a call that hands it to the system: both
// separators become "/", and a verbatim path loses its prefix (what follows is that form already).
std::string native(std::string_view path);

// The longest path the system opens, in bytes (PATH_MAX less the NUL that ends it): a longer one,
// whatever it names, is refused by this layer in its own words (`FileError::Kind::PathTooLong`),
// before any call, on every road that opens, lists or reads.
inline constexpr size_t kMaxSystemPath = 4095;
// Whether the path, as the system takes it (`native`), is longer than it opens.
bool past_system_bound(std::string_view path);

// A path taken apart: the prefix (a drive letter and its colon, or a network share "\\server\share"),
// whether a root follows it, and the names in order ("." and ".." kept as written; empty names
// from doubled separators dropped).
struct Parts {
    std::string prefix;
    bool rooted = false;
    std::vector<std::string> names;
};

Parts split(std::string_view path);

// Rooted (with or without a drive): the current folder plays no part in it.
bool is_absolute(std::string_view path);

// Joins parts with "/", the separator that the system underneath understands: in the verbatim form
// when a name holds a '\'.
std::string join(const Parts& parts);
std::string join(std::string_view base, std::string_view name);
// A name read from a folder's listing joined to that folder as one name: a '\' it holds is part
// of the name, never a separator (the verbatim form), which `join` would split it at.
std::string child(std::string_view folder, std::string_view name);

// The current folder as text, or nothing when it cannot be read.
std::optional<std::string> current_folder();

// The path made absolute without touching the file system (but for reading the current folder):
// a relative path is joined to the current folder (it stays relative when that cannot be read),
// "." parts are dropped and each ".." removes the part before it, never the prefix or the root.
std::string absolute_path(std::string_view path);

// The path with its "." and ".." names resolved as text, as the system resolves a full path name:
// "list/../site/a.htm" names "site/a.htm". A path without such names, or a network share, is
// given back as written.
std::string normal_path(std::string_view path);

// The last name of the path, or empty when it ends in "..", in a root or in a prefix.
std::string_view file_name(std::string_view path);
// The file name without its last dot and what follows; a name whose only dot is its first
// character is taken whole.
std::string_view file_stem(std::string_view path);
// What follows the last dot of the file name (empty when there is none, see `file_stem`).
std::optional<std::string_view> extension(std::string_view path);
// The path without its last name ("" when it has a single relative name; nothing for a root).
std::optional<std::string> parent(std::string_view path);
// The path with its extension replaced by `ext` (added when the file name has none).
std::string with_extension(std::string_view path, std::string_view ext);

// Full Unicode lower case of a UTF-8 text: how names are compared when letter case does not
// count. A text that is not UTF-8 has only its ASCII letters lowered, every other byte kept.
std::string lower_case(std::string_view text);

// The form the disk holds of a path that may have been typed with the wrong letter case:
// absolute, each name taken as written when it exists, else the first entry of its folder (in
// byte order) whose lower-cased name equals the wanted one. Nothing when a name has no match.
// A thread sees a folder as it was when the thread first looked into it in the run, and only for
// the names that are not there as written; a file read or identified through its listing that is gone since
// (renamed in another case during the run) has its folder listed anew. The run lists a folder once
// for all its threads while the folder's names do not change (its stamp: inode and change times).
std::optional<std::string> resolve_on_disk(std::string_view path);

// The folder listings of one run, which its `base::RunState` holds; outside every run a folder is
// listed anew at each look.
struct FolderListings;
std::shared_ptr<FolderListings> new_folder_listings();

// How a name may stand on disk besides as written (a link's name in the bytes of its page's charset);
// none when it has no other spelling.
using Respelling = std::function<std::optional<std::string>(std::string_view name)>;

// The form the disk holds of a path whose names may each stand there in another spelling: absolute,
// each name taken as written when it is there, else as `respell` spells it, else in another letter
// case (as written first). Nothing when a name has no match.
std::optional<std::string> resolve_respelled(std::string_view path, const Respelling& respell);

// What a folder this thread has listed (`resolve_on_disk`) tells of an absolute path in it without
// asking the disk: the name its listing holds in place of the path's last name, the first in byte
// order whose lower-cased name is the wanted one's, when that is another spelling; nothing when it
// is the name as written, none matches, or the folder was not listed. Like the listings, it does
// not see a file created since: a caller asks the disk for the path as written first.
std::optional<std::string> listed_spelling(std::string_view path);

// The path as the disk spells it, for the names a user reads and opens: the path as given when
// something is there, else each name in the form that `resolve_on_disk` finds (a relative path
// stays relative), the names from the first that has no match on as given.
std::string disk_spelling(std::string_view path);
// A path as a message shows it: in the form this system spells it (a verbatim path without its
// prefix, which only this layer reads), its bytes kept. The console and the JSON writer each show a
// byte that is not UTF-8 in their own way (diag::escape_controls, json::write_str), so a path is
// never decoded on its way to them, and a file has one spelling in every message of a run.
std::string display_form(std::string_view path);
// display_form of the path made absolute.
std::string display_path(std::string_view path);
// display_form of the path made absolute and spelt as the disk spells it (a page's key, which names
// it, is in lower case).
std::string display_spelling(std::string_view path);

// A failure of the operating system, or of this layer's own rules.
struct FileError {
    enum class Kind : uint8_t {
        Os,           // the system's error number in `os_code`
        NotRegular,   // a folder, FIFO, device or socket named where a file is expected, or a
                      // file of the kernel's own file systems (/proc, /sys)
        PathTooLong,  // a path longer than the system opens (`kMaxSystemPath`)
    };
    Kind kind = Kind::Os;
    int os_code = 0;

    bool not_found() const;
    // The system's message and " (os error N)", or this layer's fixed description.
    std::string text() const;
    // What the user does about it: for a path too long, give the file a shorter one; for any other
    // failure, nothing this layer knows (empty).
    std::string fix() const;
};

// Whether the system's error number says the user may not write there (a permission, a read-only
// file system): the path, not the disk, is what to change.
bool access_refused(int os_code);

// The size of an open file that this layer reads: a regular file of a file system that stores
// files. A folder, FIFO, device or socket is refused, and so is a file of the kernel's own file
// systems (proc, sysfs and those mounted below /sys): such a file stats as regular but shows the
// running system (a process's environment, a device's settings), never a page, sheet or picture.
std::expected<uint64_t, FileError> readable_size(int fd);

// A file read whole is what the run takes in: the readers below note it in `base::run_files`, so
// that no output of the run replaces it, whatever their limit. The `_head` readers take a file's
// first bytes only to judge it (its kind, its charset), and note nothing.

// Reads a regular file whole (at most `limit` bytes of it, when a caller can take no more)
// exactly at the path given. A FIFO, a device or a folder is refused without blocking.
std::expected<Bytes, FileError> read_regular_file(std::string_view path, size_t limit = SIZE_MAX);

// Reads a regular file whole; when the path does not exist as written, reads what
// `resolve_on_disk` finds instead (the first not-found error stands when it finds nothing).
std::expected<Bytes, FileError> read_file(std::string_view path, size_t limit = SIZE_MAX);

// The same two, reading the file's bytes straight into a string (not decoded: any bytes), for
// texts that are then decoded and mapped in place.
std::expected<std::string, FileError> read_regular_file_text(std::string_view path, size_t limit = SIZE_MAX);
std::expected<std::string, FileError> read_file_text(std::string_view path, size_t limit = SIZE_MAX);

// The size of the regular file that `read_file` would read, without reading it: a file past what
// its reader can take is refused unread. Only a hint of what a read gives: the file may change.
std::expected<uint64_t, FileError> file_size(std::string_view path);

// At most `limit` bytes from the start of a regular file (fewer when it is shorter), exactly at
// the path given, or found as `read_file` finds it.
std::expected<Bytes, FileError> read_regular_file_head(std::string_view path, size_t limit);
std::expected<Bytes, FileError> read_file_head(std::string_view path, size_t limit);

// A regular file held open for reads at the places asked for (positioned reads): for a reader that
// takes only some parts of a large file, never the whole. Found as `read_file` finds a file; what
// it reads is not noted as read whole. The file may change while it is open: a read gives what is
// there then.
class PositionedFile {
  public:
    static std::expected<PositionedFile, FileError> open(std::string_view path);
    PositionedFile(PositionedFile&& other) noexcept;
    PositionedFile& operator=(PositionedFile&&) = delete;
    PositionedFile(const PositionedFile&) = delete;
    ~PositionedFile();

    // The size the file had just before it was opened: a file that another program shortens as it
    // is opened holds less than that, and its reader can tell that it changed.
    uint64_t size() const { return m_size; }
    // Fills `into` from the byte at `at` on; gives the bytes read, fewer where the file now ends.
    std::expected<size_t, FileError> read(uint64_t at, std::span<uint8_t> into) const;
    // The size the file has now.
    std::expected<uint64_t, FileError> size_now() const;

  private:
    PositionedFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    uint64_t m_size = 0;
};

// Whether the host of a `file:` URL names this machine (empty or "localhost"): the program uses
// no network, so no other host is ever opened.
bool is_local_file_host(std::string_view host);

// A path holding a NUL (a link's "%00" decoded) names no file: the system would read it only up
// to the NUL, a file other than the one the link names. Every call of this layer treats such a
// path as one that does not exist.
bool names_nothing(std::string_view path);

// Whether something (file, folder, anything) exists under the path as written.
bool exists(std::string_view path);
bool is_folder(std::string_view path);
// Whether the path names a regular file (symbolic links followed); a FIFO, a device or a folder
// is not one.
bool is_regular_file(std::string_view path);

// The file itself, whatever path leads to it (symbolic links followed): its device and inode.
struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};
struct FileIdHash {
    size_t operator()(const FileId& id) const { return std::hash<uint64_t>()(id.inode * 31 + id.device); }
};
// Nothing when the path, as written, names nothing.
std::optional<FileId> file_id(std::string_view path);
// A regular file's first bytes, as `read_regular_file_head` reads them, and the file they were
// read from (the descriptor's identity, not a second look at the path).
struct FileHead {
    Bytes bytes;
    FileId id;
};
std::expected<FileHead, FileError> read_regular_file_head_of(std::string_view path, size_t limit);
// The file of the path as written or, when nothing is there, of what `resolve_on_disk` finds.
std::optional<FileId> found_file_id(std::string_view path);
// The same file, with what the same look at the disk tells of it.
struct FoundFile {
    FileId id;
    bool folder = false;      // it is a folder
    bool as_written = false;  // found at the path as written
    std::string path;         // where it was found: the path as written, or as the disk spells it
};
std::optional<FoundFile> found_file(std::string_view path);

// One entry of a folder listing: a symbolic link is never taken for what it points to.
struct FolderEntry {
    std::string name;
    bool is_folder = false;
    bool is_link = false;
};
// The entries of a folder (without "." and ".."), in the order the system gives them.
std::expected<std::vector<FolderEntry>, FileError> list_folder(std::string_view path);

// Creates the folder and every missing folder above it.
std::expected<void, FileError> create_folders(std::string_view path);

}  // namespace folvane::base::paths
