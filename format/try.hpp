// Propagation of `std::expected` failures, the one way a failure is passed up:
//   FOLVANE_TRY(step(...));                        returns the step's error, converted to the
//                                                  calling function's error type; the value, if
//                                                  any, is dropped
//   FOLVANE_TRY_MAP(step(...), convert);           returns `convert(error)` instead
//   FOLVANE_TRY_ASSIGN(auto x, step(...));         binds the step's value to `x` (a declaration or
//                                                  any assignable place), or returns the error
//   FOLVANE_TRY_ASSIGN_MAP(auto x, step(...), convert);   both
// `convert` is anything callable with the error (a function, a constructor, a lambda). The
// assigning forms are statements: they hold the step's result in a hidden variable named after
// the line, so use at most one per line.
#pragma once

#include <expected>
#include <utility>

#define FOLVANE_TRY(expression)                                             \
    do {                                                                    \
        if (auto folvane_try_result_ = (expression); !folvane_try_result_)  \
            return std::unexpected(std::move(folvane_try_result_).error()); \
    } while (false)

#define FOLVANE_TRY_MAP(expression, ...)                                                 \
    do {                                                                                 \
        if (auto folvane_try_result_ = (expression); !folvane_try_result_)               \
            return std::unexpected(__VA_ARGS__(std::move(folvane_try_result_).error())); \
    } while (false)

#define FOLVANE_TRY_ASSIGN(declaration, expression) \
    FOLVANE_TRY_ASSIGN_WITH_(FOLVANE_TRY_NAME_(__LINE__), declaration, expression, )

#define FOLVANE_TRY_ASSIGN_MAP(declaration, expression, ...) \
    FOLVANE_TRY_ASSIGN_WITH_(FOLVANE_TRY_NAME_(__LINE__), declaration, expression, __VA_ARGS__)

#define FOLVANE_TRY_JOIN_(a, b) a##b
#define FOLVANE_TRY_NAME_(line) FOLVANE_TRY_JOIN_(folvane_try_result_, line)

#define FOLVANE_TRY_ASSIGN_WITH_(result, declaration, expression, ...)           \
    auto result = (expression);                                                  \
    if (!result) return std::unexpected(__VA_ARGS__(std::move(result).error())); \
    declaration = *std::move(result)
