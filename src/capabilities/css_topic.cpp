/*
 * Builds the css record by writing tiny style sheets, passing them to the lint judge and turning
 * the first finding, or its absence, into a row. The property rows come first because later probes
 * borrow from them: units look up which properties took them, and colours need a property that
 * accepts one. Likewise the media are tried before the at-rules, so that the @media probe can use
 * a medium known to pass. An answer thus holds for the sheet tried, not for each possible use of
 * the name.
 */
#include "capabilities/css_topic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "css/colours.hpp"
#include "css/lex.hpp"
#include "css/streams.hpp"
#include "css/tables.hpp"
#include "diag/codes.hpp"
#include "lint/css_checks.hpp"

namespace folvane::capabilities::css {

namespace {

namespace props = folvane::css::props;
namespace lex = folvane::css::lex;
using folvane::css::values::COLOURS;

constexpr std::string_view kAccepted = "accepted";
constexpr std::string_view kRefused = "refused";

// The value is pasted unescaped into a one-rule sheet, for example p{color:1%}, and any finding at
// all counts as a refusal.
bool accepted(std::string_view property, std::string_view value) {
    return !judge_sheet(fmt::format("p{{{}:{}}}", property, value), false);
}

// An empty verdict means accepted and leaves code and message unset; callers fill in whatever else
// their kind of row carries, such as the rgb of a colour.
NameRow row_of(std::string_view name, std::optional<uint32_t> id, const std::optional<Verdict>& v) {
    NameRow row{std::string(name), id,          std::nullopt, std::string(v ? kRefused : kAccepted),
                std::nullopt,      std::nullopt};
    if (v) {
        row.code = v->code;
        row.message = v->message;
    }
    return row;
}

// A name no table of the engine holds: "aliceblue" and as many "z" as it takes.
std::string unknown_identifier() {
    // A property that accepts this name must take any identifier, since the name is neither a
    // keyword nor a colour. That conclusion fails if the name ever matches a table entry, hence
    // the loop.
    std::string name = std::string(COLOURS.front().name) + "z";
    auto known = [](std::string_view n) {
        return std::ranges::find(props::KEYWORDS, n) != props::KEYWORDS.end() ||
               std::ranges::any_of(COLOURS, [&](const auto& c) { return c.name == n; });
    };
    while (known(name)) name += 'z';
    return name;
}

std::vector<PropertyEntry> property_rows() {
    const std::string identifier = unknown_identifier();
    std::vector<PropertyEntry> rows;
    for (size_t k = 0; k < props::PROPERTIES.size(); ++k) {
        const std::string_view name = props::PROPERTIES[k].name;
        PropertyEntry e;
        e.name = std::string(name);
        // Ids count from 1, so the property at index 0 has id 1; the same id is cast to look up
        // its parser address, where 0 means the property has no analyser.
        e.id = static_cast<uint32_t>(k + 1);
        const uint32_t address = props::parser_address(static_cast<folvane::css::Property>(e.id));
        e.status = address != 0 ? "analysed" : "ignored";
        if (address != 0) e.analyser = props::address_text(address, base::ascii::HexCase::Upper);
        Accepts& a = e.accepts;
        a.any_identifier = accepted(name, identifier);
        // When a made-up name passes, every keyword passing would say nothing, so the keyword list
        // stays empty and any_identifier stands for it.
        if (!a.any_identifier) {
            for (std::string_view keyword : props::KEYWORDS)
                if (accepted(name, keyword)) a.keywords.emplace_back(keyword);
        }
        for (const lex::UnitEntry& u : lex::UNITS)
            if (accepted(name, fmt::format("1{}", u.name))) a.units.emplace_back(u.name);
        a.percentage = accepted(name, "1%");
        a.number = accepted(name, "1");
        // Either notation is enough: a colour name or a hexadecimal value.
        a.color = accepted(name, COLOURS.front().name) || accepted(name, "#0f0");
        a.string = accepted(name, "\"s\"");
        a.url = accepted(name, "url(x)");
        rows.push_back(std::move(e));
    }
    return rows;
}

// A pair of probes for one place a sheet can come from: clean should draw no finding and faulty
// should draw one, which shows that the judge really reads that source.
struct Source {
    std::string_view name;
    std::string_view clean;
    std::string_view faulty;
    bool declarations;
};
constexpr std::array<Source, 3> kSources{{
    {"style element", "p{}", "p{capabilities:1}", false},
    {"style attribute", "", "capabilities:1", true},
    {"linked sheet", "p{}", "p{capabilities:1}", false},
}};

struct SelectorForm {
    std::string_view name;
    std::string_view form;
};
constexpr std::array<SelectorForm, 11> kSelectorForms{{
    {"type", "p"},
    {"universal", "*"},
    {"class", ".c"},
    {"id", "#i"},
    {"descendant", "p p"},
    {"child", "p > p"},
    {"adjacent", "p + p"},
    {"attribute", "[a]"},
    {"attribute value", "[a=v]"},
    {"attribute word", "[a~=v]"},
    {"attribute prefix", "[a|=v]"},
}};

// The body of each at-rule's probe sheet; the medium of @media is filled in.
std::string at_rule_body(std::string_view rule, const std::optional<std::string>& medium) {
    // These two rules end in a semicolon and the others take a block. Without an accepted medium,
    // @media is tried with a bare block.
    if (rule == "charset") return "\"utf-8\";";
    if (rule == "import") return "url(x);";
    if (rule == "media") return medium ? *medium + "{}" : std::string("{}");
    return "{}";
}

}  // namespace

std::optional<Verdict> judge_sheet(std::string_view sheet, bool declarations) {
    const auto findings = lint::css::judge_css(sheet, declarations);
    if (findings.empty()) return std::nullopt;
    return Verdict{std::string(findings.front().code), findings.front().message};
}

std::optional<Verdict> verdict(std::span<const std::string> forms, bool declarations) {
    // With no forms at all the result stays empty, which callers read as accepted.
    std::optional<Verdict> last;
    for (const std::string& form : forms) {
        last = judge_sheet(form, declarations);
        // For p:x{} and then p:x(v){}, a parser error on the first leads to the second, while any
        // other finding on the first ends the search there.
        if (!last || !diag::codes::unread_form(last->code)) return last;
    }
    return last;
}

CssForm css_topic() {
    CssForm form;
    form.properties = property_rows();

    std::optional<std::string> first_medium;
    for (const lex::CodedName& m : lex::MEDIA) {
        const auto v = judge_sheet(fmt::format("@media {}{{}}", m.name), false);
        // The first medium that passes is kept for the @media probe below, so that a refusal there
        // concerns the rule and not its medium.
        if (!v && !first_medium) first_medium = std::string(m.name);
        form.media.push_back(row_of(m.name, m.code, v));
    }

    const auto analysed =
        std::ranges::find_if(form.properties, [](const PropertyEntry& p) { return p.analyser.has_value(); });
    // This property carries the probes of units no property took; the fixed name is used only if
    // no property has an analyser.
    const std::string first_analysed =
        analysed != form.properties.end() ? analysed->name : std::string("azimuth");

    for (const lex::UnitEntry& u : lex::UNITS) {
        // One property taking the unit is enough to accept it. Otherwise the unit is judged again
        // on the first analysed property, since the property rows keep no code or message to
        // report.
        const bool kept = std::ranges::any_of(form.properties, [&](const PropertyEntry& p) {
            return std::ranges::find(p.accepts.units, u.name) != p.accepts.units.end();
        });
        const auto v =
            kept ? std::nullopt : judge_sheet(fmt::format("p{{{}:1{}}}", first_analysed, u.name), false);
        form.units.push_back(row_of(u.name, u.unit, v));
    }

    const auto coloured =
        std::ranges::find_if(form.properties, [](const PropertyEntry& p) { return p.accepts.color; });
    // Without a property that accepts colours, the probes fall back to the first analysed one, and
    // the rows then show its refusals.
    const std::string colour_property = coloured != form.properties.end() ? coloured->name : first_analysed;
    for (size_t k = 0; k < COLOURS.size(); ++k) {
        const auto& c = COLOURS[k];
        NameRow row = row_of(c.name, static_cast<uint32_t>(k + 1),
                             judge_sheet(fmt::format("p{{{}:{}}}", colour_property, c.name), false));
        row.rgb = std::array<uint8_t, 3>{c.red, c.green, c.blue};
        form.colours.push_back(std::move(row));
    }

    for (const lex::CodedName& a : lex::AT_KEYWORDS) {
        const auto v = judge_sheet(fmt::format("@{} {}", a.name, at_rule_body(a.name, first_medium)), false);
        form.at_rules.push_back(row_of(fmt::format("@{}", a.name), a.code, v));
    }

    for (const lex::CodedName& s : lex::PSEUDOS) {
        // A pseudo-class may need an argument, so the bare form is tried first and the form with
        // one second.
        const std::vector<std::string> forms{fmt::format("p:{}{{}}", s.name),
                                             fmt::format("p:{}(v){{}}", s.name)};
        form.pseudo.push_back(row_of(s.name, s.code, verdict(forms, false)));
    }

    for (const SelectorForm& s : kSelectorForms) {
        const auto v = judge_sheet(fmt::format("{}{{}}", s.form), false);
        NameRow row = row_of(s.name, std::nullopt, v);
        form.selectors.push_back({row.name, std::string(s.form), row.status, row.code, row.message});
    }

    for (const Source& s : kSources) {
        // A finding on the clean sheet is reported as the refusal. If the clean sheet passes, the
        // faulty one must draw a finding for the source to count as accepted; silence on both is
        // recorded as refused, because a source nobody reads would otherwise look accepted.
        if (auto v = judge_sheet(s.clean, s.declarations)) {
            form.sources.push_back(row_of(s.name, std::nullopt, v));
        } else if (judge_sheet(s.faulty, s.declarations)) {
            form.sources.push_back(row_of(s.name, std::nullopt, std::nullopt));
        } else {
            NameRow row = row_of(s.name, std::nullopt, std::nullopt);
            row.status = kRefused;
            row.message = fmt::format("the judge reads nothing in '{}'", s.faulty);
            form.sources.push_back(std::move(row));
        }
    }
    return form;
}

}  // namespace folvane::capabilities::css
