#include "base/signal_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace folvane::base::signal_guard {

// A name in the table. Each slot is free, being filled, holds a name, or is taken by the handler,
// which alone uses it then: its owner can free only a slot that holds its name (one compare and swap
// each side), so that the handler never reads a slot another thread empties or fills again.
struct Slot {
    enum State : int { kFree = 0, kFilling = 1, kHeld = 2, kTaken = 3 };
    std::atomic<int> state{kFree};
    Guarded kind = Guarded::temporary;
    Stamp stamp;
    std::array<char, PATH_MAX> path{};
    std::array<char, PATH_MAX> aside{};    // put_back: the earlier file's second name
    Outcome outcome = Outcome::untouched;  // put_back: what the handler did, once it took the slot
};

// The state below is the process's, not a run's, and is reached here rather than passed: the
// handler runs on whichever thread the signal lands and can be given nothing but the signal's
// number, so what it must read (the guarded names, the words it says) lives where it can find
// it. The journal of what a run makes, which fills this table, is passed down from where the run
// is made (`output::Journal`).
namespace {

constexpr size_t kSlotsPerChunk = 32;
constexpr std::array<int, 4> kCleanedSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The table grows by chunks as more names are guarded at once, and a chunk is never freed: the
// handler may be walking it on any thread.
struct Chunk {
    std::array<Slot, kSlotsPerChunk> slots;
    std::atomic<Chunk*> next{nullptr};
};
Chunk g_first;

// The words said when a signal stops the process, published whole; the notices they replace are
// kept, as the handler may be reading one on another thread.
std::atomic<const Notice*> g_notice{nullptr};
std::atomic<bool> g_error_line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");
std::atomic<bool> g_stopping{false};
std::atomic<bool> g_stopped{false};  // the way out's work is done
std::mutex g_notices_lock;
std::vector<std::unique_ptr<const Notice>> g_notices;

template <typename Each>
void for_each_slot(Each each) {
    for (Chunk* chunk = &g_first; chunk != nullptr; chunk = chunk->next.load())
        for (Slot& slot : chunk->slots) each(slot);
}

// The handler takes each slot that holds a name before it reads it; it keeps the slots it took.
template <typename Each>
void take_each_held(Each each) {
    for_each_slot([&](Slot& slot) {
        int expected = Slot::kHeld;
        if (slot.state.compare_exchange_strong(expected, Slot::kTaken)) each(slot);
    });
}

template <typename Each>
void for_each_taken(Each each) {
    for_each_slot([&](Slot& slot) {
        if (slot.state.load() == Slot::kTaken) each(slot);
    });
}

bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// What the handler did with the file of that name: put back by any guard of it (a file written
// again is guarded twice for a moment, and the second finds the earlier file back already).
Outcome outcome_of(const char* path) {
    Outcome out = Outcome::untouched;
    for_each_taken([&](const Slot& slot) {
        if (slot.kind != Guarded::put_back || !same_text(slot.path.data(), path)) return;
        if (out != Outcome::put_back) out = slot.outcome;
    });
    return out;
}

void write_text(int fd, const std::string& text) {
    if (!text.empty()) (void)!::write(fd, text.data(), text.size());
}

// The notice's words as they fit what the handler did with each file.
void say(const Notice& notice) {
    const int fd = notice.stream == Stream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
    if (fd == STDERR_FILENO && g_error_line_open.load()) (void)!::write(STDERR_FILENO, "\n", 1);
    write_text(fd, notice.head);
    if (!notice.grouped) {
        for (const FileWords& file : notice.files)
            write_text(fd, file.words[static_cast<size_t>(outcome_of(file.path.c_str()))]);
    } else {
        // Each outcome's group where its first file stands.
        std::array<bool, kOutcomes> written{};
        bool first_group = !notice.after_field;
        for (size_t k = 0; k < notice.files.size(); ++k) {
            const auto group = static_cast<size_t>(outcome_of(notice.files[k].path.c_str()));
            if (written[group]) continue;
            written[group] = true;
            if (!std::exchange(first_group, false)) write_text(fd, notice.between);
            write_text(fd, notice.open[group]);
            bool first_file = true;
            for (size_t j = k; j < notice.files.size(); ++j) {
                if (static_cast<size_t>(outcome_of(notice.files[j].path.c_str())) != group) continue;
                if (!std::exchange(first_file, false)) write_text(fd, notice.between);
                write_text(fd, notice.files[j].words[group]);
            }
            write_text(fd, notice.close);
        }
    }
    write_text(fd, notice.tail);
}

bool is_stamped(const struct stat& st, const Stamp& stamp) {
    if (static_cast<uint64_t>(st.st_dev) != stamp.id.device ||
        static_cast<uint64_t>(st.st_ino) != stamp.id.inode)
        return false;
    return stamp.changed == 0 ||
           static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec == stamp.changed;
}

extern "C" void take_away_and_reraise(int signal) {
    if (g_stopping.exchange(true)) {
        // A way out begun on another thread ends the process once it is done: this one waits. One
        // done ends it by its own action.
        if (!g_stopped.load())
            for (;;) ::pause();
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        ::sigaction(signal, &default_action, nullptr);
        ::raise(signal);
        return;
    }
    take_each_held([](Slot& slot) {
        if (slot.kind == Guarded::temporary ||
            (slot.kind == Guarded::file && leads_to(slot.path.data(), slot.stamp)))
            ::unlink(slot.path.data());
        if (slot.kind == Guarded::put_back)
            slot.outcome = put_back(slot.path.data(), slot.stamp, slot.aside.data()) == PutBack::kept
                               ? Outcome::kept_aside
                               : Outcome::put_back;
    });
    // A folder goes once the folders made inside it have gone: one pass a level, until none goes.
    for (bool removed = true; removed;) {
        removed = false;
        for_each_taken([&](Slot& slot) {
            if (slot.kind == Guarded::folder && leads_to(slot.path.data(), slot.stamp) &&
                ::rmdir(slot.path.data()) == 0)
                removed = true;
        });
    }
    if (const Notice* notice = g_notice.load(); notice != nullptr && !notice->files.empty()) say(*notice);
    g_stopped.store(true);
    // SA_RESETHAND restored the default action: the signal ends the process once this returns.
    ::raise(signal);
}

// Looked at each time a name is guarded, so that a signal whose action becomes the default one
// later (a child process that resets it) is handled too; one that a caller handles or ignores is
// left to it.
// Once a way out has begun, nothing is installed again: SA_RESETHAND gave its signal the default
// action, by which the process ends. While the handler runs, the other signals it handles wait.
void install_handlers() {
    static std::mutex installing;
    const std::lock_guard lock(installing);
    if (g_stopping.load()) return;
    for (const int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = take_away_and_reraise;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanedSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        ::sigaction(signal, &action, nullptr);
    }
}

Slot* claim() {
    for (Chunk* chunk = &g_first;;) {
        for (Slot& slot : chunk->slots) {
            int expected = Slot::kFree;
            if (slot.state.compare_exchange_strong(expected, Slot::kFilling)) return &slot;
        }
        Chunk* next = chunk->next.load();
        if (next == nullptr) {
            auto grown = std::make_unique<Chunk>();
            if (chunk->next.compare_exchange_strong(next, grown.get())) next = grown.release();
        }
        chunk = next;
    }
}

}  // namespace

bool stopping() {
    return g_stopping.load();
}

bool leads_to(const char* path, const Stamp& stamp) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && is_stamped(st, stamp);
}

PutBack put_back(const char* path, const Stamp& stamp, const char* aside) {
    struct stat st {};
    if (::lstat(path, &st) != 0 ? errno == ENOENT : is_stamped(st, stamp))
        return ::rename(aside, path) == 0 ? PutBack::put_back : PutBack::kept;
    struct stat kept {};
    if (::lstat(aside, &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino) {
        ::unlink(aside);
        return PutBack::dropped;
    }
    return PutBack::kept;
}

Guard::Guard(std::string_view path, Guarded kind, Stamp stamp, std::string_view aside) {
    if (path.size() >= PATH_MAX || aside.size() >= PATH_MAX) return;
    install_handlers();
    m_slot = claim();
    m_slot->kind = kind;
    m_slot->stamp = stamp;
    std::copy(path.begin(), path.end(), m_slot->path.begin());
    m_slot->path[path.size()] = '\0';
    std::copy(aside.begin(), aside.end(), m_slot->aside.begin());
    m_slot->aside[aside.size()] = '\0';
    m_slot->state.store(Slot::kHeld);
}

Guard::~Guard() {
    release();
}

Guard::Guard(Guard&& other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)) {}

Guard& Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        m_slot = std::exchange(other.m_slot, nullptr);
    }
    return *this;
}

void Guard::release() {
    // A slot the handler took is its own until the process ends.
    if (m_slot != nullptr) {
        int expected = Slot::kHeld;
        (void)m_slot->state.compare_exchange_strong(expected, Slot::kFree);
    }
    m_slot = nullptr;
}

void say_when_stopped(Notice notice) {
    install_handlers();
    auto held = std::make_unique<const Notice>(std::move(notice));
    const std::lock_guard lock(g_notices_lock);
    g_notice.store(held.get());
    g_notices.push_back(std::move(held));
}

void standard_error_line_open(bool open) {
    g_error_line_open.store(open);
}

}  // namespace folvane::base::signal_guard
