// The option parser and its pre-scan over any argument list (arguments separated by NUL bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "diag/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    (void)folvane::cli::diagnostics_json(args);
    (void)folvane::cli::grouping_off(args);
    (void)folvane::cli::report_json(args);
    const auto parsed = folvane::cli::parse_args(args);
    if (parsed) {
        (void)folvane::cli::default_output_path(parsed->options, "pdb");
        (void)folvane::cli::default_title(parsed->options);
        (void)folvane::cli::unported_options(parsed->options);
    } else {
        // Every failure is shown in both forms.
        (void)folvane::diag::text_block(parsed.error());
        (void)folvane::diag::diagnostic_of(parsed.error());
    }
    return 0;
}
