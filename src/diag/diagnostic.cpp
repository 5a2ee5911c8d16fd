/*
 * Builds the two records of a finding, Diagnostic and Message, and turns the second into the
 * first. Both makers take the severity from the catalogue by code, and the setters return the
 * record itself so that calls can be chained. A message collects its items unchecked, repeats
 * included; diagnostic_of then sorts them into the diagnostic's parts by the role of their label.
 * cut_long shortens a text without splitting a character.
 */
#include "diag/diagnostic.hpp"

#include <algorithm>

#include "diag/codes.hpp"

namespace folvane::diag {

std::string_view severity_word(Severity severity) {
    switch (severity) {
        case Severity::Error:
            return "error";
        case Severity::Warning:
            return "warning";
        case Severity::Note:
            return "note";
    }
    // Reached only by a value that is none of the enumerators, which is then worded as an error.
    return "error";
}

Diagnostic Diagnostic::of(std::string_view code, std::string message) {
    Diagnostic d;
    d.code = std::string(code);
    d.severity = codes::severity_of(code);
    d.message = std::move(message);
    return d;
}

Diagnostic& Diagnostic::set_field(FieldKey key, std::string value) {
    for (Field& f : fields) {
        if (f.key == key) {
            f.value = std::move(value);
            return *this;
        }
    }
    fields.push_back(Field{key, std::move(value)});
    return *this;
}

const std::string* Diagnostic::field(FieldKey key) const {
    for (const Field& f : fields) {
        if (f.key == key) return &f.value;
    }
    return nullptr;
}

Diagnostic& Diagnostic::at(std::string file, std::optional<Position> position) {
    location = Location{std::move(file), position};
    return *this;
}

Message Message::of(std::string_view code, std::string words) {
    Message m;
    m.code = std::string(code);
    m.severity = codes::severity_of(code);
    m.words = std::move(words);
    return m;
}

Message& Message::item(Label label, std::string value) {
    items.push_back(Item{label, std::move(value)});
    return *this;
}

Message& Message::file(std::string path_display, std::optional<Position> position) {
    // Kept beside the items because an Item holds only a label and a text; place() joins the two
    // again in a Location.
    file_position = position;
    return item("file", std::move(path_display));
}

Message& Message::referenced_by(std::string path_display, std::optional<Position> position) {
    referenced_position = position;
    return item("referenced by", std::move(path_display));
}

Message& Message::with_help(std::string text) {
    help = std::move(text);
    return *this;
}

const std::string* Message::find(Label label) const {
    for (const Item& i : items) {
        if (i.label == label) return &i.value;
    }
    return nullptr;
}

namespace {

// Takes the value into an empty part; false when the part holds one already.
template <typename T>
bool fill(std::optional<T>& part, T value) {
    // The first value wins: a full part stays as it is, and the caller learns that this value
    // found no place.
    if (part) return false;
    part = std::move(value);
    return true;
}

// Puts an item where its label's role says; false when that place is taken.
bool place(Diagnostic& d, const Message& message, const Item& item) {
    switch (item.label.role()) {
        case LabelRole::File:
            return fill(d.location, Location{item.value, message.file_position});
        case LabelRole::ReferencedBy:
            return fill(d.referenced_by, Location{item.value, message.referenced_position});
        case LabelRole::Cause:
            return fill(d.cause, item.value);
        case LabelRole::Excerpt:
            return fill(d.excerpt, item.value);
        case LabelRole::Fix:
            return fill(d.fix, item.value);
        case LabelRole::Document:
            return fill(d.document, item.value);
        case LabelRole::Field: {
            const FieldKey key = *FieldKey::of(item.label);
            // A repeated key is turned away here, where set_field would overwrite: the first value
            // stays and the later one goes into the message text.
            if (d.field(key) != nullptr) return false;
            d.fields.push_back(Field{key, item.value});
            return true;
        }
        case LabelRole::List: {
            // Values of one key gather in a single list in item order, so an item of this role is
            // never refused.
            const auto list = std::find_if(d.lists.begin(), d.lists.end(),
                                           [&](const ListField& l) { return l.key == item.label.field(); });
            if (list != d.lists.end())
                list->values.push_back(item.value);
            else
                d.lists.push_back(ListField{std::string(item.label.field()), {item.value}});
            return true;
        }
    }
    return false;
}

}  // namespace

Diagnostic diagnostic_of(Message message) {
    Diagnostic d;
    d.code = message.code;
    d.severity = message.severity;
    d.message = message.words;
    d.whole_fix = message.whole_fix;
    for (const Item& item : message.items) {
        // An item whose place is taken is not dropped: labelled "fix" with the value b, it adds
        // the line "  fix: b" to the message.
        if (place(d, message, item)) continue;
        d.message += "\n  ";
        d.message += item.label.text();
        d.message += ": ";
        d.message += item.value;
    }
    // Moved last, since the loop above still reads its items and positions. Setting it also makes
    // kind() answer RunMessage.
    d.run_message = std::move(message);
    return d;
}

namespace {

bool continuation(char c) {
    return (static_cast<uint8_t>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string cut_long(std::string_view text, size_t cap) {
    constexpr std::string_view kEllipsis = "\u2026";
    if (text.size() <= cap) return std::string(text);
    // With a cap of 1024 and the three bytes of the ellipsis, room is 1021: head starts at 510 and
    // the tail keeps 511, 1024 in all. Moving head back and tail forward to a character boundary
    // can only shorten the result.
    const size_t room = cap > kEllipsis.size() ? cap - kEllipsis.size() : 0;
    size_t head = room / 2;
    while (head > 0 && continuation(text[head])) --head;
    size_t tail = text.size() - (room - room / 2);
    while (tail < text.size() && continuation(text[tail])) ++tail;
    std::string out(text.substr(0, head));
    out += kEllipsis;
    out += text.substr(tail);
    return out;
}

}  // namespace folvane::diag
