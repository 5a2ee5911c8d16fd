#include "diag/label.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "diag/diagnostic.hpp"
#include "diag/text.hpp"

namespace folvane::diag {
namespace {

// Each label's text is its own, and a field's or a list's key is one no other takes: such a label
// without a key would drop its items from the JSON form. Nor is a key the word of a part of its own
// (the "document" every diagnostic line has): one word, one place in the object.
TEST(Labels, EachFieldHasAKeyOfItsOwn) {
    std::set<std::string_view> texts;
    std::set<std::string_view> keys;
    std::set<std::string_view> parts;
    for (const LabelRow& row : LABELS) {
        SCOPED_TRACE(row.text);
        EXPECT_FALSE(row.text.empty());
        EXPECT_TRUE(texts.insert(row.text).second);
        if (row.role == LabelRole::Field || row.role == LabelRole::List) {
            EXPECT_FALSE(row.field.empty());
            EXPECT_TRUE(keys.insert(row.field).second);
        } else {
            EXPECT_TRUE(row.field.empty());
            parts.insert(row.text);
        }
    }
    for (const std::string_view key : keys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(parts.contains(key));
    }
    EXPECT_TRUE(parts.contains("document"));
}

// A finding's fields take their keys from the table, each where a message's item of that label goes.
TEST(Labels, AFindingsFieldIsKeyedAsAMessagesItem) {
    Diagnostic finding = Diagnostic::of("L0303", "words");
    finding.set_field("link", "b.htm").set_field("page", "b.htm").set_field("link", "c.htm");
    EXPECT_EQ(finding.fields, (std::vector<Field>{{"link", "c.htm"}, {"page", "b.htm"}}));
    EXPECT_EQ(*finding.field("page"), "b.htm");
    EXPECT_EQ(finding.field("anchor"), nullptr);
    const Diagnostic message = diagnostic_of(std::move(Message::of("L0303", "words").item("link", "c.htm")));
    EXPECT_EQ(message.fields, (std::vector<Field>{{"link", "c.htm"}}));
    EXPECT_EQ(FieldKey("link").label(), Label("link"));
    EXPECT_EQ(FieldKey::of("document"), std::nullopt);
}

// An item of every label lands where its role says, and only there; the text form writes each on its
// line, under its label, but for a label whose row says it has no line there.
TEST(Labels, EveryItemLandsInItsPlace) {
    for (const Label label : ALL_LABELS) {
        SCOPED_TRACE(label.text());
        const std::string value = "v " + std::string(label.text());
        Message m = Message::of("P0003", "words");
        m.item(label, value);
        const Diagnostic d = diagnostic_of(m);
        const std::string continued = "words\n  " + std::string(label.text()) + ": " + value;
        EXPECT_EQ(d.location ? d.location->file : "", label.role() == LabelRole::File ? value : "");
        EXPECT_EQ(d.referenced_by ? d.referenced_by->file : "",
                  label.role() == LabelRole::ReferencedBy ? value : "");
        EXPECT_EQ(d.cause.value_or(""), label.role() == LabelRole::Cause ? value : "");
        EXPECT_EQ(d.excerpt.value_or(""), label.role() == LabelRole::Excerpt ? value : "");
        EXPECT_EQ(d.fix.value_or(""), label.role() == LabelRole::Fix ? value : "");
        EXPECT_EQ(d.document.value_or(""), label.role() == LabelRole::Document ? value : "");
        if (label.role() == LabelRole::Field) {
            EXPECT_EQ(d.fields, (std::vector<Field>{{*FieldKey::of(label), value}}));
        } else {
            EXPECT_TRUE(d.fields.empty());
        }
        if (label.role() == LabelRole::List) {
            EXPECT_EQ(d.lists, (std::vector<ListField>{{std::string(label.field()), {value}}}));
        } else {
            EXPECT_TRUE(d.lists.empty());
        }
        EXPECT_EQ(d.message, "words");
        // A list the text form's fix holds whole (the patterns of a command) is the JSON form's alone.
        EXPECT_EQ(text_block(d), "warning[P0003]: " + (label.text_line() ? continued : std::string("words")));
        EXPECT_EQ(m.find(label), &m.items.back().value);
    }
}

// Every item of a list label is a value of its list, in their order, and a line of the text form
// under its label.
TEST(Labels, TheItemsOfAListKeepTheirOrder) {
    Message m = Message::of("E0035", "stopped");
    m.item("put back", "a").item("replaced", "b").item("put back", "c").fix("f");
    const Diagnostic d = diagnostic_of(m);
    EXPECT_EQ(d.lists, (std::vector<ListField>{{"put back", {"a", "c"}}, {"replaced", {"b"}}}));
    EXPECT_EQ(d.message, "stopped");
    EXPECT_EQ(text_block(d), "error[E0035]: stopped\n  put back: a\n  replaced: b\n  put back: c\n  fix: f");
}

// A second item of a label that has a place of its own continues the message: nothing is lost.
TEST(Labels, ASecondItemOfAPlaceContinuesTheMessage) {
    Message m = Message::of("P0028", "over");
    m.item("document", "one").item("document", "two").item("page", "a").item("page", "b");
    const Diagnostic d = diagnostic_of(m);
    EXPECT_EQ(d.document, "one");
    EXPECT_EQ(d.fields, (std::vector<Field>{{"page", "a"}}));
    EXPECT_EQ(d.message, "over\n  document: two\n  page: b");
}

}  // namespace
}  // namespace folvane::diag
