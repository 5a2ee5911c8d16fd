// Link patterns: compile and match. The first byte gives the flags ("O" bit 1, "C" bit 2); the
// pattern runs to the first 0xFF byte, the link text follows it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/pcre.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane::css;
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = rest.find('\xFF');
    const std::string_view pattern = rest.substr(0, cut);
    const std::string_view subject =
        cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    pcre::CompileCache cache;
    (void)pcre::match_pattern(cache, pattern, data[0] & 3U, subject);
    (void)pcre::match_pattern(cache, pattern, data[0] & 3U, subject);  // from the cache
    return 0;
}
