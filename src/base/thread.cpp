#include "base/thread.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/run_state.hpp"

namespace folvane::base {

struct Thread::Shared {
    std::move_only_function<void()> body;
    RunState* run = nullptr;             // the run of the thread that started it, which it works for
    std::optional<std::string> failure;  // written by the thread, read after the join
};

namespace {

void* thread_main(void* arg) {
    auto* shared = static_cast<std::shared_ptr<Thread::Shared>*>(arg);
    std::shared_ptr<Thread::Shared> keep = std::move(*shared);
    delete shared;
    const WorkingFor working(keep->run);
    try {
        keep->body();
    } catch (const std::exception& e) {
        keep->failure = e.what();
    } catch (...) {
        keep->failure = "unknown failure";
    }
    // What the body captured (the end of a channel, say) goes now, not when the handle goes.
    keep->body = nullptr;
    return nullptr;
}

}  // namespace

std::expected<Thread, int> Thread::spawn(std::move_only_function<void()> body,
                                         std::move_only_function<void()> stop) {
    auto shared = std::make_shared<Shared>();
    shared->body = std::move(body);
    shared->run = current_run();
    pthread_attr_t attr;
    if (const int e = pthread_attr_init(&attr); e != 0) return std::unexpected(e);
    if (const int e = pthread_attr_setstacksize(&attr, kThreadStackSize); e != 0) {
        pthread_attr_destroy(&attr);
        return std::unexpected(e);
    }
    auto* arg = new std::shared_ptr<Shared>(shared);
    pthread_t handle{};
    const int e = pthread_create(&handle, &attr, thread_main, arg);
    pthread_attr_destroy(&attr);
    if (e != 0) {
        delete arg;
        return std::unexpected(e);
    }
    return Thread(handle, std::move(shared), std::move(stop));
}

Thread::Thread(pthread_t handle, std::shared_ptr<Shared> shared, std::move_only_function<void()> stop)
    : m_handle(handle), m_shared(std::move(shared)), m_stop(std::move(stop)), m_joinable(true) {}

Thread::Thread(Thread&& other) noexcept
    : m_handle(other.m_handle),
      m_shared(std::move(other.m_shared)),
      m_stop(std::move(other.m_stop)),
      m_joinable(std::exchange(other.m_joinable, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        stop_and_join();
        m_handle = other.m_handle;
        m_shared = std::move(other.m_shared);
        m_stop = std::move(other.m_stop);
        m_joinable = std::exchange(other.m_joinable, false);
    }
    return *this;
}

Thread::~Thread() {
    stop_and_join();
}

void Thread::stop_and_join() {
    if (!m_joinable) return;
    if (m_stop) m_stop();
    (void)join();
}

std::expected<void, std::string> Thread::join() {
    if (!m_joinable) return {};
    pthread_join(m_handle, nullptr);
    m_joinable = false;
    if (m_shared->failure) return std::unexpected(*m_shared->failure);
    return {};
}

void for_each_piece(size_t count, size_t per_take, const std::function<void(size_t)>& work) {
    // More workers than this gain nothing on the pieces the program splits (memory bound by then).
    constexpr unsigned kMaxWorkers = 16;
    per_take = std::max<size_t>(per_take, 1);
    std::atomic<size_t> next{0};
    // One byte per piece, each written by the one worker that did it and read after the joins.
    std::vector<uint8_t> done(count, 0);
    auto take = [&] {
        for (;;) {
            const size_t first = next.fetch_add(per_take);
            if (first >= count) return;
            for (size_t i = first; i < std::min(count, first + per_take); ++i) {
                work(i);
                done[i] = 1;
            }
        }
    };
    const unsigned processors = std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxWorkers));
    // The calling thread takes a share too: no helper is started that could find nothing left
    // (one piece is done where it is asked for).
    const size_t takes = count / per_take + (count % per_take != 0 ? 1 : 0);
    const size_t helpers = std::min<size_t>(processors - 1, takes > 0 ? takes - 1 : 0);
    // Made after what the workers use: should the calling thread fail, the handles go first, and
    // each joins its thread.
    std::vector<Thread> threads;
    for (size_t k = 0; k < helpers; ++k) {
        auto spawned = Thread::spawn(take);
        if (!spawned) break;
        threads.push_back(std::move(*spawned));
    }
    take();
    for (Thread& t : threads) (void)t.join();
    for (size_t i = 0; i < count; ++i)
        if (!done[i]) work(i);
}

}  // namespace folvane::base
