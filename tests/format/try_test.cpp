/*
 * Checks the macros that return early from a function when a step fails. Small helper functions
 * succeed or fail according to their argument, `sum` and `mapped` chain them through the macros,
 * and a counter raised after each step shows where the chain stopped. The tests compare both the
 * counter and the value or error that came out.
 */
#include "format/try.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <string>

namespace {

struct Failure {
    std::string text;
};

std::expected<int, int> step(int value) {
    if (value < 0) return std::unexpected(value);
    return value;
}

// The result can only be moved, so the macro has to move it out of the `expected`.
std::expected<std::unique_ptr<int>, int> owned(int value) {
    if (value < 0) return std::unexpected(value);
    return std::make_unique<int>(value);
}

std::expected<void, Failure> large(int value) {
    if (value <= 10) return std::unexpected(Failure{"small"});
    return {};
}

Failure failure_of(int code) {
    return Failure{"code " + std::to_string(code)};
}

// Each form stops at the first failing step, so the count says how far the function went.
std::expected<int, int> sum(int a, int b, int& steps) {
    FOLVANE_TRY_ASSIGN(const int x, step(a));
    ++steps;
    FOLVANE_TRY_ASSIGN(auto y, owned(b));
    ++steps;
    return x + *y;
}

std::expected<void, Failure> mapped(int a, int b, int& steps) {
    FOLVANE_TRY_MAP(step(a), failure_of);
    ++steps;
    int total = 0;
    // This form stores into a variable that already exists, where the ones in `sum` declare a new
    // one.
    FOLVANE_TRY_ASSIGN_MAP(total, step(b),
                           [](int code) { return Failure{"second " + std::to_string(code)}; });
    ++steps;
    FOLVANE_TRY(large(total));
    ++steps;
    return {};
}

TEST(Try, EachFormPassesTheFirstFailureUpAndStops) {
    struct Case {
        int a, b;
        int steps;
        std::expected<int, int> result;
    };
    const Case cases[] = {
        {2, 3, 2, 5},
        {-4, 3, 0, std::unexpected(-4)},
        {2, -7, 1, std::unexpected(-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        int steps = 0;
        EXPECT_EQ(sum(c.a, c.b, steps), c.result);
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(Try, MappingFormsConvertTheError) {
    struct Case {
        int a, b;
        int steps;
        const char* failure;  // nullptr: success
    };
    // In the last row both steps succeed, but 2 is not above 10, so `large` fails after two
    // counted steps and its error passes through unmapped.
    const Case cases[] = {
        {1, 20, 3, nullptr},
        {-3, 20, 0, "code -3"},
        {1, -9, 1, "second -9"},
        {1, 2, 2, "small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        int steps = 0;
        const auto r = mapped(c.a, c.b, steps);
        EXPECT_EQ(steps, c.steps);
        ASSERT_EQ(r.has_value(), c.failure == nullptr);
        // `error()` may only be read when there is no value.
        if (c.failure) {
            EXPECT_EQ(r.error().text, c.failure);
        }
    }
}

}  // namespace
