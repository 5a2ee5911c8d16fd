// Threads that the program starts: each gets a stack of its own size (2 MiB), set through pthread
// attributes, and a failure inside its body is kept as a message for whoever joins it. A thread
// whose body may wait for its owner is given the way to stop it, which every way out of the owner
// takes before it joins.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace folvane::base {

inline constexpr size_t kThreadStackSize = size_t{2} << 20;

class Thread {
  public:
    // Starts `body` on a new thread; the error is the system's error number. `stop`, when given,
    // makes the body end soon (it closes what the body waits on, or gives what it sends back): a
    // handle that goes before its thread was joined (its owner left on an error or an exception)
    // calls it before joining, so that the join never waits for a body that waits for the owner.
    static std::expected<Thread, int> spawn(std::move_only_function<void()> body,
                                            std::move_only_function<void()> stop = {});

    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Stops and joins a thread that was not joined, so that no thread outlives its handle.
    ~Thread();

    // Waits for the body to end; gives the message of the exception that ended it, if any.
    std::expected<void, std::string> join();
    bool joinable() const { return m_joinable; }

    // What the thread and its handle share (opaque outside thread.cpp).
    struct Shared;

  private:
    Thread(pthread_t handle, std::shared_ptr<Shared> shared, std::move_only_function<void()> stop);
    void stop_and_join();

    pthread_t m_handle{};
    std::shared_ptr<Shared> m_shared;
    std::move_only_function<void()> m_stop;
    bool m_joinable = false;
};

// Calls `work(i)` once for every i below `count`, for pieces of work that do not depend on one
// another (the records of a text, each compressed from its own piece). They are shared among the
// processors: each worker, the calling thread included, takes the next `per_take` pieces that no
// one has taken. A piece that a worker could not finish (no thread, no memory, a failure) is done
// again on the calling thread afterwards, so that its failure reaches the caller.
void for_each_piece(size_t count, size_t per_take, const std::function<void(size_t)>& work);

}  // namespace folvane::base
