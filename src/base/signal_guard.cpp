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

// A name in the table. Each slot is free, being filled or emptied, or holds a name; the handler
// reads only slots that hold one.
struct Slot {
    enum State : int { kFree = 0, kFilling = 1, kHeld = 2 };
    std::atomic<int> state{kFree};
    Guarded kind = Guarded::temporary;
    Stamp stamp;
    std::array<char, PATH_MAX> path{};
    std::array<char, PATH_MAX> aside{};  // put_back: the earlier file's second name
};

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

// The text said when a signal stops the process, published whole; the texts it replaces are kept,
// as the handler may be reading one on another thread.
struct Notice {
    std::string text;
    int fd = STDERR_FILENO;
};
std::atomic<const Notice*> g_notice{nullptr};
std::atomic<bool> g_error_line_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read by a signal handler");
std::atomic<bool> g_stopping{false};
std::mutex g_notices_lock;
std::vector<std::unique_ptr<const Notice>> g_notices;

template <typename Each>
void for_each_held(Each each) {
    for (Chunk* chunk = &g_first; chunk != nullptr; chunk = chunk->next.load())
        for (Slot& slot : chunk->slots)
            if (slot.state.load() == Slot::kHeld) each(slot);
}

bool is_stamped(const struct stat& st, const Stamp& stamp) {
    if (static_cast<uint64_t>(st.st_dev) != stamp.id.device ||
        static_cast<uint64_t>(st.st_ino) != stamp.id.inode)
        return false;
    return stamp.changed == 0 ||
           static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec == stamp.changed;
}

extern "C" void take_away_and_reraise(int signal) {
    g_stopping.store(true);
    for_each_held([](Slot& slot) {
        if (slot.kind == Guarded::temporary ||
            (slot.kind == Guarded::file && leads_to(slot.path.data(), slot.stamp)))
            ::unlink(slot.path.data());
        if (slot.kind == Guarded::put_back) (void)put_back(slot.path.data(), slot.stamp, slot.aside.data());
    });
    // A folder goes once the folders made inside it have gone: one pass a level, until none goes.
    for (bool removed = true; removed;) {
        removed = false;
        for_each_held([&](Slot& slot) {
            if (slot.kind == Guarded::folder && leads_to(slot.path.data(), slot.stamp) &&
                ::rmdir(slot.path.data()) == 0)
                removed = true;
        });
    }
    if (const Notice* notice = g_notice.load(); notice != nullptr && !notice->text.empty()) {
        if (g_error_line_open.load()) (void)!::write(STDERR_FILENO, "\n", 1);
        (void)!::write(notice->fd, notice->text.data(), notice->text.size());
    }
    // SA_RESETHAND restored the default action: the signal ends the process once this returns.
    ::raise(signal);
}

// Looked at each time a name is guarded, so that a signal whose action becomes the default one
// later (a child process that resets it) is handled too; one that a caller handles or ignores is
// left to it.
void install_handlers() {
    static std::mutex installing;
    const std::lock_guard lock(installing);
    for (const int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = take_away_and_reraise;
        sigemptyset(&action.sa_mask);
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
    if (m_slot != nullptr) m_slot->state.store(Slot::kFree);
    m_slot = nullptr;
}

void say_when_stopped(std::string text, Stream stream) {
    install_handlers();
    auto held = std::make_unique<const Notice>(
        Notice{std::move(text), stream == Stream::standard_output ? STDOUT_FILENO : STDERR_FILENO});
    const std::lock_guard lock(g_notices_lock);
    g_notice.store(held.get());
    g_notices.push_back(std::move(held));
}

void standard_error_line_open(bool open) {
    g_error_line_open.store(open);
}

}  // namespace folvane::base::signal_guard
