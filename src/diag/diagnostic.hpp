// The diagnostic record: one coded, located finding about what a run was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/label.hpp"

namespace folvane::diag {

// Fixed per code by the catalogue (codes.hpp); a maker never chooses it.
enum class Severity : uint8_t { Error = 0, Warning = 1, Note = 2 };

// "error", "warning" or "note".
std::string_view severity_word(Severity severity);

// Line and column counted from 1: bytes of an 8-bit page, 16-bit units of a wide one.
struct Position {
    uint32_t line = 1;
    uint32_t column = 1;
    bool operator==(const Position&) const = default;
};

// A file as its maker displays it, and where in it when that was measured.
struct Location {
    std::string file;
    std::optional<Position> position;
    bool operator==(const Location&) const = default;
};

struct Field {
    FieldKey key;
    std::string value;
    bool operator==(const Field&) const = default;
};

// A named list of a diagnostic: the values of the items of one List label, in their order.
struct ListField {
    std::string key;
    std::vector<std::string> values;
    bool operator==(const ListField&) const = default;
};

// An item of a message: a label of the table (label.hpp) and its value.
struct Item {
    Label label;
    std::string value;
    bool operator==(const Item&) const = default;
};

// A message of the runs (their errors, warnings and notes, in the words they have always had), made
// with its code and its items where the fault is found. The text form writes the severity word and
// the code, the words, then one line per item in their order (text_block); the JSON form is the
// Diagnostic made of it (diagnostic_of). A name (a path, a pattern, a title) is an item, or
// a value quoted in the words, never a line of its own: both forms are written from these parts.
struct Message {
    std::string code;
    Severity severity = Severity::Error;
    std::string words;
    std::vector<Item> items;  // in the order the text form writes them; labels need not be unique
    // Where in the file of the "file" item, which the text form writes "path:line:column".
    std::optional<Position> file_position;
    // The same for the "referenced by" item.
    std::optional<Position> referenced_position;
    // Written by the text form after an empty line (a command's help); the JSON form leaves it out.
    std::string help;
    // The fix holds a command to paste: both forms write it whole, past the cap of a shown text.
    bool whole_fix = false;

    // A message of `code` with the catalogue's severity for it.
    static Message of(std::string_view code, std::string words);

    Message& item(Label label, std::string value);
    // The "file" item, and where in the file.
    Message& file(std::string path_display, std::optional<Position> position = std::nullopt);
    // The "referenced by" item, and where in that file.
    Message& referenced_by(std::string path_display, std::optional<Position> position = std::nullopt);
    Message& fix(std::string value) { return item("fix", std::move(value)); }
    // A fix that holds a command, which no cap cuts (`whole_fix`).
    Message& command_fix(std::string value) {
        whole_fix = true;
        return fix(std::move(value));
    }
    Message& with_help(std::string text);

    // The value of the first item of that label, if any.
    const std::string* find(Label label) const;

    bool operator==(const Message&) const = default;
};

// The parts in the order the JSON form writes them. The message never cites a position (the cause
// does), so the same defect on two pages has the same message and can be grouped.
struct Diagnostic {
    // What the emitter does with it: a finding of the checks is grouped with the same defect on
    // other pages and capped per code in the text form; a message of the runs (an engine's failure or
    // warning, a broken link in the words the warnings have always had) is written whole each time:
    // never grouped, capped nor withheld.
    enum class Kind : uint8_t { Finding, RunMessage };

    std::string code;
    Severity severity = Severity::Error;
    std::string message;
    std::optional<Location> location;
    std::optional<std::string> excerpt;
    std::optional<std::string> cause;
    std::optional<std::string> fix;
    bool whole_fix = false;  // the fix holds a command: written whole (Message::whole_fix)
    std::optional<Location> referenced_by;
    // The document it concerns, when its maker knows it apart from the run's (a document of the list
    // `init` writes, the document whose links into another the list's checks judge); the JSON form
    // writes the run's document without it, and the text form writes it on its "document" line.
    std::optional<std::string> document;
    std::vector<Field> fields;     // keys unique: they become the keys of a JSON object
    std::vector<ListField> lists;  // keys unique, none a field's: written in that object after them
    // The message of the runs it was made of (diagnostic_of), which the text form writes in its
    // words and items; none for a finding.
    std::optional<Message> run_message;
    // For a page cap line (lint::session::cap_line): the diagnostics of its code on its page that it
    // stands for, which both forms write as its field "hidden"; none for any other diagnostic.
    std::optional<uint64_t> page_cap_hidden;
    // The verdicts it stands for: a check that only counts its verdicts past what the run shows sends
    // one of a kind (the same group, emit::signature, on the same page, with only such verdicts said
    // between them) with their number. It is the first of them; the others differ from it only in
    // what a reader sees.
    uint64_t times = 1;

    Kind kind() const { return run_message ? Kind::RunMessage : Kind::Finding; }

    // A diagnostic of `code` with the catalogue's severity for it.
    static Diagnostic of(std::string_view code, std::string message);

    // Sets a named field; a key already present keeps its place and takes the new value.
    Diagnostic& set_field(FieldKey key, std::string value);
    // The value of a named field, if present.
    const std::string* field(FieldKey key) const;

    Diagnostic& at(std::string file, std::optional<Position> position = std::nullopt);

    bool operator==(const Diagnostic&) const = default;
};

// Calls `f(key, value)` for each named field of a diagnostic, in the order both forms write them: its
// fields, then the hidden count of a page cap line.
template <typename F>
void for_each_field(const Diagnostic& d, F f) {
    for (const Field& field : d.fields) f(field.key.text(), std::string_view(field.value));
    if (d.page_cap_hidden) f(FieldKey("hidden").text(), std::string_view(std::to_string(*d.page_cap_hidden)));
}

// The diagnostic of a message, for the JSON form and the emitter: each item goes where its label's
// role says (label.hpp), the first of a label that has a part of its own to it, and it keeps the
// message for the text form.
Diagnostic diagnostic_of(Message message);

// Diagnostics quote what pages hold, and a page may hold a link of megabytes. Past this many
// bytes a text shown in a diagnostic keeps its start and its end around "…".
inline constexpr size_t kShownTextCap = 1024;

// The text itself when it is at most `cap` bytes; else its first and last bytes (cut at
// character boundaries, so the result stays valid UTF-8) around "…", at most `cap` bytes in all.
std::string cut_long(std::string_view text, size_t cap = kShownTextCap);

}  // namespace folvane::diag
