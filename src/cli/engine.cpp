/*
 * Builds the input of a css conversion from the command line's options, and words what follows
 * when that engine refuses the document. A CssFailure becomes either failure_message, which ends
 * the run, or legacy_chosen_warning, given only where legacy_chosen holds. Both place a refusal
 * through add_place and put the failure's own keep_css advice first. fallback_keys gives the
 * report's values for the same choice.
 */
#include "cli/engine.hpp"

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/paths.hpp"

namespace folvane::cli {
namespace {

constexpr std::string_view kLegacyChosenFix =
    "pass --engine legacy to keep this engine without this warning, or --engine css to make it an error";
constexpr std::string_view kLegacyConverts =
    "the legacy engine converts this document: convert it with --engine legacy, or without --engine "
    "(warning P0003)";

}  // namespace

RunOptions run_options_of(const Options& options) {
    RunOptions run;
    // A page given by a relative path is taken from the current folder: its document, and the
    // addresses of the links it resolves, are those of its absolute path.
    for (const std::string& input : options.inputs) run.sources.push_back(base::paths::absolute_path(input));
    run.title = options.title.value_or(default_title(options));
    run.exclude_patterns = exclude_patterns(options.exclude_patterns);
    // An explicit --depth wins, even 0 beside --follow; without one, --follow means a depth of 99
    // and its absence 0.
    run.max_depth = options.depth.value_or(options.follow ? 99u : 0u);
    run.command_line_external = !options.externals.empty();
    run.export_names = options.export_names;
    run.content_sniffing = true;
    return run;
}

bool prefixed_pattern(std::string_view value) {
    // The first colon at index 2 also proves that value[0] and value[1] exist. One colon is
    // enough: "re:x" passes, while "a:b" (index 1) and a value without a colon do not.
    if (value.find(':') != 2) return false;
    const char kind[2] = {base::ascii::lower(value[0]), base::ascii::lower(value[1])};
    return (kind[0] == 'w' && kind[1] == 'c') || (kind[0] == 'r' && kind[1] == 'e');
}

std::vector<std::string> exclude_patterns(std::span<const std::string> values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    // "*.htm" becomes "WC::*.htm"; order and duplicates are kept.
    for (const std::string& value : values) out.push_back(prefixed_pattern(value) ? value : "WC::" + value);
    return out;
}

void add_place(diag::Message& message, std::span<const FailureItem> where) {
    for (const FailureItem& item : where) {
        if (item.label == diag::Label("file")) {
            message.file(item.value, item.position);
        } else {
            message.item(item.label, item.value);
        }
    }
}

diag::Message failure_message(const CssFailure& failure) {
    diag::Message m = failure.message;
    // Without a refusal, where and keep_css are left unused and the message goes out as it came.
    if (!failure.refusal) return m;
    add_place(m, failure.where);
    return std::move(m.fix(failure.keep_css ? *failure.keep_css : std::string(kLegacyConverts)));
}

bool legacy_chosen(const CssFailure& failure, bool engine_given) {
    return !engine_given && failure.refusal.has_value();
}

std::optional<diag::Message> legacy_chosen_warning(const CssFailure& failure, bool engine_given) {
    // Past this test failure.refusal holds a value, which the dereference for the reason below
    // needs.
    if (!legacy_chosen(failure, engine_given)) return std::nullopt;
    diag::Message m =
        diag::Message::of("P0003", "legacy engine chosen: the css engine does not port this document");
    // No --engine was given: the reason is the refusal, not what --engine css would say of it.
    m.item("reason", failure.refusal->reason());
    add_place(m, failure.where);
    m.item("output", "not identical to zAdozA's");
    return std::move(m.fix(failure.keep_css ? fmt::format("{}, or {}", *failure.keep_css, kLegacyChosenFix)
                                            : std::string(kLegacyChosenFix)));
}

std::optional<diag::Message> text_page_refusal(const std::optional<diag::CssRefusal>& refusal,
                                               bool has_text_page) {
    if (!refusal || !has_text_page) return std::nullopt;
    return std::move(diag::Message::of("P0006", std::string(kTextPageMessage))
                         .item("reason", refusal->reason())
                         .fix(std::string(kTextPageFix)));
}

FallbackKeys fallback_keys(const Options& options, const std::optional<diag::CssRefusal>& refusal) {
    // A refusal decides first, whether or not an engine was given. Without one, the reason is the
    // unported names, and the refusal key stays empty.
    if (refusal) return {"the css engine does not port this document", refusal->reason()};
    const std::string names = unported_names(options);
    if (options.engine_given || names.empty()) return {};
    return {names + " is not ported to the css engine", std::nullopt};
}

}  // namespace folvane::cli
