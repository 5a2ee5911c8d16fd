#include "cli/options.hpp"

#include <fmt/format.h>

#include <array>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "cli/command_message.hpp"
#include "format/try.hpp"

namespace folvane::cli {
namespace {

// Decimal digits with an optional "+", 0 to 4294967295; nothing else.
std::optional<uint32_t> whole_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    for (const char c : s) {
        if (!base::ascii::is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

using Applied = std::expected<void, diag::Message>;

std::unexpected<diag::Message> needs_value(std::string_view option) {
    return std::unexpected(needs_a_value(option));
}

// A failure of the option's value: E0003, the words quoting the value.
std::unexpected<diag::Message> bad_value(std::string words) {
    return std::unexpected(diag::Message::of("E0003", std::move(words)));
}

// The first entry of `table` whose name is `name`, or null.
template <class Entry, size_t N>
const Entry* find_named(const std::array<Entry, N>& table, std::string_view name) {
    for (const Entry& e : table) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// A word of a keyword option (lower case) and the setting it chooses.
template <class T>
struct Word {
    std::string_view name;
    T value;
};

constexpr auto kFormatWords = std::to_array<Word<bool>>({
    {"dizev", false},
    {"sdoc", false},
    {"doc", true},
    {"text", true},
    {"palmdoc", true},
});

// Absent: chosen per document.
constexpr auto kCharsetWords = std::to_array<Word<std::optional<DocCharset>>>({
    {"auto", std::nullopt},
    {"latin1", DocCharset::Latin1},
    {"latin-1", DocCharset::Latin1},
    {"iso-8859-1", DocCharset::Latin1},
    {"cp1252", DocCharset::Windows1252},
    {"1252", DocCharset::Windows1252},
    {"windows-1252", DocCharset::Windows1252},
    {"utf8", DocCharset::Utf8},
    {"utf-8", DocCharset::Utf8},
});

constexpr auto kEngineWords = std::to_array<Word<bool>>({{"css", true}, {"legacy", false}});

// The keyword options: the value in any letter case names a setting; the failure quotes it
// lowered.
Applied set_format(std::string_view, std::string_view value, Options& o) {
    const std::string v = base::ascii::lowered(value);
    const auto* word = find_named(kFormatWords, v);
    if (!word) return bad_value(fmt::format("unknown format '{}' (use dizev or doc)", v));
    o.format_doc = word->value;
    return {};
}

Applied set_charset(std::string_view, std::string_view value, Options& o) {
    const std::string v = base::ascii::lowered(value);
    const auto* word = find_named(kCharsetWords, v);
    if (!word) return bad_value(fmt::format("unknown charset '{}' (use auto, latin1, cp1252 or utf8)", v));
    o.charset = word->value;
    return {};
}

Applied set_engine(std::string_view, std::string_view value, Options& o) {
    o.engine_given = true;
    const std::string v = base::ascii::lowered(value);
    const auto* word = find_named(kEngineWords, v);
    if (!word) return bad_value(fmt::format("unknown engine '{}' (use legacy or css)", v));
    o.engine_css = word->value;
    return {};
}

Applied set_diagnostics(std::string_view, std::string_view value, Options& o) {
    FOLVANE_TRY_ASSIGN(o.diagnostics_json, diagnostics_format(value));
    return {};
}

// The report's emitter takes it from the pre-scan of main; the run, for where its human lines go.
Applied check_report(std::string_view, std::string_view value, Options& o) {
    if (!base::ascii::iequal(value, "json"))
        return bad_value(fmt::format("unknown report format '{}' (use json)", value));
    o.report_json = true;
    return {};
}

// The options whose value is a text kept as given.
Applied set_output(std::string_view option, std::string_view value, Options& o) {
    if (value.empty()) return needs_value(option);  // names no file
    o.output = std::string(value);
    return {};
}

Applied set_title(std::string_view, std::string_view value, Options& o) {
    o.title = std::string(value);
    return {};
}

Applied set_screenshot(std::string_view, std::string_view value, Options& o) {
    o.screenshot = std::string(value);
    return {};
}

Applied add_exclude(std::string_view, std::string_view value, Options& o) {
    o.exclude_patterns.emplace_back(value);
    return {};
}

// The options whose value has a form of its own.
Applied set_depth(std::string_view, std::string_view value, Options& o) {
    const auto depth = whole_number(value);
    if (!depth) return bad_value("--depth needs a whole number");
    o.depth = *depth;
    return {};
}

Applied add_external(std::string_view, std::string_view value, Options& o) {
    const size_t eq = value.find('=');
    if (eq == std::string_view::npos) return bad_value("--external needs prefix=document");
    o.externals.push_back({std::string(value.substr(0, eq)), std::string(value.substr(eq + 1))});
    return {};
}

// An option that takes the next argument as its value, whatever it looks like; "info" as the
// first word takes one too.
struct ValueOption {
    std::string_view name;
    Applied (*apply)(std::string_view option, std::string_view value, Options& o);
};

constexpr auto kValueOptions = std::to_array<ValueOption>({
    {"-o", set_output},
    {"-t", set_title},
    {"-f", set_format},
    {"-c", set_charset},
    {"--output", set_output},
    {"--title", set_title},
    {"--format", set_format},
    {"--charset", set_charset},
    {"--depth", set_depth},
    {"--exclude", add_exclude},
    {"--external", add_external},
    {"--engine", set_engine},
    {"--report", check_report},
    {"--screenshot", set_screenshot},
    {"--diagnostics", set_diagnostics},
});

bool takes_value(std::string_view arg) {
    return find_named(kValueOptions, arg) != nullptr;
}

// An option without value that sets a flag; no member: read by the pre-scan of main.
struct FlagOption {
    std::string_view name;
    bool Options::*member;
};

constexpr auto kFlagOptions = std::to_array<FlagOption>({
    {"--show-urls", &Options::show_urls},
    {"--follow", &Options::follow},
    {"--export", &Options::export_names},
    {"--force", &Options::force},
    {"-q", &Options::quiet},
    {"--quiet", &Options::quiet},
    {"--no-group", nullptr},
});

// An option that asks for a text in place of a run; the arguments after it are not read.
struct ShownOption {
    std::string_view name;
    Shown shown;
};

constexpr auto kShownOptions = std::to_array<ShownOption>({
    {"-h", Shown::Help},
    {"--help", Shown::Help},
    {"-V", Shown::Version},
    {"--version", Shown::Version},
});

bool is_info(std::span<const std::string> args) {
    return !args.empty() && args[0] == "info";
}

// The argument after the word info that is its document: any but an option of the command line,
// which info reads as the conversion does (--diagnostics json), its document following it.
bool names_info_document(std::span<const std::string> args) {
    if (!is_info(args) || args.size() < 2) return false;
    const std::string_view next = args[1];
    return !takes_value(next) && find_named(kFlagOptions, next) == nullptr &&
           find_named(kShownOptions, next) == nullptr;
}

// The leading word: "crawl", or "info" and the document that follows it. Answers the index of the
// first argument after them.
size_t read_leading_word(std::span<const std::string> args, Parsed& parsed) {
    if (args.empty()) return 0;
    if (args[0] == "crawl") {
        parsed.options.crawl = true;
        return 1;
    }
    if (!is_info(args)) return 0;
    if (!names_info_document(args)) return 1;
    parsed.options.info_path = args[1];
    return 2;
}

}  // namespace

std::expected<Parsed, diag::Message> parse_args(std::span<const std::string> args) {
    Parsed parsed;
    Options& o = parsed.options;
    const size_t first = read_leading_word(args, parsed);
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const ValueOption* option = find_named(kValueOptions, arg)) {
            if (i + 1 >= args.size()) return needs_value(arg);
            if (Applied applied = option->apply(arg, args[++i], o); !applied)
                return std::unexpected(std::move(applied.error()));
        } else if (const FlagOption* flag = find_named(kFlagOptions, arg)) {
            if (flag->member) o.*(flag->member) = true;
        } else if (const ShownOption* shown = find_named(kShownOptions, arg)) {
            parsed.shown = shown->shown;
            return parsed;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            return bad_value(fmt::format("unknown option '{}'", arg));
        } else {
            o.inputs.push_back(arg);
        }
    }
    if (is_info(args)) {
        // After its options, the first argument is info's document (a missing one is the value the
        // word info needs); it reads the one document it names: another would be left unread.
        if (!o.info_path && !o.inputs.empty()) {
            o.info_path = std::move(o.inputs.front());
            o.inputs.erase(o.inputs.begin());
        }
        // The value the word info needs is a document: the fix says so, as "value" alone does not.
        if (!o.info_path)
            return std::unexpected(needs_a_value("info").fix("name the document to describe: info book.pdb"));
        if (!o.inputs.empty()) return std::unexpected(second_argument("info", "document", o.inputs.front()));
    }
    return parsed;
}

diag::Message needs_a_value(std::string_view option) {
    return diag::Message::of("E0003", fmt::format("{} needs a value", option));
}

std::vector<std::pair<std::string_view, std::optional<std::string_view>>> option_values(
    std::span<const std::string> args) {
    std::vector<std::pair<std::string_view, std::optional<std::string_view>>> pairs;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool valued = takes_value(args[i]) || (i == 0 && names_info_document(args));
        if (valued && i + 1 < args.size()) {
            pairs.emplace_back(args[i], args[i + 1]);
            ++i;
        } else {
            pairs.emplace_back(args[i], std::nullopt);
        }
    }
    return pairs;
}

std::expected<bool, diag::Message> diagnostics_format(std::string_view value) {
    const auto k = keyword_eq(value);
    if (!k) return bad_value(fmt::format("unknown diagnostics format '{}' (use text or json)", value));
    return *k == Keyword::Json;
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
        if (option == "--report" && value && base::ascii::iequal(*value, "json")) return true;
    }
    return false;
}

std::optional<Keyword> keyword_eq(std::string_view value) {
    if (base::ascii::iequal(value, "text")) return Keyword::Text;
    if (base::ascii::iequal(value, "json")) return Keyword::Json;
    return std::nullopt;
}

std::vector<std::string_view> unported_options(const Options& options) {
    std::vector<std::string_view> names;
    if (options.format_doc) names.emplace_back("--format doc");
    if (options.charset) names.emplace_back("--charset");
    if (options.show_urls) names.emplace_back("--show-urls");
    return names;
}

std::string unported_names(const Options& options) {
    std::string out;
    for (const std::string_view name : unported_options(options)) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

bool is_ixl_path(std::string_view path) {
    const auto ext = base::paths::extension(path);
    return ext && base::ascii::iequal(*ext, "ixl");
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
