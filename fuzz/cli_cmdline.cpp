// The command-line splitter: any text splits without a fault, and splitting is stable in that
// every argument it gives, quoted back, splits to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/cmdline.hpp"

namespace {

// Quotes an argument so that the Windows rules read it back unchanged.
std::string quote(std::string_view arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto args = folvane::cli::split_command_line(line);
    std::string again = "prog";
    for (const std::string& a : args) {
        again += ' ';
        again += quote(a);
    }
    if (folvane::cli::split_command_line(again) != args) std::abort();
    for (const std::string& a : args) (void)folvane::cli::args_utf8(a);
    return 0;
}
