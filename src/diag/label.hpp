// The labels of a message's items and the keys of a finding's named fields: a closed set, each with
// where the JSON form writes it. A label is written as a string literal where the message or the
// finding is made ("file", "referenced by", "element") and checked against the table when the program
// is compiled: a misspelt label does not compile, so no item can fall out of its field unseen, and a
// word is a key of "fields" only when its row says so, so that no word has two places in one object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace folvane::diag {

// Where the JSON form writes an item of a label: in a part of the diagnostic of its own (its location,
// its referrer, its cause, its excerpt, its fix, the document it concerns), as a field of the object
// "fields", or, for a label a message may give several items of, as one value of the array that
// field holds, in their order. The text form writes every item on a line of its own. A second item of
// a label that has a place of its own continues the message ("\n  label: value").
enum class LabelRole : uint8_t { File, ReferencedBy, Cause, Excerpt, Fix, Document, Field, List };

struct LabelRow {
    std::string_view text;  // as the text form writes it before ": "
    LabelRole role;
    std::string_view field = {};  // the key in "fields", for a Field or List label
    // Whether the text form writes an item of it: a list that a line of the text form already holds
    // whole (the patterns of a fix) is the JSON form's alone.
    bool text_line = true;
};

// clang-format off
inline constexpr std::array LABELS = {
    LabelRow{"file", LabelRole::File},
    LabelRow{"referenced by", LabelRole::ReferencedBy},
    LabelRow{"cause", LabelRole::Cause},
    LabelRow{"excerpt", LabelRole::Excerpt},
    LabelRow{"fix", LabelRole::Fix},
    LabelRow{"document", LabelRole::Document},
    // A row of role Field labels a message's items and keys a finding's named fields alike
    // (Diagnostic::set_field).
    LabelRow{"attribute", LabelRole::Field, "attribute"},
    LabelRow{"value", LabelRole::Field, "value"},
    LabelRow{"expected", LabelRole::Field, "expected"},
    LabelRow{"first", LabelRole::Field, "first"},
    LabelRow{"parent", LabelRole::Field, "parent"},
    LabelRow{"ancestor", LabelRole::Field, "ancestor"},
    LabelRow{"other", LabelRole::Field, "other"},
    LabelRow{"dtd", LabelRole::Field, "dtd"},
    LabelRow{"doctype", LabelRole::Field, "doctype"},
    LabelRow{"entity", LabelRole::Field, "entity"},
    LabelRow{"bytes", LabelRole::Field, "bytes"},
    LabelRow{"charset", LabelRole::Field, "charset"},
    LabelRow{"anchor", LabelRole::Field, "anchor"},
    LabelRow{"image", LabelRole::Field, "image"},
    LabelRow{"code", LabelRole::Field, "code"},
    LabelRow{"function", LabelRole::Field, "function"},
    LabelRow{"signature", LabelRole::Field, "signature"},
    LabelRow{"prefix", LabelRole::Field, "prefix"},
    LabelRow{"path", LabelRole::Field, "path"},
    LabelRow{"specification", LabelRole::Field, "specification"},
    LabelRow{"title", LabelRole::Field, "title"},
    LabelRow{"name", LabelRole::Field, "name"},
    LabelRow{"property", LabelRole::Field, "property"},
    LabelRow{"analyser", LabelRole::Field, "analyser"},
    LabelRow{"rule", LabelRole::Field, "rule"},
    LabelRow{"media", LabelRole::Field, "media"},
    LabelRow{"pseudo", LabelRole::Field, "pseudo"},
    LabelRow{"token", LabelRole::Field, "token"},
    // What a page cap line stands for (Diagnostic::page_cap_hidden).
    LabelRow{"hidden", LabelRole::Field, "hidden"},
    LabelRow{"url", LabelRole::Field, "url"},
    LabelRow{"link", LabelRole::Field, "link"},
    LabelRow{"page", LabelRole::Field, "page"},
    LabelRow{"error", LabelRole::Field, "error"},
    LabelRow{"target", LabelRole::Field, "target"},
    LabelRow{"reason", LabelRole::Field, "reason"},
    LabelRow{"option", LabelRole::Field, "option"},
    LabelRow{"output", LabelRole::Field, "output"},
    LabelRow{"folder", LabelRole::Field, "folder"},
    LabelRow{"argument", LabelRole::Field, "argument"},
    LabelRow{"record count", LabelRole::Field, "record count"},
    LabelRow{"element", LabelRole::Field, "element"},
    LabelRow{"picture", LabelRole::Field, "picture"},
    // A message may name several files it wrote, or several colours: lists.
    LabelRow{"written", LabelRole::List, "written"},
    LabelRow{"replaced", LabelRole::List, "replaced"},
    LabelRow{"put back", LabelRole::List, "put back"},
    LabelRow{"kept aside", LabelRole::List, "kept aside"},
    LabelRow{"colour", LabelRole::List, "colour"},
    // The pages whose tables are to be split, where no --exclude pattern can leave them out.
    LabelRow{"table to split", LabelRole::List, "table to split"},
    // The pages a check of a split site finds held wrong, and what is wrong with each, in their order.
    LabelRow{"page at fault", LabelRole::List, "pages at fault"},
    LabelRow{"fault", LabelRole::List, "faults"},
    // The --exclude patterns a fix gives, which its text holds quoted for the shell.
    LabelRow{"exclude", LabelRole::List, "exclude", false},
    // The pages those patterns leave out that the css engine converts alone, which init sets apart.
    LabelRow{"set apart", LabelRole::List, "set apart", false},
};
// clang-format on
static_assert(LABELS.size() <= UINT8_MAX);

// A label of the table. Made from a string literal when the program is compiled; a text outside the
// table is no constant (the lookup throws), which makes the call that names it fail to compile.
class Label {
  public:
    consteval Label(const char* text)
        : m_row(static_cast<uint8_t>(row_of(text))) {}  // NOLINT(google-explicit-constructor)

    constexpr std::string_view text() const { return LABELS[m_row].text; }
    constexpr LabelRole role() const { return LABELS[m_row].role; }
    // The key in "fields" of a Field or List label; empty for any other role.
    constexpr std::string_view field() const { return LABELS[m_row].field; }
    constexpr bool text_line() const { return LABELS[m_row].text_line; }

    constexpr bool operator==(const Label&) const = default;

    // Every label of the table, in its order.
    static constexpr std::array<Label, LABELS.size()> all() {
        std::array<Label, LABELS.size()> labels{};
        for (std::size_t k = 0; k < LABELS.size(); ++k) labels[k] = Label(static_cast<uint8_t>(k));
        return labels;
    }

  private:
    constexpr Label() = default;
    constexpr explicit Label(uint8_t row) : m_row(row) {}

    static consteval std::size_t row_of(std::string_view text) {
        for (std::size_t k = 0; k < LABELS.size(); ++k)
            if (LABELS[k].text == text) return k;
        throw "not a label of diag::LABELS: add its row there";
    }

    uint8_t m_row = 0;
};

inline constexpr std::array<Label, LABELS.size()> ALL_LABELS = Label::all();

// A label of role Field: the key of a named field of a diagnostic (Diagnostic::set_field), written as
// a string literal and checked when the program is compiled as a label is. A label of another role
// (the "document" a diagnostic has a part of its own for) is no key: naming it so does not compile.
class FieldKey {
  public:
    consteval FieldKey(const char* text) : m_label(text) {  // NOLINT(google-explicit-constructor)
        if (m_label.role() != LabelRole::Field) throw "not a label of role Field: it has a place of its own";
    }

    // The key of a label of role Field; none for a label of another role.
    static constexpr std::optional<FieldKey> of(Label label) {
        if (label.role() != LabelRole::Field) return std::nullopt;
        return FieldKey(label);
    }

    // The key as "fields" names it.
    constexpr std::string_view text() const { return m_label.field(); }
    constexpr Label label() const { return m_label; }

    constexpr bool operator==(const FieldKey&) const = default;

  private:
    constexpr explicit FieldKey(Label label) : m_label(label) {}

    Label m_label;
};

}  // namespace folvane::diag
