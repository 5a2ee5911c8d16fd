/*
 * Turns a date string or a clock reading into the calendar fields and 32-bit Palm seconds that
 * output carries. Epoch text becomes a count of seconds, that count becomes a UTC civil date by
 * integer arithmetic, and the local clock stands in when no count was given. The Palm conversions
 * shift the epoch and saturate at both ends instead of wrapping. No state is kept between calls.
 */
#include "format/clock.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "format/ascii.hpp"
#include "format/utf8.hpp"

namespace folvane_format::clock {
std::optional<uint64_t> parse_epoch(std::string_view value) {
    // Split into characters, refusing text that is not valid UTF-8.
    struct Char {
        size_t at;
        size_t length;
        char32_t c;
    };
    std::vector<Char> chars;
    for (size_t at = 0; at < value.size();) {
        size_t n = 0;
        // Ill-formed UTF-8 is refused; a real U+FFFD would be refused below anyway.
        const char32_t c = utf8::next(value, at, n);
        if (c == utf8::REPLACEMENT) return std::nullopt;
        chars.push_back({at, n, c});
        at += n;
    }
    size_t first = 0;
    size_t last = chars.size();
    while (first < last && utf8::is_white_space(chars[first].c)) ++first;
    while (last > first && utf8::is_white_space(chars[last - 1].c)) --last;
    // Empty or all-blank text stops here, so the index last - 1 below is valid.
    if (first == last) return std::nullopt;
    std::string_view digits =
        value.substr(chars[first].at, chars[last - 1].at + chars[last - 1].length - chars[first].at);
    // Just one sign is dropped: "++5" fails at the digit test, and "+" alone leaves no digits.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t seconds = 0;
    for (char ch : digits) {
        if (!ascii::is_digit(ch)) return std::nullopt;
        const auto d = static_cast<uint64_t>(ch - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a next digit 5 gives exactly UINT64_MAX and passes,
        // while 6 is refused.
        if (seconds > (UINT64_MAX - d) / 10) return std::nullopt;
        seconds = seconds * 10 + d;
    }
    return seconds;
}

DocumentDate date_of_epoch(uint64_t seconds) {
    const uint64_t days = seconds / 86400;
    const uint64_t time_of_day = seconds % 86400;
    // Civil date from a day count (days from 0000-03-01 in eras of 400 years).
    const uint64_t z = days + 719468;
    // Years begin in March here, so a leap day is the last day of its year. For second 0, z is
    // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10: day 1, month 1, and January moves the
    // year on to 1970.
    const uint64_t era = z / 146097;
    const uint64_t doe = z % 146097;
    const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - (doe == 146096 ? 1 : 0)) / 365;
    const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint64_t mp = (5 * doy + 2) / 153;
    const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    const uint64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
    // Must precede the narrowing to 16 bits, which would wrap a later year.
    if (year > 65535) return {65535, 12, 31, 23, 59, 59};
    return {static_cast<uint16_t>(year),
            static_cast<uint8_t>(month),
            static_cast<uint8_t>(day),
            static_cast<uint8_t>(time_of_day / 3600),
            static_cast<uint8_t>(time_of_day / 60 % 60),
            static_cast<uint8_t>(time_of_day % 60)};
}

DocumentDate document_date(std::optional<uint64_t> run_date) {
    if (run_date) return date_of_epoch(*run_date);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0; a leap second, 60, is written as 59.
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday),         static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min),          static_cast<uint8_t>(std::min(local.tm_sec, 59))};
}

uint32_t palm_seconds_of_epoch(uint64_t seconds_since_1970) {
    constexpr uint64_t PALM_EPOCH_OFFSET = 2082844800;  // 1904-01-01 to 1970-01-01
    // Saturates from 2212122495 on; at that value the sum would be UINT32_MAX anyway.
    if (seconds_since_1970 < UINT32_MAX - PALM_EPOCH_OFFSET)
        return static_cast<uint32_t>(seconds_since_1970 + PALM_EPOCH_OFFSET);
    return UINT32_MAX;
}

uint32_t palm_seconds(std::chrono::system_clock::time_point t) {
    // A negative count cast to unsigned would become huge and saturate at the top instead of
    // giving the 1970 value.
    if (t.time_since_epoch().count() < 0) return palm_seconds_of_epoch(0);
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return palm_seconds_of_epoch(static_cast<uint64_t>(since));
}

uint32_t palm_seconds_now() {
    return palm_seconds(std::chrono::system_clock::now());
}

}  // namespace folvane_format::clock
