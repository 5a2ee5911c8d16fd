// A queue between two threads: one sending end and one receiving end, each closing the channel
// when it is destroyed, so that neither side can wait for a partner that is gone. A bounded
// channel makes the sender wait while `capacity` items are pending.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace folvane::base {

namespace channel_detail {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    size_t capacity = 0;  // 0: unbounded
    bool sender_gone = false;
    bool receiver_gone = false;
};

}  // namespace channel_detail

template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : m_state(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { close(); }

    // Waits for room; gives the item back when the receiving end is gone.
    std::optional<T> send(T item) {
        if (!m_state) return std::optional<T>(std::move(item));
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] {
            return m_state->receiver_gone || m_state->capacity == 0 ||
                   m_state->items.size() < m_state->capacity;
        });
        if (m_state->receiver_gone) return std::optional<T>(std::move(item));
        m_state->items.push_back(std::move(item));
        m_state->changed.notify_all();
        return std::nullopt;
    }

    // Whether the receiving end is gone: what is sent from now on is given back unread.
    bool receiver_gone() const {
        if (!m_state) return true;
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_gone;
    }

    void close() {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->sender_gone = true;
        }
        m_state->changed.notify_all();
        m_state.reset();
    }

  private:
    std::shared_ptr<channel_detail::State<T>> m_state;
};

template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : m_state(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits for an item; nothing once the sender is gone and every item was taken.
    std::optional<T> receive() {
        if (!m_state) return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return !m_state->items.empty() || m_state->sender_gone; });
        return take(lock);
    }

    // An item if one is pending, without waiting.
    std::optional<T> try_receive() {
        if (!m_state) return std::nullopt;
        std::unique_lock lock(m_state->mutex);
        return take(lock);
    }

    // From now on the sender waits while `capacity` items are pending (0: no bound). A side that
    // also sends to its partner bounds what comes back only once it no longer sends: both could
    // otherwise wait for room at once.
    void bound(size_t capacity) {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->capacity = capacity;
        }
        m_state->changed.notify_all();
    }

    void close() {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_gone = true;
            m_state->items.clear();
        }
        m_state->changed.notify_all();
        m_state.reset();
    }

  private:
    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        if (m_state->items.empty()) return std::nullopt;
        std::optional<T> item(std::move(m_state->items.front()));
        m_state->items.pop_front();
        lock.unlock();
        m_state->changed.notify_all();
        return item;
    }

    std::shared_ptr<channel_detail::State<T>> m_state;
};

// A channel holding at most `capacity` pending items (0: no bound).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(size_t capacity = 0) {
    auto state = std::make_shared<channel_detail::State<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace folvane::base
