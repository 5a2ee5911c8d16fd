// Threads that the program starts: each gets a stack of its own size (2 MiB), set through pthread
// attributes, and a failure inside its body is kept as a message for whoever joins it.
#pragma once

#include <pthread.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace folvane::base {

inline constexpr size_t kThreadStackSize = size_t{2} << 20;

class Thread {
  public:
    // Starts `body` on a new thread; the error is the system's error number.
    static std::expected<Thread, int> spawn(std::move_only_function<void()> body);

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joins a thread that was not joined, so that no thread outlives its handle.
    ~Thread();

    // Waits for the body to end; gives the message of the exception that ended it, if any.
    std::expected<void, std::string> join();
    bool joinable() const { return m_joinable; }

    // What the thread and its handle share (opaque outside thread.cpp).
    struct Shared;

  private:
    Thread(pthread_t handle, std::shared_ptr<Shared> shared);

    pthread_t m_handle{};
    std::shared_ptr<Shared> m_shared;
    bool m_joinable = false;
};

}  // namespace folvane::base
