/*
 * Turns a topic record into its two written forms, a compact JSON object and an indented text.
 * write_json and write_text each write a common header, then std::visit on topic.form picks the
 * json_form or text_form overload for the form the variant holds, so every form type needs one
 * overload in each set to compile. The JSON side appends to a single shared string, and the scope
 * of each JsonObject sets the nesting. The text side gathers its lines in a TextLines and takes
 * the result at the end. The two sets list their fields by hand, so a new field has to be added to
 * both.
 */
#include "capabilities/output.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/utf8.hpp"
#include "build_id.hpp"
#include "crawl/links.hpp"

namespace folvane::capabilities {

namespace {

using folvane::base::json::write_str;

std::string_view bool_word(bool value) {
    return value ? "true" : "false";
}

// Lines of a text cut at line feeds; a carriage return ending a line is dropped and a final line
// feed makes no extra line.
std::vector<std::string_view> cut_lines(std::string_view text) {
    // The lines are views into `text`, which has to outlive them. "a\r\n\nb\n" gives "a", "" and
    // "b": once the last line feed is removed the rest is empty and the loop ends.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // The last line had no line feed. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// ---- JSON -------------------------------------------------------------------------------------

// Members are written key by key: `key` is a fixed text, written with its comma unless it opens
// the object.
class JsonObject {
  public:
    // Construction writes the opening brace and destruction the closing one, so an object has to
    // go out of scope before anything that should follow it is written to the same string.
    explicit JsonObject(std::string& out) : m_out(out) { m_out.push_back('{'); }
    ~JsonObject() { m_out.push_back('}'); }
    // A copy would have a destructor of its own and write a second closing brace.
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // Returns the shared string so that the caller appends the value right after the colon.
    // Exactly one value has to follow each call, or the JSON is broken. The name is not escaped,
    // so it must hold no quote, backslash or control character.
    std::string& key(std::string_view name) {
        if (!m_first) m_out.push_back(',');
        m_first = false;
        m_out.push_back('"');
        m_out.append(name);
        m_out.append("\":");
        return m_out;
    }
    void text(std::string_view name, std::string_view value) { write_str(key(name), value); }
    void optional_text(std::string_view name, const std::optional<std::string>& value) {
        if (value) {
            text(name, std::string_view(*value));
        } else {
            key(name).append("null");
        }
    }
    // A plain number converts to a filled optional, so required and optional numbers share this
    // method.
    void number(std::string_view name, std::optional<uint32_t> value) {
        folvane::base::json::write_int(key(name), value);
    }
    void boolean(std::string_view name, bool value) { key(name).append(bool_word(value)); }

  private:
    // The object holds only a reference: the string belongs to the caller and must outlive the
    // object, whose destructor still writes to it.
    std::string& m_out;
    bool m_first = true;
};

// `[`, each element written by `write`, separated by commas, `]`.
template <typename Range, typename F>
void json_array(std::string& out, const Range& range, F&& write) {
    // `write` has to append one value for its element, to this same `out`, since the commas are
    // placed around whatever it writes. An empty range gives `[]`.
    out.push_back('[');
    bool first = true;
    for (const auto& element : range) {
        if (!first) out.push_back(',');
        first = false;
        write(element);
    }
    out.push_back(']');
}

// Often called with the result of JsonObject::key as `out`, which puts the array right behind its
// key.
void json_texts(std::string& out, const std::vector<std::string>& texts) {
    json_array(out, texts, [&](const std::string& t) { write_str(out, t); });
}

// `object` has to be writing to this same `out`: the key goes through the one and the array
// through the other. That holds for the json_form overloads too.
void json_workflow(JsonObject& object, std::string& out) {
    object.key("workflow");
    uint32_t step = 0;
    json_array(out, WORKFLOW, [&](const WorkflowStep& s) {
        JsonObject o(out);
        // The increment comes before the use, so the steps count from 1 in the order of the table,
        // as in text_workflow.
        o.number("step", ++step);
        o.text("command", s.command);
        o.number("exit", s.exit);
        o.text("expect", s.expect);
    });
}

void json_name_rows(JsonObject& object, std::string& out, std::string_view key,
                    const std::vector<NameRow>& rows) {
    object.key(key);
    json_array(out, rows, [&](const NameRow& row) {
        JsonObject o(out);
        o.text("name", row.name);
        o.number("id", row.id);
        // A row without a colour has no `rgb` member at all, whereas a missing code or message is
        // written as null.
        if (row.rgb) {
            // Three decimal numbers, where text_name_rows writes hexadecimal digits: the channels
            // 255, 0, 16 give [255,0,16] here and ff0010 there.
            o.key("rgb").append(fmt::format("[{},{},{}]", (*row.rgb)[0], (*row.rgb)[1], (*row.rgb)[2]));
        }
        o.text("status", row.status);
        o.optional_text("code", row.code);
        o.optional_text("message", row.message);
    });
}

void json_form(JsonObject& object, std::string& out, const IndexForm& form) {
    object.key("topics");
    json_array(out, form.topics, [&](TopicId id) {
        JsonObject o(out);
        o.text("topic", topic_name(id));
        o.text("status", kStatus);
        // The sentence is found by using the id's numeric value as an index, so the rows of TOPICS
        // have to stand in the order of the TopicId enumerators.
        o.text("sentence", TOPICS[static_cast<size_t>(id)].sentence);
    });
    json_workflow(object, out);
}

void json_form(JsonObject& object, std::string& out, const CliForm& form) {
    object.key("usage");
    json_array(out, form.usage, [&](const UsageEntry& u) {
        JsonObject o(out);
        o.text("command", u.command);
        o.text("text", u.text);
    });
    json_workflow(object, out);
}

void json_form(JsonObject& object, std::string& out, const DiagnosticsForm& form) {
    object.key("codes");
    json_array(out, form.codes, [&](const CodeEntry& c) {
        JsonObject o(out);
        o.text("code", c.code);
        o.text("severity", diag::severity_word(c.severity));
        o.text("text", c.text);
    });
    object.key("exit_codes");
    // Comes from the constant table and not from the record, as do the workflow steps and the
    // notes.
    json_array(out, CHECK_EXIT_CODES, [&](const CheckExitCode& c) {
        JsonObject o(out);
        o.number("code", c.code);
        o.text("meaning", c.meaning);
    });
}

void json_form(JsonObject& object, std::string& out, const HtmlForm& form) {
    object.text("note", HTML_NOTE);
    object.key("elements");
    json_array(out, form.elements, [&](const ElementEntry& e) {
        JsonObject o(out);
        o.text("name", e.name);
        o.boolean("html401", e.html401);
        o.optional_text("dtd", e.dtd);
        o.boolean("deprecated", e.deprecated);
        o.boolean("empty", e.empty);
        o.text("end_tag", e.end_tag);
        o.boolean("start_tag_optional", e.start_tag_optional);
        o.number("tag_code", e.tag_code);
        o.text("zadoza", e.zadoza);
        o.optional_text("refusal", e.refusal);
        o.key("attributes");
        // Each `ao` is destroyed at the end of its turn, which closes its brace before json_array
        // writes the next comma. `o` stays open until the whole attribute array is written.
        json_array(out, e.attributes, [&](const AttributeEntry& a) {
            JsonObject ao(out);
            ao.text("name", a.name);
            ao.number("code", a.code);
            ao.text("dtd", a.dtd);
            ao.boolean("deprecated", a.deprecated);
            ao.boolean("required", a.required);
            ao.text("zadoza", a.zadoza);
        });
    });
    object.key("entities");
    json_array(out, form.entities, [&](const EntityEntry& e) {
        JsonObject o(out);
        o.text("name", e.name);
        // A decimal number here; the text form writes the same value in hexadecimal after `U+`.
        o.number("code_point", e.code_point);
        o.boolean("html401", e.html401);
    });
    object.key("encoding");
    json_array(out, form.encoding, [&](const EncodingEntry& e) {
        JsonObject o(out);
        o.text("name", e.name);
        o.optional_text("charset", e.charset);
        o.optional_text("refusal", e.refusal);
    });
}

void json_form(JsonObject& object, std::string& out, const CssForm& form) {
    object.text("note", CSS_NOTE);
    object.key("properties");
    json_array(out, form.properties, [&](const PropertyEntry& p) {
        JsonObject o(out);
        o.text("name", p.name);
        o.number("id", p.id);
        o.text("status", p.status);
        o.optional_text("analyser", p.analyser);
        o.key("accepts");
        // `a` is declared after `o` and so destroyed before it, which closes `accepts` first and
        // the property second. A member added to `o` below this line would land inside `accepts`,
        // so this object has to stay the last member.
        JsonObject a(out);
        a.boolean("any_identifier", p.accepts.any_identifier);
        json_texts(a.key("keywords"), p.accepts.keywords);
        json_texts(a.key("units"), p.accepts.units);
        a.boolean("percentage", p.accepts.percentage);
        a.boolean("number", p.accepts.number);
        a.boolean("color", p.accepts.color);
        a.boolean("string", p.accepts.string);
        a.boolean("url", p.accepts.url);
    });
    json_name_rows(object, out, "units", form.units);
    json_name_rows(object, out, "colours", form.colours);
    json_name_rows(object, out, "at_rules", form.at_rules);
    json_name_rows(object, out, "media", form.media);
    json_name_rows(object, out, "pseudo", form.pseudo);
    object.key("selectors");
    json_array(out, form.selectors, [&](const SelectorRow& s) {
        JsonObject o(out);
        o.text("name", s.name);
        o.text("selector", s.selector);
        o.text("status", s.status);
        o.optional_text("code", s.code);
        o.optional_text("message", s.message);
    });
    json_name_rows(object, out, "sources", form.sources);
}

void json_form(JsonObject& object, std::string& out, const IxlForm& form) {
    object.text("note", IXL_NOTE);
    object.key("fields");
    json_array(out, form.fields, [&](const FieldEntry& f) {
        JsonObject o(out);
        o.text("path", f.path);
        o.text("form", f.form);
        o.text("type", f.type);
        o.key("values");
        json_array(out, f.values, [&](const FieldValue& v) {
            JsonObject vo(out);
            vo.text("value", v.value);
            vo.text("support", v.support);
        });
        o.text("default", f.default_value);
        o.number("max", f.max);
        o.text("effect", f.effect);
    });
    object.key("examples");
    // Stays open until the function returns, so `examples` has to remain the last member written:
    // a later key of `object` would fall inside it.
    JsonObject examples(out);
    examples.text("page", form.page);
    examples.text("minimal", form.minimal);
    examples.text("complete", form.complete);
}

// ---- Text -------------------------------------------------------------------------------------

class TextLines {
  public:
    template <typename... Args>
    void line(fmt::format_string<Args...> format, Args&&... args) {
        // Arguments are formatted as data, so braces in a note or a selector passed as an argument
        // come out as they stand.
        start_line();
        fmt::format_to(std::back_inserter(m_out), format, std::forward<Args>(args)...);
    }
    void empty() { start_line(); }
    // Each line of the text, six blanks before it unless it is empty.
    void block(std::string_view text) {
        for (std::string_view l : cut_lines(text)) {
            if (l.empty()) {
                empty();
            } else {
                line("      {}", l);
            }
        }
    }
    // The text without its backquotes, its paragraphs one line each, an empty line between two.
    void paragraphs(std::string_view text) {
        // Backquotes go before the text is cut, so a line made of nothing but backquotes counts as
        // empty and ends a paragraph.
        std::string plain;
        for (char c : text)
            if (c != '`') plain.push_back(c);
        std::string paragraph;
        bool first = true;
        // Does nothing while no paragraph is pending, so a run of blank lines gives a single
        // separator and blank lines at the start give none. The separator goes before each
        // paragraph but the first.
        const auto close = [&] {
            if (paragraph.empty()) return;
            if (!first) empty();
            first = false;
            line("      {}", paragraph);
            paragraph.clear();
        };
        for (std::string_view l : cut_lines(plain)) {
            l = base::utf8::trim_white_space(l);
            if (l.empty()) {
                close();
                continue;
            }
            // Source lines of one paragraph are joined by one blank: "a\nb\n\nc" becomes the line
            // "a b", an empty line and the line "c".
            if (!paragraph.empty()) paragraph.push_back(' ');
            paragraph.append(l);
        }
        // The last paragraph has no empty line after it to close it, so without this call it would
        // be lost.
        close();
    }
    // Moves the text out, so it is the last call to make on the object.
    std::string take() { return std::move(m_out); }

  private:
    // The line feed is written before each line but the first, so none is added after the last
    // one.
    void start_line() {
        if (m_started) m_out.push_back('\n');
        m_started = true;
    }
    std::string m_out;
    // A flag is needed because m_out cannot tell: after a first empty line it is still empty, and
    // the next line would then lose its line feed.
    bool m_started = false;
};

// The result points into the optional's string, so the optional has to live until the line is
// formatted.
std::string_view or_null(const std::optional<std::string>& value) {
    return value ? std::string_view(*value) : "null";
}

std::string null_or_number(std::optional<uint32_t> value) {
    return value ? std::to_string(*value) : "null";
}

// An ixl value as written in text: two double quotes when it is empty.
std::string_view quoted_if_empty(std::string_view value) {
    return value.empty() ? "\"\"" : value;
}

// The tail of a row, with its own leading comma: ", C0102: message", or ", C0102" when there is no
// message. Without a code it is empty and a message alone is not shown.
std::string code_part(const std::optional<std::string>& code, const std::optional<std::string>& message) {
    if (!code) return {};
    if (!message) return fmt::format(", {}", *code);
    return fmt::format(", {}: {}", *code, *message);
}

std::string joined(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    std::string out;
    for (const std::string& item : items) {
        // The leading blank belongs to the result, so callers write their label as "keywords:{}".
        // Two items give "keywords: a, b", and an empty list leaves "keywords:" with no blank at
        // the end of the line.
        out.append(out.empty() ? " " : ", ");
        out.append(item);
    }
    return out;
}

void text_workflow(TextLines& t) {
    t.line("  workflow:");
    uint32_t step = 0;
    for (const WorkflowStep& s : WORKFLOW) {
        t.line("    step {}: {}", ++step, s.command);
        t.line("      exit: {}", s.exit);
        t.line("      expect: {}", s.expect);
    }
}

// `kind` is given in the singular: it opens each row, and an s is added for the heading, so "unit"
// gives "units:" and then "unit <name>: ...".
void text_name_rows(TextLines& t, std::string_view kind, const std::vector<NameRow>& rows) {
    t.line("  {}s:", kind);
    for (const NameRow& row : rows) {
        std::string rgb;
        // Stays empty for a row without a colour, so the status then follows the id directly.
        if (row.rgb)
            rgb = fmt::format(", rgb {:02x}{:02x}{:02x}", (*row.rgb)[0], (*row.rgb)[1], (*row.rgb)[2]);
        t.line("    {} {}: id {}{}, {}{}", kind, row.name, null_or_number(row.id), rgb, row.status,
               code_part(row.code, row.message));
    }
}

void text_form(TextLines& t, const IndexForm& form) {
    t.line("  topics:");
    for (TopicId id : form.topics)
        t.line("    {}: {}", topic_name(id), TOPICS[static_cast<size_t>(id)].sentence);
    text_workflow(t);
}

void text_form(TextLines& t, const CliForm& form) {
    t.line("  usage:");
    for (const UsageEntry& u : form.usage) {
        t.line("    {}:", u.command);
        t.block(u.text);
    }
    text_workflow(t);
}

void text_form(TextLines& t, const DiagnosticsForm& form) {
    t.line("  codes:");
    for (const CodeEntry& c : form.codes) {
        t.line("    code {}:", c.code);
        t.line("      severity: {}", diag::severity_word(c.severity));
        // Reflowed for reading, one line a paragraph; the JSON form carries the same text with its
        // line feeds and backquotes.
        t.paragraphs(c.text);
    }
    t.line("  exit_codes:");
    for (const CheckExitCode& c : CHECK_EXIT_CODES) t.line("    exit {}: {}", c.code, c.meaning);
}

void text_form(TextLines& t, const HtmlForm& form) {
    t.line("  note: {}", HTML_NOTE);
    t.line("  elements:");
    for (const ElementEntry& e : form.elements) {
        t.line("    element {}:", e.name);
        t.line("      html401: {}", bool_word(e.html401));
        t.line("      dtd: {}", or_null(e.dtd));
        t.line("      deprecated: {}", bool_word(e.deprecated));
        t.line("      empty: {}", bool_word(e.empty));
        t.line("      end_tag: {}", e.end_tag);
        t.line("      start_tag_optional: {}", bool_word(e.start_tag_optional));
        t.line("      tag_code: {}", e.tag_code);
        t.line("      zadoza: {}", e.zadoza);
        t.line("      refusal: {}", or_null(e.refusal));
        for (const AttributeEntry& a : e.attributes) {
            t.line("      attribute {}: code {}, dtd {}, deprecated {}, required {}, zadoza {}", a.name,
                   a.code, a.dtd, bool_word(a.deprecated), bool_word(a.required), a.zadoza);
        }
    }
    t.line("  entities:");
    // At least four digits, padded with zeros: the code point 160 gives U+00A0.
    for (const EntityEntry& e : form.entities)
        t.line("    entity {}: U+{:04X}, html401 {}", e.name, e.code_point, bool_word(e.html401));
    t.line("  encoding:");
    for (const EncodingEntry& e : form.encoding)
        t.line("    page {}: charset {}, refusal {}", e.name, or_null(e.charset), or_null(e.refusal));
}

void text_form(TextLines& t, const CssForm& form) {
    t.line("  note: {}", CSS_NOTE);
    t.line("  properties:");
    for (const PropertyEntry& p : form.properties) {
        t.line("    property {}: id {}, {}, analyser {}", p.name, p.id, p.status, or_null(p.analyser));
        t.line("      keywords:{}", joined(p.accepts.keywords));
        t.line("      units:{}", joined(p.accepts.units));
        t.line("      accepts: identifier {}, percentage {}, number {}, color {}, string {}, url {}",
               bool_word(p.accepts.any_identifier), bool_word(p.accepts.percentage),
               bool_word(p.accepts.number), bool_word(p.accepts.color), bool_word(p.accepts.string),
               bool_word(p.accepts.url));
    }
    text_name_rows(t, "unit", form.units);
    text_name_rows(t, "colour", form.colours);
    text_name_rows(t, "at_rule", form.at_rules);
    text_name_rows(t, "media", form.media);
    text_name_rows(t, "pseudo", form.pseudo);
    t.line("  selectors:");
    for (const SelectorRow& s : form.selectors)
        t.line("    selector {}: {}, {}{}", s.name, s.selector, s.status, code_part(s.code, s.message));
    text_name_rows(t, "source", form.sources);
}

void text_form(TextLines& t, const IxlForm& form) {
    t.line("  note: {}", IXL_NOTE);
    t.line("  fields:");
    for (const FieldEntry& f : form.fields) {
        t.line("    field {}:", f.path);
        t.line("      form: {}", f.form);
        t.line("      type: {}", f.type);
        // Each value is shown with its support in brackets. An empty value is written as two
        // double quotes, so that it stays visible in the list.
        std::vector<std::string> values;
        for (const FieldValue& v : f.values)
            values.push_back(fmt::format("{} ({})", quoted_if_empty(v.value), v.support));
        t.line("      values:{}", joined(values));
        t.line("      default: {}", quoted_if_empty(f.default_value));
        t.line("      max: {}", null_or_number(f.max));
        t.line("      effect: {}", f.effect);
    }
    t.line("  examples:");
    // Final line feeds are removed first: cut_lines absorbs only one, and each further one would
    // print an empty line. Only the local view shrinks, so the record keeps its text and the JSON
    // form writes it whole.
    const auto example = [&](std::string_view name, std::string_view text) {
        while (text.ends_with('\n')) text.remove_suffix(1);
        t.line("    {}:", name);
        t.block(text);
    };
    example("page", form.page);
    example("minimal", form.minimal);
    example("complete", form.complete);
}

}  // namespace

// The choices come from TOPICS, so a row added there appears here and in help_text, which starts
// with this line.
std::string usage() {
    std::string out = "folvane-builder capabilities [";
    for (size_t i = 0; i < TOPICS.size(); ++i) {
        if (i) out.push_back('|');
        out.append(TOPICS[i].name);
    }
    out.append("] [--format text|json]");
    return out;
}

std::string help_text() {
    std::string out = usage() + "\n\nTopics, one at a time (index when none is given):\n";
    for (const TopicRow& row : TOPICS) out += fmt::format("  {}: {}\n", row.name, row.sentence);
    out += "\n--format text|json  text (default): one fact per line; json: one JSON line per topic\n";
    return out;
}

std::string write_json(const Topic& topic) {
    std::string out;
    {
        // The inner braces end the life of `object` before the return. Its destructor writes the
        // final closing brace, which would otherwise come after the returned value had been
        // formed.
        JsonObject object(out);
        object.text("type", "capabilities");
        object.number("schema", kSchema);
        object.text("version", FOLVANE_VERSION);
        object.text("topic", topic_name(topic.id));
        object.text("status", kStatus);
        std::visit([&](const auto& form) { json_form(object, out, form); }, topic.form);
    }
    return out;
}

std::string write_text(const Topic& topic) {
    TextLines t;
    t.line("capabilities");
    t.line("  schema: {}", kSchema);
    t.line("  version: {}", FOLVANE_VERSION);
    t.line("  topic: {}", topic_name(topic.id));
    t.line("  status: {}", kStatus);
    // The overload is chosen by the type held in topic.form and not by topic.id, so the two have
    // to agree, as they do in the records of build_topics.
    std::visit([&](const auto& form) { text_form(t, form); }, topic.form);
    return t.take();
}

}  // namespace folvane::capabilities
