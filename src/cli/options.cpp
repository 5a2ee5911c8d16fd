#include "cli/options.hpp"

#include <fmt/format.h>

#include <array>

#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace folvane::cli {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return ascii_lower(a) == ascii_lower(b);
}

// The options that take the next argument as their value; "info" as the first word too.
constexpr std::array<std::string_view, 15> kValueOptions = {
    "-o",         "-t",       "-f",        "-c",           "--output",
    "--title",    "--format", "--charset", "--depth",      "--exclude",
    "--external", "--engine", "--report",  "--screenshot", "--diagnostics",
};

bool takes_value(std::string_view arg) {
    for (std::string_view o : kValueOptions) {
        if (o == arg) return true;
    }
    return false;
}

// Decimal digits with an optional "+", 0 to 4294967295; nothing else.
std::optional<uint32_t> whole_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::expected<Parsed, std::string> parse_args(std::span<const std::string> args) {
    Parsed parsed;
    Options& o = parsed.options;
    size_t i = 0;
    if (!args.empty()) {
        if (args[0] == "crawl") {
            o.crawl = true;
            i = 1;
        } else if (args[0] == "info") {
            if (args.size() < 2) return std::unexpected(std::string("info needs a value"));
            if (args[1] == "-h" || args[1] == "--help") {
                parsed.shown = Shown::Help;
                return parsed;
            }
            o.info_path = args[1];
            i = 2;
        }
    }
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string_view value;
        if (takes_value(arg)) {
            if (arg == "--engine") o.engine_given = true;
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", arg));
            value = args[++i];
        }
        if (arg == "-o" || arg == "--output") {
            if (value.empty()) return std::unexpected(fmt::format("{} needs a value", arg));  // names no file
            o.output = std::string(value);
        } else if (arg == "-t" || arg == "--title") {
            o.title = std::string(value);
        } else if (arg == "-f" || arg == "--format") {
            const std::string v = ascii_lower(value);
            if (v == "dizev" || v == "sdoc") {
                o.format_doc = false;
            } else if (v == "doc" || v == "text" || v == "palmdoc") {
                o.format_doc = true;
            } else {
                return std::unexpected(fmt::format("unknown format '{}' (use dizev or doc)", v));
            }
        } else if (arg == "-c" || arg == "--charset") {
            const std::string v = ascii_lower(value);
            if (v == "auto") {
                o.charset.reset();
            } else if (v == "latin1" || v == "latin-1" || v == "iso-8859-1") {
                o.charset = DocCharset::Latin1;
            } else if (v == "cp1252" || v == "1252" || v == "windows-1252") {
                o.charset = DocCharset::Windows1252;
            } else if (v == "utf8" || v == "utf-8") {
                o.charset = DocCharset::Utf8;
            } else {
                return std::unexpected(
                    fmt::format("unknown charset '{}' (use auto, latin1, cp1252 or utf8)", v));
            }
        } else if (arg == "--depth") {
            const auto depth = whole_number(value);
            if (!depth) return std::unexpected(std::string("--depth needs a whole number"));
            o.depth = *depth;
        } else if (arg == "--exclude") {
            o.exclude_patterns.emplace_back(value);
        } else if (arg == "--external") {
            const size_t eq = value.find('=');
            if (eq == std::string_view::npos)
                return std::unexpected(std::string("--external needs prefix=document"));
            o.externals.push_back({std::string(value.substr(0, eq)), std::string(value.substr(eq + 1))});
        } else if (arg == "--engine") {
            const std::string v = ascii_lower(value);
            if (v == "css") {
                o.engine_css = true;
            } else if (v == "legacy") {
                o.engine_css = false;
            } else {
                return std::unexpected(fmt::format("unknown engine '{}' (use legacy or css)", v));
            }
        } else if (arg == "--diagnostics") {
            const auto k = keyword_eq(value);
            if (!k)
                return std::unexpected(
                    fmt::format("unknown diagnostics format '{}' (use text or json)", value));
            o.diagnostics_json = *k == Keyword::Json;
        } else if (arg == "--report") {
            if (!ascii_iequal(value, "json"))
                return std::unexpected(fmt::format("unknown report format '{}' (use json)", value));
        } else if (arg == "--screenshot") {
            o.screenshot = std::string(value);
        } else if (arg == "--show-urls") {
            o.show_urls = true;
        } else if (arg == "--follow") {
            o.follow = true;
        } else if (arg == "--export") {
            o.export_names = true;
        } else if (arg == "--force") {
            o.force = true;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--no-group") {
            // read by the pre-scan of main
        } else if (arg == "-h" || arg == "--help") {
            parsed.shown = Shown::Help;
            return parsed;
        } else if (arg == "-V" || arg == "--version") {
            parsed.shown = Shown::Version;
            return parsed;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            return std::unexpected(fmt::format("unknown option '{}'", arg));
        } else {
            o.inputs.push_back(arg);
        }
    }
    return parsed;
}

std::vector<std::pair<std::string_view, std::optional<std::string_view>>> option_values(
    std::span<const std::string> args) {
    std::vector<std::pair<std::string_view, std::optional<std::string_view>>> pairs;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool valued = takes_value(args[i]) || (i == 0 && args[i] == "info");
        if (valued && i + 1 < args.size()) {
            pairs.emplace_back(args[i], args[i + 1]);
            ++i;
        } else {
            pairs.emplace_back(args[i], std::nullopt);
        }
    }
    return pairs;
}

bool diagnostics_json(std::span<const std::string> args) {
    const auto pairs = option_values(args);
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (it->first == "--diagnostics" && it->second) return keyword_eq(*it->second) == Keyword::Json;
    }
    return false;
}

bool grouping_off(std::span<const std::string> args) {
    for (const auto& [option, value] : option_values(args)) {
        if (option == "--no-group") return true;
    }
    return false;
}

bool report_json(std::span<const std::string> args) {
    for (const auto& [option, value] : option_values(args)) {
        if (option == "--report" && value && ascii_iequal(*value, "json")) return true;
    }
    return false;
}

std::optional<Keyword> keyword_eq(std::string_view value) {
    if (ascii_iequal(value, "text")) return Keyword::Text;
    if (ascii_iequal(value, "json")) return Keyword::Json;
    return std::nullopt;
}

std::vector<std::string_view> unported_options(const Options& options) {
    std::vector<std::string_view> names;
    if (options.format_doc) names.emplace_back("--format doc");
    if (options.charset) names.emplace_back("--charset");
    if (options.show_urls) names.emplace_back("--show-urls");
    return names;
}

bool is_ixl_path(std::string_view path) {
    const auto ext = base::paths::extension(path);
    return ext && ascii_iequal(*ext, "ixl");
}

std::string default_output_path(const Options& options, std::string_view extension) {
    if (options.inputs.empty()) return {};
    return base::paths::with_extension(options.inputs.front(), extension);
}

std::string default_title(const Options& options) {
    if (options.inputs.empty()) return {};
    return base::utf8::decode_lossy(base::paths::file_stem(options.inputs.front()));
}

}  // namespace folvane::cli
