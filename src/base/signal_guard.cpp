#include "base/signal_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
    paths::FileId id;
    std::array<char, PATH_MAX> path{};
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
std::mutex g_notices_lock;
std::vector<std::unique_ptr<const Notice>> g_notices;

template <typename Each>
void for_each_held(Each each) {
    for (Chunk* chunk = &g_first; chunk != nullptr; chunk = chunk->next.load())
        for (Slot& slot : chunk->slots)
            if (slot.state.load() == Slot::kHeld) each(slot);
}

bool still_there(const Slot& slot) {
    struct stat st {};
    return ::lstat(slot.path.data(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == slot.id.device &&
           static_cast<uint64_t>(st.st_ino) == slot.id.inode;
}

extern "C" void take_away_and_reraise(int signal) {
    for_each_held([](Slot& slot) {
        if (slot.kind == Guarded::temporary || (slot.kind == Guarded::file && still_there(slot)))
            ::unlink(slot.path.data());
    });
    // A folder goes once the folders made inside it have gone: one pass a level, until none goes.
    for (bool removed = true; removed;) {
        removed = false;
        for_each_held([&](Slot& slot) {
            if (slot.kind == Guarded::folder && still_there(slot) && ::rmdir(slot.path.data()) == 0)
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

Guard::Guard(std::string_view path, Guarded kind, paths::FileId id) {
    if (path.size() >= PATH_MAX) return;
    install_handlers();
    m_slot = claim();
    m_slot->kind = kind;
    m_slot->id = id;
    std::copy(path.begin(), path.end(), m_slot->path.begin());
    m_slot->path[path.size()] = '\0';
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
