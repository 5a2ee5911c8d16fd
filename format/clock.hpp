// The dates that the program writes: the document date of record 0 (the run's date when it has
// one, else the local clock) and the Palm seconds of a database header written with clock dates
// (the system clock in UTC).
//
// The run's date comes from SOURCE_DATE_EPOCH, which only the command line reads, once, and
// passes down. The conversions are pure functions; only document_date() without a run's date and
// palm_seconds_now() read the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace folvane_format::clock {

struct DocumentDate {
    uint16_t year = 1970;
    uint8_t month = 1;
    uint8_t day = 1;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    bool operator==(const DocumentDate&) const = default;
};

// A SOURCE_DATE_EPOCH value: valid UTF-8, Unicode white space trimmed at both ends, then an
// optional "+" and one or more ASCII digits that fit 64 bits unsigned. Anything else: nothing.
std::optional<uint64_t> parse_epoch(std::string_view value);

// The UTC date of seconds since 1970-01-01 (proleptic Gregorian, days of 86400 seconds); a year
// past 65535 gives 65535-12-31 23:59:59.
DocumentDate date_of_epoch(uint64_t seconds);

// The date written into what the program produces: the run's date (seconds since 1970) when it
// has one, else the local date and time of the system clock. Never fails.
DocumentDate document_date(std::optional<uint64_t> run_date);

// Seconds since 1904-01-01 00:00:00 UTC as a Palm database header holds them: a time before
// 1970 gives 2082844800, a time past what 32 bits hold gives 0xFFFFFFFF.
uint32_t palm_seconds(std::chrono::system_clock::time_point t);
uint32_t palm_seconds_of_epoch(uint64_t seconds_since_1970);
uint32_t palm_seconds_now();

}  // namespace folvane_format::clock
