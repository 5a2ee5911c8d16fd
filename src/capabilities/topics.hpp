// The records of the `capabilities` command: what this build reads and writes, one topic at a
// time. Nothing in a record is written for the topic alone but the fixed texts below; the rest is
// copied from the program's own tables and texts, so the answer always matches the build.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::capabilities {

enum class TopicId : uint8_t { index = 0, html = 1, css = 2, ixl = 3, diagnostics = 4, cli = 5, all = 6 };

struct TopicRow {
    std::string_view name;
    std::string_view sentence;
};

// In number order; "all" asks for the topics 0 to 5 and has no record of its own.
inline constexpr std::array<TopicRow, 7> TOPICS = {{
    {"index", "this list, and the five steps from a site to a .pdb"},
    {"html", "the elements, attributes and entities of HTML 4.01 that zAdozA keeps"},
    {"css", "the CSS properties, at-rules, pseudo-classes and units the ported analyser reads"},
    {"ixl", "every field of an zAdozA list (.ixl), its values, its default and its effect"},
    {"diagnostics", "every code of docs/DIAGNOSTICS.md, with its fixed severity and its text"},
    {"cli", "the usage of each command, and the five steps from a site to a .pdb"},
    {"all", "every topic this build answers"},
}};

constexpr std::string_view topic_name(TopicId id) {
    return TOPICS[static_cast<size_t>(id)].name;
}

struct WorkflowStep {
    std::string_view command;
    uint8_t exit = 0;
    std::string_view expect;
};
extern const std::array<WorkflowStep, 5> WORKFLOW;

struct CheckExitCode {
    uint8_t code = 0;
    std::string_view meaning;
};
extern const std::array<CheckExitCode, 3> CHECK_EXIT_CODES;

extern const std::string_view HTML_NOTE;
extern const std::string_view CSS_NOTE;
extern const std::string_view IXL_NOTE;
// The page that both example lists of the ixl topic convert.
extern const std::string_view EXAMPLE_PAGE;

// The help texts that the cli topic shows, as the commands print them for --help.
struct HelpTexts {
    std::string_view main;
    std::string_view init;
    std::string_view dir;
};

struct IndexForm {
    std::vector<TopicId> topics;
};

struct UsageEntry {
    std::string_view command;
    std::string_view text;
};
struct CliForm {
    std::vector<UsageEntry> usage;
};

struct CodeEntry {
    std::string_view code;
    diag::Severity severity = diag::Severity::Error;
    std::string text;
};
struct DiagnosticsForm {
    std::vector<CodeEntry> codes;
};

struct AttributeEntry {
    std::string name;
    uint32_t code = 0;
    std::string dtd;
    bool deprecated = false;
    bool required = false;
    std::string zadoza;
};
struct ElementEntry {
    std::string name;
    bool html401 = false;
    std::optional<std::string> dtd;
    bool deprecated = false;
    bool empty = false;
    std::string end_tag;
    bool start_tag_optional = false;
    uint32_t tag_code = 0;
    std::string zadoza;
    std::optional<std::string> refusal;
    std::vector<AttributeEntry> attributes;
};
struct EntityEntry {
    std::string_view name;
    uint32_t code_point = 0;
    bool html401 = true;
};
struct EncodingEntry {
    std::string name;
    std::optional<std::string> charset;
    std::optional<std::string> refusal;
};
struct HtmlForm {
    std::vector<ElementEntry> elements;
    std::vector<EntityEntry> entities;
    std::vector<EncodingEntry> encoding;
};

struct Accepts {
    bool any_identifier = false;
    std::vector<std::string> keywords;
    std::vector<std::string> units;
    bool percentage = false;
    bool number = false;
    bool color = false;
    bool string = false;
    bool url = false;
};
struct PropertyEntry {
    std::string name;
    uint32_t id = 0;
    std::string status;
    std::optional<std::string> analyser;
    Accepts accepts;
};
// A row of the units, colours, at-rules, media, pseudo-classes or sources.
struct NameRow {
    std::string name;
    std::optional<uint32_t> id;
    std::optional<std::array<uint8_t, 3>> rgb;  // colours only
    std::string status;
    std::optional<std::string> code;
    std::optional<std::string> message;
};
struct SelectorRow {
    std::string name;
    std::string selector;
    std::string status;
    std::optional<std::string> code;
    std::optional<std::string> message;
};
struct CssForm {
    std::vector<PropertyEntry> properties;
    std::vector<NameRow> units;
    std::vector<NameRow> colours;
    std::vector<NameRow> at_rules;
    std::vector<NameRow> media;
    std::vector<NameRow> pseudo;
    std::vector<SelectorRow> selectors;
    std::vector<NameRow> sources;
};

struct FieldValue {
    std::string value;
    std::string support;
};
struct FieldEntry {
    std::string path;
    std::string form;
    std::string type;
    std::vector<FieldValue> values;
    std::string default_value;
    std::optional<uint32_t> max;
    std::string effect;
};
struct IxlForm {
    std::vector<FieldEntry> fields;
    std::string_view page;
    std::string minimal;
    std::string complete;
};

struct Topic {
    TopicId id = TopicId::index;
    std::variant<IndexForm, HtmlForm, CssForm, IxlForm, DiagnosticsForm, CliForm> form;
};

// The text of one code's subsection of the built-in catalogue, without its "### " line; empty
// when the catalogue has no such subsection.
std::string catalogue_text(std::string_view catalogue, std::string_view code);

// Appends the option lines of one group of the complete example list: every row of the option
// table whose parent path is `parent`, at its default, indented by `indentation` blanks.
void ixl_topic(std::string& out, std::string_view parent, size_t indentation);

// The record of a topic 0 to 5; "all" is a request for the six of them and has no record.
std::expected<Topic, std::string> build_topics(TopicId id, const HelpTexts& help);

}  // namespace folvane::capabilities
