// The failures of the builder's page, name, link, block, map and text operations.
#pragma once

#include <cstdint>

namespace folvane::css_engine::builder {

// Why a page, name, link, block, map or text operation fails: the ported library's codes, which
// reach refusals as their numbers. A status word that is not an expected answer (a name key, an
// anchor) holds these same numbers.
enum class BuildError : int32_t {
    // The library's bare -1: no code of its own, so the caller refuses naming its own routine.
    NotEstablished = -1,
    // A link pattern outside the ported expression subset.
    PatternOutsideSubset = -2,
    PageNotListed = static_cast<int32_t>(0x85010001U),
    PageOpenedBefore = static_cast<int32_t>(0x85010002U),
    NoPageOpen = static_cast<int32_t>(0x85010004U),
    NoBlockOpen = static_cast<int32_t>(0x8501000FU),
    BadBlockRecord = static_cast<int32_t>(0x85010010U),
    NameKnown = static_cast<int32_t>(0x80140001U),
    TooLong = static_cast<int32_t>(0x80000000U),
};
// The failure that a negative status word stands for.
constexpr BuildError failure_of(int32_t status) {
    return static_cast<BuildError>(status);
}

}  // namespace folvane::css_engine::builder
