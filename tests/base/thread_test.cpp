#include "base/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/channel.hpp"

namespace folvane::base {
namespace {

TEST(Thread, RunsOnATwoMebibyteStack) {
    size_t stack = 0;
    auto t = Thread::spawn([&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->join().has_value());
    EXPECT_GE(stack, kThreadStackSize);
    EXPECT_LT(stack, 2 * kThreadStackSize);
}

TEST(Thread, AFailureInsideIsGivenToTheJoiner) {
    auto t = Thread::spawn([] { throw std::runtime_error("checker broke"); });
    ASSERT_TRUE(t.has_value());
    const auto joined = t->join();
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), "checker broke");
    EXPECT_TRUE(t->join().has_value());  // a second join has nothing to wait for
}

// A body that waits for its owner, as a worker waits on a channel its owner was to feed: it ends
// when the owner stops it, or when a bounded wait runs out, which only a handle that joins before it
// asks its thread to stop lets happen (the bound turns that fault into a failure, not a hang).
class WaitsForItsOwner {
  public:
    std::move_only_function<void()> body() {
        return [this] {
            std::unique_lock lock(m_mutex);
            m_stopped_in_time = m_wake.wait_for(lock, kBound, [this] { return m_stop_asked; });
        };
    }
    std::move_only_function<void()> stop() {
        return [this] {
            const std::lock_guard lock(m_mutex);
            m_stop_asked = true;
            m_wake.notify_all();
        };
    }
    // Read once the thread was joined.
    bool stopped_in_time() const { return m_stopped_in_time; }

  private:
    static constexpr std::chrono::seconds kBound{3};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop_asked = false;
    bool m_stopped_in_time = false;
};

// Every early way out of an owner that has not joined its thread asks the thread to stop before it
// joins: its handle going at the end of a scope, an exception unwinding past it, another thread
// moved into it.
TEST(Thread, AHandleLeftBeforeItsJoinStopsTheThreadBeforeJoiningIt) {
    enum class WayOut { ScopeEnds, ExceptionUnwinds, HandleReplaced };
    const std::pair<WayOut, std::string_view> kWays[] = {{WayOut::ScopeEnds, "the scope ends"},
                                                         {WayOut::ExceptionUnwinds, "an exception unwinds"},
                                                         {WayOut::HandleReplaced, "the handle is replaced"}};
    for (const auto& [way, name] : kWays) {
        SCOPED_TRACE(name);
        WaitsForItsOwner waiter;
        {
            auto t = Thread::spawn(waiter.body(), waiter.stop());
            ASSERT_TRUE(t.has_value());
            if (way == WayOut::ExceptionUnwinds) {
                EXPECT_THROW(
                    {
                        const Thread owned = std::move(*t);
                        throw std::runtime_error("the owner failed");
                    },
                    std::runtime_error);
            } else if (way == WayOut::HandleReplaced) {
                auto other = Thread::spawn([] {});
                ASSERT_TRUE(other.has_value());
                *t = std::move(*other);
            }
        }
        EXPECT_TRUE(waiter.stopped_in_time()) << "the handle joined its thread before asking it to stop";
    }
}

// Every piece is done once, whatever the pieces per take; a single take stays on the calling
// thread.
TEST(Thread, EachPieceIsDoneOnce) {
    struct Case {
        size_t count, per_take;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 4}, Case{5, 1}, Case{100, 7}}) {
        std::vector<std::atomic<int>> done(c.count);
        std::atomic<int> elsewhere{0};
        const pthread_t caller = pthread_self();
        for_each_piece(c.count, c.per_take, [&](size_t i) {
            ++done[i];
            if (pthread_equal(pthread_self(), caller) == 0) ++elsewhere;
        });
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(done[i].load(), 1) << c.count << " " << i;
        if (c.count <= c.per_take) {
            EXPECT_EQ(elsewhere.load(), 0) << c.count;
        }
    }
}

TEST(Channel, ReceiverSeesEveryItemThenTheEnd) {
    auto [tx, rx] = make_channel<int>(2);
    auto t = Thread::spawn([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 100; ++i) EXPECT_FALSE(tx.send(i).has_value());
    });  // the sender's destructor closes the channel
    ASSERT_TRUE(t.has_value());
    int expected = 0;
    while (auto item = rx.receive()) EXPECT_EQ(*item, expected++);
    EXPECT_EQ(expected, 100);
    EXPECT_TRUE(t->join().has_value());
}

TEST(Channel, BoundedSenderWaitsForRoom) {
    auto [tx, rx] = make_channel<int>(1);
    std::atomic<int> sent{0};
    auto t = Thread::spawn([&sent, tx = std::move(tx)]() mutable {
        for (int i = 0; i < 3; ++i) {
            tx.send(i);
            ++sent;
        }
    });
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(rx.receive(), 0);
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), 2);
    EXPECT_EQ(rx.receive(), std::nullopt);
    EXPECT_TRUE(t->join().has_value());
    EXPECT_EQ(sent.load(), 3);
}

// Bounded once items are already pending beyond the bound: none is lost, and from then on the
// sender is never more than the bound ahead of what was taken.
TEST(Channel, ABoundSetByTheReceiverHoldsTheSenderBack) {
    constexpr int kCapacity = 4;
    constexpr int kItems = 20000;
    auto [tx, rx] = make_channel<int>();
    std::atomic<int> sent{0};
    for (; sent < 2 * kCapacity; ++sent) EXPECT_FALSE(tx.send(sent).has_value());
    rx.bound(kCapacity);
    auto t = Thread::spawn([&sent, tx = std::move(tx)]() mutable {
        while (sent < kItems) {
            EXPECT_FALSE(tx.send(sent).has_value());
            ++sent;
        }
    });
    ASSERT_TRUE(t.has_value());
    int taken = 0;
    int lead = 0;  // the most the sender was ahead once the first items were taken
    while (auto item = rx.receive()) {
        EXPECT_EQ(*item, taken++);
        if (taken > 2 * kCapacity) lead = std::max(lead, sent.load() - taken);
    }
    EXPECT_TRUE(t->join().has_value());
    EXPECT_EQ(taken, kItems);
    EXPECT_LE(lead, kCapacity);
}

TEST(Channel, ASenderIsNotLeftWaitingWhenTheReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>(1);
    EXPECT_FALSE(tx.send("first").has_value());
    auto t = Thread::spawn([tx = std::move(tx)]() mutable {
        // The channel is full: this waits until the receiver goes, then gets its item back.
        EXPECT_EQ(tx.send("second"), "second");
    });
    ASSERT_TRUE(t.has_value());
    rx.close();
    EXPECT_TRUE(t->join().has_value());
    EXPECT_EQ(rx.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace folvane::base
