#include "base/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/ascii.hpp"
#include "base/memory.hpp"
#include "base/run_files.hpp"
#include "base/run_state.hpp"
#include "base/utf8.hpp"
#include "format/try.hpp"

namespace folvane::base::paths {
namespace {

using ascii::is_letter;

// Whether `path` is rooted and already in the form `absolute_path` gives: "/" and names with no
// other separator between them, none empty, "." or "..". Most paths a run handles are (a walk's
// pages, joined from a folder that was made absolute), and they need no taking apart.
bool in_absolute_form(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    size_t start = 1;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') {
            if (path[i] == '\\') return false;
            continue;
        }
        const std::string_view name = path.substr(start, i - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

bool is_verbatim(std::string_view path) {
    return path.starts_with(kVerbatim);
}

std::string native(std::string_view path) {
    if (is_verbatim(path)) return std::string(path.substr(kVerbatim.size()));
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The system's own bound: a path of PATH_MAX bytes or more is refused with ENAMETOOLONG.
static_assert(kMaxSystemPath == PATH_MAX - 1);

bool past_system_bound(std::string_view path) {
    const size_t prefix = is_verbatim(path) ? kVerbatim.size() : 0;
    return path.size() - prefix > kMaxSystemPath;
}

Parts split(std::string_view path) {
    Parts parts;
    // A verbatim path is the path of this system: its root is every other rooted path's.
    if (is_verbatim(path)) {
        const std::string_view rest = path.substr(kVerbatim.size());
        parts.rooted = rest.starts_with('/');
        for (size_t i = 0; i < rest.size();) {
            const size_t end = std::min(rest.find('/', i), rest.size());
            if (end > i) parts.names.emplace_back(rest.substr(i, end - i));
            i = end + 1;
        }
        return parts;
    }
    size_t i = 0;
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
        parts.prefix = std::string(path.substr(0, 2));
        i = 2;
    } else if (path.size() > 2 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2])) {
        // A network share, or the verbatim ("\\?\") and device ("\\.\") forms: the first two names
        // after the doubled separator belong to the prefix.
        size_t end = 2;
        for (int names = 0; names < 2 && end < path.size(); ++names) {
            while (end < path.size() && !is_separator(path[end])) ++end;
            if (names == 0 && end < path.size()) ++end;
        }
        parts.prefix = "//" + native(path.substr(2, end - 2));
        if (!parts.prefix.empty() && parts.prefix.back() == '/') parts.prefix.pop_back();
        parts.rooted = true;
        i = end;
    }
    if (i < path.size() && is_separator(path[i])) parts.rooted = true;
    parts.names.reserve(static_cast<size_t>(std::count_if(path.begin() + static_cast<std::ptrdiff_t>(i),
                                                          path.end(), is_separator)) +
                        1);
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        const size_t start = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        if (i > start) parts.names.emplace_back(path.substr(start, i - start));
    }
    return parts;
}

bool is_absolute(std::string_view path) {
    return split(path).rooted;
}

std::string join(const Parts& parts) {
    const auto holds_backslash = [](const std::string& name) { return name.find('\\') != std::string::npos; };
    std::string out;
    if (std::any_of(parts.names.begin(), parts.names.end(), holds_backslash)) {
        out = kVerbatim;
        out += native(parts.prefix);
    } else {
        out = parts.prefix;
    }
    if (parts.rooted) out.push_back('/');
    for (size_t k = 0; k < parts.names.size(); ++k) {
        if (k > 0) out.push_back('/');
        out += parts.names[k];
    }
    return out;
}

std::string join(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    if (is_absolute(name)) return std::string(name);
    std::string out(base);
    // In a verbatim path only '/' separates: the separators of the name join it as '/'.
    const bool verbatim = is_verbatim(base);
    if (verbatim ? out.back() != '/' : !is_separator(out.back())) out.push_back('/');
    out += verbatim ? native(name) : std::string(name);
    return out;
}

// home: a name from a folder's listing joined to its folder
std::string child(std::string_view folder, std::string_view name) {
    if (name.find('\\') == std::string_view::npos) return join(folder, name);
    if (is_verbatim(folder)) {
        std::string out(folder);
        if (out.back() != '/') out.push_back('/');
        return out += name;
    }
    Parts parts = split(folder);
    parts.names.emplace_back(name);
    return join(parts);
}

std::optional<std::string> current_folder() {
    std::string buffer(4096, '\0');
    for (int tries = 0; tries < 8; ++tries) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

namespace {

// The parts with "." names dropped and each ".." removing the name before it (a ".." that starts
// a relative path stays; one right after a root or prefix is dropped).
Parts without_dot_names(Parts parts) {
    Parts clean{std::move(parts.prefix), parts.rooted, {}};
    for (std::string& name : parts.names) {
        if (name == ".") continue;
        // A ".." at the start of a relative path names the folder above: it stays.
        if (name == ".." && (clean.rooted || (!clean.names.empty() && clean.names.back() != ".."))) {
            if (!clean.names.empty()) clean.names.pop_back();
            continue;
        }
        clean.names.push_back(std::move(name));
    }
    return clean;
}

}  // namespace

std::string absolute_path(std::string_view path) {
    if (in_absolute_form(path)) return std::string(path);
    Parts parts = split(path);
    if (!parts.rooted) {
        if (!parts.prefix.empty()) {
            // "C:name": a drive-relative path; with no per-drive current folder, the drive's root.
            parts.rooted = true;
        } else if (const auto cwd = current_folder()) {
            Parts base = split(*cwd);
            base.names.insert(base.names.end(), parts.names.begin(), parts.names.end());
            parts = std::move(base);
        }
    }
    return join(without_dot_names(std::move(parts)));
}

std::string normal_path(std::string_view path) {
    // A network share keeps its form: its prefix is written with backslashes by those who give it.
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return std::string(path);
    Parts parts = split(path);
    const bool dotted = std::any_of(parts.names.begin(), parts.names.end(),
                                    [](const std::string& name) { return name == "." || name == ".."; });
    if (!dotted) return std::string(path);
    return join(without_dot_names(std::move(parts)));
}

std::string_view file_name(std::string_view path) {
    if (is_verbatim(path)) {
        std::string_view rest = path.substr(kVerbatim.size());
        while (rest.ends_with('/')) rest.remove_suffix(1);
        const std::string_view name = rest.substr(rest.rfind('/') + 1);
        return name == "." || name == ".." ? std::string_view{} : name;
    }
    // The last name that is not ".", as written in `path`.
    size_t end = path.size();
    while (true) {
        while (end > 0 && is_separator(path[end - 1])) --end;
        size_t start = end;
        while (start > 0 && !is_separator(path[start - 1])) --start;
        std::string_view name = path.substr(start, end - start);
        if (start == 0 && name.size() >= 2 && is_letter(name[0]) && name[1] == ':') name.remove_prefix(2);
        if (name == "." && start > 0) {
            end = start;
            continue;
        }
        if (name == "." || name == ".." || name.empty()) return {};
        // A share or device prefix is no file name.
        if (start >= 2 && split(path.substr(0, end)).names.empty()) return {};
        return name;
    }
}

std::string_view file_stem(std::string_view path) {
    const std::string_view name = file_name(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<std::string_view> extension(std::string_view path) {
    const std::string_view name = file_name(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

std::optional<std::string> parent(std::string_view path) {
    if (in_absolute_form(path)) {
        if (path.size() == 1) return std::nullopt;
        const size_t last = path.rfind('/');
        return std::string(last == 0 ? path.substr(0, 1) : path.substr(0, last));
    }
    Parts parts = split(path);
    std::erase_if(parts.names, [](const std::string& n) { return n == "."; });
    if (parts.names.empty()) return std::nullopt;
    parts.names.pop_back();
    return join(parts);
}

std::string with_extension(std::string_view path, std::string_view ext) {
    const std::string_view name = file_name(path);
    if (name.empty()) return std::string(path);
    const std::string_view stem = file_stem(path);
    // Keep the path as written up to the file name.
    const size_t at = static_cast<size_t>(name.data() - path.data());
    std::string out(path.substr(0, at));
    out += stem;
    out += '.';
    out += ext;
    return out;
}

std::string lower_case(std::string_view text) {
    // ASCII alone lowers as ICU's root locale lowers it, without setting up ICU's locales (pages
    // of its code and data that a short run would touch for this alone). A name that is not UTF-8
    // is in no charset the program knows: only its ASCII letters have a case, and each other byte
    // stays as it is, so that two such names stay as different as their bytes.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
        !utf8::is_valid(text))
        return ascii::lowered(text);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

namespace {

// What a stat tells of a folder's names: a name made, removed or renamed in it moves its change
// times, and a folder put in its place has another inode.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FolderStamp of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }
    bool operator==(const FolderStamp& o) const {
        return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

// A folder whose names changed this recently when it was listed may change again with the same
// stamp: the system stamps a change with its coarse clock, and a file system may keep its times
// coarser still (two seconds on FAT). Its listing serves only the thread that made it.
constexpr time_t kSettledSeconds = 2;

// A folder's names as read once, and each name lower-cased (`lower_case`) to the first name in
// byte order that lowers to it (char_traits<char> compares as unsigned char): of two names that
// differ only in case, the first in byte order wins.
struct Listing {
    FolderStamp stamp;
    bool settled = false;  // later changes to the folder move its stamp
    std::unordered_map<std::string, std::string> by_lowered;

    const std::string* find(std::string_view name) const {
        const auto found = by_lowered.find(lower_case(name));
        return found == by_lowered.end() ? nullptr : &found->second;
    }
};
using SharedListing = std::shared_ptr<const Listing>;

using TakenListings = std::unordered_map<std::string, SharedListing>;

}  // namespace

// The listings of a run, by absolute folder, shared by its threads: a thread takes one while the
// folder's stamp is the one it was listed with, so that a folder is listed once however many
// threads look into it (each document of a list judges its links on a thread of its own). Each
// thread keeps the listings it has taken for its work in the run: it sees a folder as it was when it
// first looked into it. They serve the names not found as written only: a file created later in
// such a folder is found when typed as on disk.
struct FolderListings {
    // Tells one run's listings from another's: a thread's note of the listings it took in a run
    // that has ended names that run's number, which no later run takes.
    uint64_t number = 0;
    std::mutex lock;
    std::unordered_map<std::string, SharedListing> by_folder;
    std::list<TakenListings> taken;  // one per thread that looked, never moved
};

std::shared_ptr<FolderListings> new_folder_listings() {
    static std::atomic<uint64_t> numbers{0};
    auto out = std::make_shared<FolderListings>();
    out->number = ++numbers;
    return out;
}

namespace {

// The listings the calling thread took in the run it works for (its number), found without a lock.
struct ThreadTaken {
    uint64_t run = 0;
    TakenListings* listings = nullptr;
};
thread_local ThreadTaken t_taken;

// The listings of the run the calling thread works for, and those the thread has taken in it; none
// outside every run.
struct RunListings {
    FolderListings& all;
    TakenListings& taken;
};
std::optional<RunListings> run_listings() {
    RunState* run = current_run();
    if (run == nullptr) return std::nullopt;
    FolderListings& all = run->listings();
    if (t_taken.run != all.number) {
        const std::lock_guard held(all.lock);
        t_taken = {all.number, &all.taken.emplace_back()};
    }
    return RunListings{all, *t_taken.listings};
}

SharedListing read_listing(const std::string& folder) {
    auto out = std::make_shared<Listing>();
    std::vector<std::string> names;
    struct timespec before {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    const std::string system_folder = native(folder);
    if (DIR* dir = ::opendir(system_folder.empty() ? "." : system_folder.c_str())) {
        struct stat st {};
        if (::fstat(::dirfd(dir), &st) == 0) {
            out->stamp = FolderStamp::of(st);
            out->settled = st.st_mtim.tv_sec + kSettledSeconds < before.tv_sec;
        }
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            names.emplace_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    out->by_lowered.reserve(names.size());
    for (std::string& name : names) {
        std::string lowered = lower_case(name);
        out->by_lowered.try_emplace(std::move(lowered), std::move(name));
    }
    return out;
}

// The thread's listing of `folder` (absolute), taken from the run's while `stamp` (the folder's, as
// the caller has just asked it, or nothing when it has not) is the one that listing was made with,
// else read anew.
SharedListing listing(const std::string& folder, std::optional<FolderStamp> stamp) {
    const std::optional<RunListings> listings = run_listings();
    if (!listings) return read_listing(folder);
    TakenListings& taken = listings->taken;
    if (const auto found = taken.find(folder); found != taken.end()) return found->second;
    if (!stamp) {
        struct stat st {};
        const std::string system_folder = native(folder);
        if (::stat(system_folder.empty() ? "." : system_folder.c_str(), &st) == 0)
            stamp = FolderStamp::of(st);
    }
    FolderListings& run = listings->all;
    if (stamp) {
        std::lock_guard held(run.lock);
        const auto shared = run.by_folder.find(folder);
        if (shared != run.by_folder.end() && shared->second->settled && shared->second->stamp == *stamp)
            return taken.emplace(folder, shared->second).first->second;
    }
    SharedListing made = read_listing(folder);
    {
        std::lock_guard held(run.lock);
        run.by_folder.insert_or_assign(folder, made);
    }
    return taken.emplace(folder, std::move(made)).first->second;
}

// The key a listing of the folder `found` names is kept by: a relative one would outlive a change
// of folder.
std::string listing_key(const Parts& found) {
    const std::string folder = join(found);
    return found.rooted ? folder : absolute_path(folder);
}

bool is_there(const Parts& parts) {
    struct stat st {};
    return ::stat(native(join(parts)).c_str(), &st) == 0;
}

// How many of the first names of `wanted` are there as written, as far as a look at the file's folder
// and at the folder above it tells: mostly only the file's own name differs in case (a link written
// in lower case), or the folder it names is not there; each folder above one that is there is there
// too. Past that, the names are looked at from the root.
struct NamesThere {
    size_t count = 0;
    std::optional<FolderStamp> stamp;  // of the folder the names there make, when looked at
    bool next_missing = false;         // the name after them was looked at, and is not there
};
NamesThere names_there(const Parts& wanted) {
    const size_t size = wanted.names.size();
    for (size_t k = size - 1; k > 0 && k + 2 >= size; --k) {
        const Parts folder{wanted.prefix,
                           wanted.rooted,
                           {wanted.names.begin(), wanted.names.begin() + static_cast<std::ptrdiff_t>(k)}};
        struct stat st {};
        if (::stat(native(join(folder)).c_str(), &st) == 0) return {k, FolderStamp::of(st), k + 1 < size};
    }
    return {};
}

// Each name of `wanted` as written when it is there, else as `respell` spells it (when given), else
// the first entry of its folder in byte order whose lower-cased name matches one of the two;
// answers how many names matched (the others are not looked at and not added).
size_t match_on_disk(const Parts& wanted, Parts& found, const Respelling* respell = nullptr) {
    found = Parts{wanted.prefix, wanted.rooted, {}};
    if (wanted.names.empty()) return 0;
    const NamesThere there = names_there(wanted);
    found.names.assign(wanted.names.begin(), wanted.names.begin() + static_cast<std::ptrdiff_t>(there.count));
    for (size_t k = there.count; k < wanted.names.size(); ++k) {
        const std::string& name = wanted.names[k];
        const bool first = k == there.count;
        found.names.push_back(name);
        if (!(first && there.next_missing) && is_there(found)) continue;
        found.names.pop_back();
        const std::optional<std::string> other = respell != nullptr ? (*respell)(name) : std::nullopt;
        if (other) {
            found.names.push_back(*other);
            if (is_there(found)) continue;
            found.names.pop_back();
        }
        const SharedListing names = listing(listing_key(found), first ? there.stamp : std::nullopt);
        const std::string* match = names->find(name);
        if (match == nullptr && other) match = names->find(*other);
        if (match == nullptr) break;
        found.names.push_back(*match);
    }
    return found.names.size();
}

}  // namespace

std::optional<std::string> listed_spelling(std::string_view path) {
    const std::optional<RunListings> listings = run_listings();
    if (!listings || listings->taken.empty() || names_nothing(path)) return std::nullopt;
    const TakenListings* taken = &listings->taken;
    Parts parts = split(path);
    if (!parts.rooted || parts.names.empty()) return std::nullopt;
    // Only a path the system reads as its names read: no "." or ".." to take through a link.
    for (const std::string& name : parts.names)
        if (name == "." || name == "..") return std::nullopt;
    const std::string name = std::move(parts.names.back());
    parts.names.pop_back();
    const auto cached = taken->find(join(parts));
    if (cached == taken->end()) return std::nullopt;
    const std::string* match = cached->second->find(name);
    if (match == nullptr || *match == name) return std::nullopt;
    parts.names.push_back(*match);
    return join(parts);
}

namespace {

// What `resolve_on_disk` finds for a path that is not there as written.
std::optional<std::string> resolve_missing(std::string_view path) {
    if (names_nothing(path)) return std::nullopt;
    if (auto spelled = listed_spelling(path)) return spelled;
    const Parts wanted = split(absolute_path(path));
    Parts found;
    if (match_on_disk(wanted, found) != wanted.names.size()) return std::nullopt;
    return join(found);
}

// Drops the listing of the folder that holds `found` (a path `resolve_missing` gave) when its
// name is gone from the folder, so that the folder is listed anew; answers whether it did. A name
// still there (a link that leads nowhere) keeps the listing: each look would list it again.
bool forget_listing(std::string_view found) {
    struct stat st {};
    if (::lstat(native(found).c_str(), &st) == 0) return false;
    const std::optional<std::string> folder = parent(found);
    const std::optional<RunListings> listings = run_listings();
    if (!folder || !listings || listings->taken.erase(*folder) == 0) return false;
    std::lock_guard held(listings->all.lock);
    listings->all.by_folder.erase(*folder);
    return true;
}

// `use(resolve_missing(path))` for a path not there as written. A listing made earlier in the run
// may name a file renamed since, which `use` does not find (`not_found(answer)`): the folder is
// then listed anew, once.
template <class Use, class NotFound>
auto use_resolved(std::string_view path, Use use, NotFound not_found) -> std::optional<decltype(use(path))> {
    std::optional<std::string> on_disk = resolve_missing(path);
    if (!on_disk) return std::nullopt;
    auto answer = use(std::string_view(*on_disk));
    if (!not_found(answer) || !forget_listing(*on_disk)) return answer;
    on_disk = resolve_missing(path);
    if (!on_disk) return std::nullopt;
    return use(std::string_view(*on_disk));
}

}  // namespace

std::optional<std::string> resolve_respelled(std::string_view path, const Respelling& respell) {
    if (names_nothing(path)) return std::nullopt;
    const Parts wanted = split(absolute_path(path));
    Parts found;
    if (match_on_disk(wanted, found, &respell) != wanted.names.size()) return std::nullopt;
    return join(found);
}

std::optional<std::string> resolve_on_disk(std::string_view path) {
    // The path as written comes first: a listing made earlier serves only what is not there.
    if (!exists(path)) return resolve_missing(path);
    const Parts wanted = split(absolute_path(path));
    Parts found;
    if (match_on_disk(wanted, found) != wanted.names.size()) return std::nullopt;
    return join(found);
}

// home: a path as a message shows it
std::string display_form(std::string_view path) {
    return is_verbatim(path) ? native(path) : std::string(path);
}

std::string display_path(std::string_view path) {
    return display_form(absolute_path(path));
}

std::string display_spelling(std::string_view path) {
    return display_form(disk_spelling(absolute_path(path)));
}

std::string disk_spelling(std::string_view path) {
    if (names_nothing(path) || exists(path)) return std::string(path);
    const Parts wanted = split(normal_path(path));
    Parts found;
    const size_t matched = match_on_disk(wanted, found);
    if (matched == 0) return std::string(path);
    found.names.insert(found.names.end(), wanted.names.begin() + static_cast<std::ptrdiff_t>(matched),
                       wanted.names.end());
    return join(found);
}

bool FileError::not_found() const {
    return kind == Kind::Os && os_code == ENOENT;
}

bool access_refused(int os_code) {
    return os_code == EACCES || os_code == EPERM || os_code == EROFS;
}

std::string FileError::text() const {
    switch (kind) {
        case Kind::NotRegular:
            return "not a regular file: cannot be opened";
        case Kind::PathTooLong:
            return fmt::format("its path is longer than the {} bytes the system opens", kMaxSystemPath);
        case Kind::Os:
            break;
    }
    return fmt::format("{} (os error {})", std::strerror(os_code), os_code);
}

std::string FileError::fix() const {
    if (kind != Kind::PathTooLong) return {};
    return fmt::format("move it where its path is shorter, at most {} bytes", kMaxSystemPath);
}

namespace {

// The file systems of the kernel's interfaces, by the type `fstatfs` gives (linux/magic.h).
constexpr std::array<decltype(statfs::f_type), 11> kKernelFileSystems = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,  DEBUGFS_MAGIC,  TRACEFS_MAGIC,  SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC, EFIVARFS_MAGIC, PSTOREFS_MAGIC, BINFMTFS_MAGIC,
};

// The status of an open file that this layer reads (see `readable_size`).
std::expected<struct stat, FileError> readable_status(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(FileError{FileError::Kind::Os, errno});
    if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{FileError::Kind::NotRegular, 0});
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return std::unexpected(FileError{FileError::Kind::Os, errno});
    if (std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), fs.f_type) !=
        kKernelFileSystems.end())
        return std::unexpected(FileError{FileError::Kind::NotRegular, 0});
    return st;
}

}  // namespace

std::expected<uint64_t, FileError> readable_size(int fd) {
    FOLVANE_TRY_ASSIGN(const struct stat st, readable_status(fd));
    return static_cast<uint64_t>(st.st_size);
}

namespace {

// Fills `buffer` until it is full or the file ends, from the file's current position, or from
// `at` when given; answers the bytes read.
std::expected<size_t, FileError> fill_from(int fd, char* buffer, size_t room, std::optional<uint64_t> at) {
    size_t filled = 0;
    while (filled < room) {
        const ssize_t got = at ? ::pread(fd, buffer + filled, room - filled, static_cast<off_t>(*at + filled))
                               : ::read(fd, buffer + filled, room - filled);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(FileError{FileError::Kind::Os, errno});
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

// The bytes a read of a small file takes at once: the first room of a file that says it is empty,
// and the most a vector's first read takes on the stack rather than in room zeroed first.
constexpr size_t kSmallRead = 4096;

// An open regular file, closed when it goes out of scope.
class RegularFile {
  public:
    static std::expected<RegularFile, FileError> open(std::string_view path) {
        // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is judged before any read.
        if (names_nothing(path)) return std::unexpected(FileError{FileError::Kind::Os, ENOENT});
        if (past_system_bound(path)) return std::unexpected(FileError{FileError::Kind::PathTooLong, 0});
        RegularFile file(::open(native(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.m_fd < 0) return std::unexpected(FileError{FileError::Kind::Os, errno});
        FOLVANE_TRY_ASSIGN(const struct stat st, readable_status(file.m_fd));
        file.m_size = static_cast<uint64_t>(st.st_size);
        file.m_id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        return file;
    }
    RegularFile(RegularFile&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size), m_id(other.m_id) {}
    RegularFile& operator=(RegularFile&&) = delete;
    ~RegularFile() {
        if (m_fd >= 0) ::close(m_fd);
    }

    FileId id() const { return m_id; }
    uint64_t size() const { return m_size; }
    // Gives up the open file to a new owner, who closes it.
    int release() { return std::exchange(m_fd, -1); }

    // The room to make for the whole file: its size is only a hint, as the file may change
    // while it is read. A file that says it is empty mostly is: its room is that of a small read,
    // which grows as any other's when the file holds more.
    size_t first_room(size_t limit) const {
        size_t room = kSmallRead;
        if (m_size > 0 && m_size < (uint64_t{1} << 30)) room = static_cast<size_t>(m_size) + 1;
        return std::min(room, limit);
    }

    // Fills `buffer` from the file's current position until it is full or the file ends;
    // answers the bytes read.
    std::expected<size_t, FileError> fill(char* buffer, size_t room) const {
        return fill_from(m_fd, buffer, room, std::nullopt);
    }

  private:
    explicit RegularFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
    uint64_t m_size = 0;
    FileId m_id;
};

// How much of a file a read takes: a file read whole is noted as the run's input, its first bytes
// read to judge it are not.
enum class Reading { Whole, Head };

// Reads the whole file (at most `limit` bytes) into `data`, which grows while the file turns out
// longer than it said. `grow(data, room, fill)` makes `data` hold `room` bytes, of which the
// first are those it held and the rest are written by `fill(first_free, count)`.
// `id`, when given, gets the file's identity.
template <class Buffer, class Grow>
std::expected<Buffer, FileError> read_whole(std::string_view path, Reading reading, size_t limit, Grow grow,
                                            FileId* id = nullptr) {
    FOLVANE_TRY_ASSIGN(auto file, RegularFile::open(path));
    if (id != nullptr) *id = file.id();
    if (reading == Reading::Whole) run_files::note_read(file.id(), path);
    Buffer data;
    size_t room = file.first_room(limit);
    std::optional<FileError> failed;
    for (;;) {
        bool ended = false;
        grow(data, room, [&](char* free, size_t count) -> size_t {
            auto got = file.fill(free, count);
            if (!got) {
                failed = got.error();
                return 0;
            }
            ended = *got < count;
            return *got;
        });
        if (failed) return std::unexpected(*failed);
        if (ended || data.size() >= limit) break;
        room = std::min(limit, data.size() * 2);
    }
    return data;
}

// Bytes from the file into a vector, or into a string. A large file is not copied: a string's room
// is written by the read alone; a vector's is zeroed first (its elements are made before they are
// read into), the room of the size the file says. A small file is read on the stack and copied
// once, no room zeroed: reading many small or empty files costs their bytes, not their room.
std::expected<Bytes, FileError> read_bytes(std::string_view path, Reading reading, size_t limit,
                                           FileId* id = nullptr) {
    return read_whole<Bytes>(
        path, reading, limit,
        [](Bytes& data, size_t room, auto fill) {
            const size_t held = data.size();
            if (held == 0 && room <= kSmallRead) {
                std::array<char, kSmallRead> first;
                const size_t got = fill(first.data(), room);
                data.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(got));
                return;
            }
            // Room asked for before it is zeroed, so that a large file's room is backed by huge pages.
            data.reserve(room);
            memory::prefer_huge_pages(data.data() + held, room - held);
            data.resize(room);
            data.resize(held + fill(reinterpret_cast<char*>(data.data() + held), room - held));
        },
        id);
}

std::expected<std::string, FileError> read_text(std::string_view path, Reading reading, size_t limit) {
    return read_whole<std::string>(path, reading, limit, [](std::string& data, size_t room, auto fill) {
        const size_t held = data.size();
        data.resize_and_overwrite(room, [&](char* p, size_t) {
            memory::prefer_huge_pages(p + held, room - held);
            return held + fill(p + held, room - held);
        });
    });
}

}  // namespace

std::expected<Bytes, FileError> read_regular_file(std::string_view path, size_t limit) {
    return read_bytes(path, Reading::Whole, limit);
}

std::expected<std::string, FileError> read_regular_file_text(std::string_view path, size_t limit) {
    return read_text(path, Reading::Whole, limit);
}

std::expected<Bytes, FileError> read_regular_file_head(std::string_view path, size_t limit) {
    return read_bytes(path, Reading::Head, limit);
}

std::expected<FileHead, FileError> read_regular_file_head_of(std::string_view path, size_t limit) {
    FileHead head;
    FOLVANE_TRY_ASSIGN(head.bytes, read_bytes(path, Reading::Head, limit, &head.id));
    return head;
}

namespace {

// Reads with `read` at the path as written; when it does not exist as written, at what
// `resolve_on_disk` finds instead (the first not-found error stands when it finds nothing).
template <class Read>
auto read_resolved(std::string_view path, Read read) {
    auto first = read(path);
    if (first || !first.error().not_found()) return first;
    auto found = use_resolved(path, read, [](const auto& r) { return !r && r.error().not_found(); });
    if (found) return std::move(*found);
    return first;
}

}  // namespace

std::expected<Bytes, FileError> read_file(std::string_view path, size_t limit) {
    return read_resolved(path, [&](std::string_view p) { return read_regular_file(p, limit); });
}

std::expected<std::string, FileError> read_file_text(std::string_view path, size_t limit) {
    return read_resolved(path, [&](std::string_view p) { return read_regular_file_text(p, limit); });
}

std::expected<Bytes, FileError> read_file_head(std::string_view path, size_t limit) {
    return read_resolved(path, [&](std::string_view p) { return read_regular_file_head(p, limit); });
}

std::expected<uint64_t, FileError> file_size(std::string_view path) {
    return read_resolved(path, [](std::string_view p) -> std::expected<uint64_t, FileError> {
        FOLVANE_TRY_ASSIGN(const RegularFile file, RegularFile::open(p));
        return file.size();
    });
}

std::expected<PositionedFile, FileError> PositionedFile::open(std::string_view path) {
    return read_resolved(path, [](std::string_view p) -> std::expected<PositionedFile, FileError> {
        // The size is the one the file had just before it was opened: a file that another program
        // shortens while it is being opened then holds less than its size, and its reader says it
        // changed, where the size the open file has would make it a file that was always short.
        struct stat before {};
        const bool looked = ::stat(native(p).c_str(), &before) == 0;
        FOLVANE_TRY_ASSIGN(RegularFile file, RegularFile::open(p));
        const uint64_t size = looked ? static_cast<uint64_t>(before.st_size) : file.size();
        return PositionedFile(file.release(), size);
    });
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

PositionedFile::~PositionedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::expected<size_t, FileError> PositionedFile::read(uint64_t at, std::span<uint8_t> into) const {
    return fill_from(m_fd, reinterpret_cast<char*>(into.data()), into.size(), at);
}

std::expected<uint64_t, FileError> PositionedFile::size_now() const {
    return readable_size(m_fd);
}

bool is_local_file_host(std::string_view host) {
    return host.empty() || ascii::iequal(host, "localhost");
}

bool names_nothing(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

bool exists(std::string_view path) {
    if (names_nothing(path)) return false;
    struct stat st {};
    return ::stat(native(path).c_str(), &st) == 0;
}

bool is_folder(std::string_view path) {
    if (names_nothing(path)) return false;
    struct stat st {};
    return ::stat(native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(std::string_view path) {
    if (names_nothing(path)) return false;
    struct stat st {};
    return ::stat(native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<FileId> file_id(std::string_view path) {
    if (names_nothing(path)) return std::nullopt;
    struct stat st {};
    if (::stat(native(path).c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::optional<FileId> found_file_id(std::string_view path) {
    if (std::optional<FileId> id = file_id(path)) return id;
    const auto found = use_resolved(
        path, [](std::string_view p) { return file_id(p); }, [](const auto& id) { return !id; });
    return found ? *found : std::nullopt;
}

namespace {

// The file at the path as written, from one look at the disk.
std::optional<FoundFile> file_at(std::string_view path) {
    struct stat st {};
    if (::stat(native(path).c_str(), &st) != 0) return std::nullopt;
    return FoundFile{FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
                     S_ISDIR(st.st_mode), false, std::string(path)};
}

}  // namespace

std::optional<FoundFile> found_file(std::string_view path) {
    if (names_nothing(path)) return std::nullopt;
    if (std::optional<FoundFile> there = file_at(path)) {
        there->as_written = true;
        return there;
    }
    const auto found = use_resolved(path, file_at, [](const auto& file) { return !file; });
    return found ? *found : std::nullopt;
}

std::expected<void, FileError> create_folders(std::string_view path) {
    if (names_nothing(path)) return std::unexpected(FileError{FileError::Kind::Os, ENOENT});
    const Parts parts = split(path);
    Parts built{parts.prefix, parts.rooted, {}};
    for (const std::string& name : parts.names) {
        built.names.push_back(name);
        if (name == "." || name == "..") continue;
        const std::string folder = join(built);
        if (::mkdir(native(folder).c_str(), 0777) == 0) continue;
        const int code = errno;
        if (code == EEXIST && is_folder(folder)) continue;
        return std::unexpected(FileError{FileError::Kind::Os, code});
    }
    return {};
}

std::expected<std::vector<FolderEntry>, FileError> list_folder(std::string_view path) {
    if (past_system_bound(path)) return std::unexpected(FileError{FileError::Kind::PathTooLong, 0});
    const std::string folder = native(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return std::unexpected(FileError{FileError::Kind::Os, errno});
    std::vector<FolderEntry> out;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        FolderEntry entry{std::string(name), e->d_type == DT_DIR, e->d_type == DT_LNK};
        // The listing tells each entry's kind, but on a file system that does not keep it.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            const std::string full = (folder.empty() ? std::string() : folder + "/") + entry.name;
            if (::lstat(full.c_str(), &st) != 0) {
                const int error = errno;
                ::closedir(dir);
                return std::unexpected(FileError{FileError::Kind::Os, error});
            }
            entry.is_link = S_ISLNK(st.st_mode);
            entry.is_folder = S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(entry));
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) return std::unexpected(FileError{FileError::Kind::Os, error});
    return out;
}

}  // namespace folvane::base::paths
