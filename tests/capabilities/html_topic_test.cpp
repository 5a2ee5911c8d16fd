// The html topic: probe pages, the element classes measured on the engine, the attribute answers
// and their memo, the encoding pages, and the record the topic writes.
#include "capabilities/html_topic.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>

#include "capabilities/output.hpp"
#include "dom/names.hpp"
#include "dom/reader.hpp"

namespace folvane::capabilities::probe {
namespace {

// Builds probe pages, reads and classifies them, and checks the record made from such answers. The
// first tests use the real reader and engine: a page string becomes a tree, find_witness looks for
// a node and for the witness text, and classify_elements and the attribute memo give the answers,
// with one set of control results shared between element cases. The later tests hand html_form a
// made-up probe table, so its lists can be checked without probing elements or attributes, and
// then write the record as text and JSON. Expected names, counts and refusals are exact, so a
// change in the tables or in the engine shows up here.
TEST(HtmlProbePages, AreTheContextAroundTheMarkup) {
    // The length pins the doctype itself: the pages below are compared with the same constant and
    // would still match if it changed.
    EXPECT_EQ(PROBE_DOCTYPE.size(), 64u);
    // The witness word is inside the element and the control word after its end tag, but still
    // inside the row, so the loss of one can be told from the loss of the other.
    EXPECT_EQ(element_page("td", static_cast<size_t>(Context::row)),
              std::string(PROBE_DOCTYPE) +
                  "<html><body><table><tr><td>witness</td>control</tr></table></body></html>");
    EXPECT_EQ(element_page("_saved_from_url", 0),
              std::string(PROBE_DOCTYPE) +
                  "<html><body><_saved_from_url>witness</_saved_from_url>control</body></html>");
    // An attribute page has no witness and no end tag for the element; only the attribute, with
    // the value v, matters. Even body is written inside the context's own body.
    EXPECT_EQ(attribute_page("body", "bgcolor", 0),
              std::string(PROBE_DOCTYPE) + "<html><body><body bgcolor=\"v\">control</body></html>");
    // In the frameset context the frameset takes the place of body, and empty markup leaves the
    // control word alone.
    EXPECT_EQ(probe_page(static_cast<size_t>(Context::frameset), ""),
              std::string(PROBE_DOCTYPE) + "<html><frameset>control</frameset></html>");
}

TEST(HtmlProbePages, RefusalsAreWrittenAsTheFunctionOrTheCodeInHex) {
    // When a refusal names a function, the reason is left out of the text.
    EXPECT_EQ(refusal_text(base::Refusal("FUN_100ad220", "a reason")), "FUN_100ad220");
    // A code is printed as its 32 unsigned bits, so -1 gives eight f digits and not a minus sign.
    EXPECT_EQ(refusal_text(base::Refusal(-1)), "code 0xffffffff");
    EXPECT_EQ(refusal_text(base::Refusal(static_cast<int32_t>(0x85010001u))), "code 0x85010001");
}

// The span only views the characters. The callers pass string literals, so the bytes outlive the
// tree.
std::expected<dom::Tree, base::Refusal> read(std::string_view page) {
    return dom::read_page(std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
}

TEST(HtmlProbeWitness, FindsTheFirstNodeAndAnyWitnessText) {
    // The first b holds another word and the witness is in the second, so a search limited to the
    // found node would miss it.
    const auto tree = read("<html><body><p>x<b>one</b></p><p><b>witness</b></p></body></html>");
    ASSERT_TRUE(tree);
    const Witness b = find_witness(*tree, dom::element::b);
    ASSERT_TRUE(b.found);
    EXPECT_EQ(tree->node(b.node).element, dom::element::b);
    EXPECT_TRUE(b.witness);
    // The witness flag is the whole tree's, not the found node's.
    const Witness p = find_witness(*tree, dom::element::p);
    EXPECT_TRUE(p.found);
    EXPECT_TRUE(p.witness);
    // Roots are not examined: the body root itself is never found.
    const Witness body = find_witness(*tree, dom::element::body);
    EXPECT_FALSE(body.found);
    EXPECT_EQ(body.node, dom::NONE);

    // A page without the word shows that the flag is not simply set whenever a node is found.
    const auto plain = read("<html><body><p>control</p></body></html>");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(find_witness(*plain, dom::element::p).witness);
}

// Computed on the first call and kept until the process ends, so the cases below do not convert
// the control pages again for each element.
const ControlResults& controls() {
    static const ControlResults c = control_results();
    return c;
}

TEST(HtmlProbeElements, ClassesMeasuredOnTheEngine) {
    struct Case {
        std::string_view name;
        ElementClass expected;
        // Index of the first context in which the element gives a node; 0 is the plain body page.
        // It is empty when the element has no node, and it stays set for select and input, whose
        // node exists although the conversion is refused.
        std::optional<uint8_t> first_node_context;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"p", ElementClass::rendered, 0, std::nullopt},
        {"td", ElementClass::rendered, 1, std::nullopt},  // no cell outside a table
        {"xmp", ElementClass::rendered, 0, std::nullopt},
        {"html", ElementClass::transparent, std::nullopt, std::nullopt},
        {"blink", ElementClass::transparent, std::nullopt, std::nullopt},
        {"_saved_from_url", ElementClass::transparent, std::nullopt, std::nullopt},  // never found by name
        {"script", ElementClass::content_dropped, std::nullopt, std::nullopt},
        {"comment", ElementClass::content_dropped, std::nullopt, std::nullopt},
        {"select", ElementClass::refused, 0, "FUN_10020210"},
        {"input", ElementClass::refused, 0, "FUN_1001f5f0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A lookup by name would not give the code of this element, so the constant is used.
        const uint32_t code =
            c.name == "_saved_from_url" ? dom::element::saved_from_url : dom::element_code(c.name);
        const ElementProbe p = classify_elements(code, controls());
        // Comparing the names makes a failed check print the class in words.
        EXPECT_EQ(class_name(p.element_class), class_name(c.expected));
        EXPECT_EQ(p.first_node_context, c.first_node_context);
        EXPECT_EQ(p.refusal, c.refusal);
    }
}

// Code 0 is no element, so neither a refusal nor a context may come with the class.
TEST(HtmlProbeElements, CodeZeroIsUnknown) {
    const ElementProbe p = classify_elements(0, controls());
    EXPECT_EQ(p.element_class, ElementClass::unknown);
    EXPECT_FALSE(p.refusal);
    EXPECT_FALSE(p.first_node_context);
}

TEST(HtmlProbeElements, ARefusedControlPageRefusesTheElementsThatOnlyLiveThere) {
    // Every control page refused with a function: an element with a node gets the refusal of its
    // first node context without any page of its own being converted.
    ControlResults refused;
    for (auto& c : refused) c = base::Refusal("FUN_10012340", "a reason");
    // The body page gets a different function from the others, so the answer shows which control
    // was used: p first has a node in body, hence FUN_1001ede0 and not FUN_10012340.
    refused[static_cast<size_t>(Context::body)] = base::Refusal("FUN_1001ede0", "another");
    const ElementProbe p = classify_elements(dom::element::p, refused);
    EXPECT_EQ(p.element_class, ElementClass::refused);
    EXPECT_EQ(p.refusal, "FUN_1001ede0");
    // An element without a node is judged on the body page, whose control was refused: it keeps
    // the class its witness gives.
    EXPECT_EQ(classify_elements(dom::element::html, refused).element_class, ElementClass::transparent);
}

TEST(HtmlProbeAttributes, KeptOnTheElementsNodeAndMemoised) {
    AttributeMemo memo;
    size_t asked = 0;
    // Counts its calls, to show that the context is asked for only when a probe is really made.
    const auto body_context = [&] {
        ++asked;
        return size_t{0};
    };
    EXPECT_EQ(memo.answer("a", "href", dom::element::a, body_context), "kept");
    // The same element and attribute again: the answer comes from the memo, so both counters stay
    // at 1.
    EXPECT_EQ(memo.answer("a", "href", dom::element::a, body_context), "kept");
    EXPECT_EQ(memo.probes(), 1u);
    EXPECT_EQ(asked, 1u);
    // No code in the reader's table: found by its exact bytes.
    EXPECT_EQ(memo.answer("table", "datapagesize", dom::element::table, body_context), "kept");
    // The attributes of <body> reach the root body.
    EXPECT_EQ(memo.answer("body", "bgcolor", dom::element::body, body_context), "kept");
    // An element that makes no node loses its attributes.
    EXPECT_EQ(memo.answer("html", "lang", dom::element::html, body_context), "lost");
    // Five questions about four different pairs make four probes.
    EXPECT_EQ(memo.probes(), 4u);
}

TEST(HtmlProbeEncoding, TheCharsetOfEachPage) {
    const auto& entries = encoding_probe();
    // Fatal on a mismatch, because the loop and the checks after it index four entries.
    ASSERT_EQ(entries.size(), 4u);
    const std::array<std::string_view, 4> names{"none", "mark", "http-equiv", "charset"};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(entries[i].name, names[i]);
        EXPECT_FALSE(entries[i].refusal);
    }
    // A page without a charset is an ordinary answer: the charset is empty and so is the refusal.
    EXPECT_FALSE(entries[0].charset);
    EXPECT_EQ(entries[1].charset, "UTF-8");
    EXPECT_EQ(entries[2].charset, "UTF-8");
    EXPECT_FALSE(entries[3].charset);  // <meta charset> is never read
}

}  // namespace
}  // namespace folvane::capabilities::probe

namespace folvane::capabilities {
namespace {

using probe::ElementClass;

// A probe table that converts nothing: every element rendered but <frame>, refused.
const HtmlForm& form_of_fake_probes() {
    // Built on first use and shared by the tests below, which only read it.
    static const HtmlForm form = [] {
        probe::ElementTable table;
        // The table is indexed by element code and code 0 has a slot too, hence one more than the
        // number of elements.
        table.probes.assign(dom::ELEMENT_COUNT + 1, probe::ElementProbe{ElementClass::rendered, {}, 0});
        table.probes[0] = probe::ElementProbe{};
        // The values are the class, the refusal and the first node context. This is the one
        // refused row, so its refusal can be followed into the record and the written text.
        table.probes[dom::element::frame] = probe::ElementProbe{ElementClass::refused, "FUN_10009eb0", 7};
        // Takes the place of the attribute memo. A single pair is lost, which shows that the form
        // asks for each attribute with its own element. The views returned point at literals and
        // stay valid.
        return html_form(table, [](std::string_view element, std::string_view attribute, uint32_t) {
            return element == "a" && attribute == "href" ? std::string_view("lost")
                                                         : std::string_view("kept");
        });
    }();
    return form;
}

// Throws when the name is missing, so callers can use the result directly and the test fails with
// the name in the message. The reference points into the form, which must outlive it.
const ElementEntry& element_named(const HtmlForm& form, std::string_view name) {
    const auto found = std::ranges::find(form.elements, name, &ElementEntry::name);
    if (found == form.elements.end()) throw std::runtime_error(std::string(name) + " is not listed");
    return *found;
}

// Returns null for an attribute the element does not list; the pointer refers to the entry inside
// the element.
const AttributeEntry* attribute_named(const ElementEntry& e, std::string_view name) {
    const auto found = std::ranges::find(e.attributes, name, &AttributeEntry::name);
    return found == e.attributes.end() ? nullptr : &*found;
}

TEST(HtmlTopicForm, ElementsOfHtml401ThenTheReadersOwnNames) {
    const HtmlForm& form = form_of_fake_probes();
    // 91 elements of HTML 4.01 followed by the 22 names listed below.
    ASSERT_EQ(form.elements.size(), 113u);
    std::vector<std::string> reader_only;
    for (size_t i = 0; i < form.elements.size(); ++i) {
        const ElementEntry& e = form.elements[i];
        // The flag must agree with the position: indexes 0 to 90 are HTML 4.01, the rest are not.
        EXPECT_EQ(e.html401, i < 91) << e.name;
        if (e.html401) continue;
        reader_only.push_back(e.name);
        // The reader's own names have no DTD to draw on, so they carry no dtd, no attributes and
        // the end tag value "required".
        EXPECT_FALSE(e.dtd);
        EXPECT_EQ(e.end_tag, "required");
        EXPECT_TRUE(e.attributes.empty());
    }
    // Alphabetical, except that _saved_from_url comes last; the JSON check further down relies on
    // that by reading the last element.
    EXPECT_EQ(
        reader_only,
        (std::vector<std::string>{
            "bgsound", "blink",   "comment",  "embed", "ilayer",  "image",          "keygen",    "layer",
            "listing", "marquee", "multicol", "nobr",  "noembed", "nolayer",        "plaintext", "rt",
            "ruby",    "server",  "spacer",   "wbr",   "xmp",     "_saved_from_url"}));
    EXPECT_EQ(form.elements.back().tag_code, dom::element::saved_from_url);

    const ElementEntry& br = element_named(form, "br");
    EXPECT_EQ(br.end_tag, "forbidden");
    EXPECT_TRUE(br.empty);
    EXPECT_EQ(br.tag_code, dom::element::br);
    EXPECT_EQ(element_named(form, "p").end_tag, "optional");
    EXPECT_TRUE(element_named(form, "tbody").start_tag_optional);
    EXPECT_EQ(element_named(form, "div").end_tag, "required");
    EXPECT_EQ(element_named(form, "applet").dtd, "transitional");
    EXPECT_TRUE(element_named(form, "applet").deprecated);

    const ElementEntry& frame = element_named(form, "frame");
    EXPECT_EQ(frame.dtd, "frameset");
    EXPECT_EQ(frame.zadoza, "refused");
    EXPECT_EQ(frame.refusal, "FUN_10009eb0");
    // The refusal of frame must not spread to rendered elements.
    EXPECT_EQ(element_named(form, "p").refusal, std::nullopt);
}

TEST(HtmlTopicForm, AttributesWithTheirDtdAndRequirement) {
    const HtmlForm& form = form_of_fake_probes();
    struct Case {
        std::string_view element, attribute, dtd;
        bool deprecated, required;
        std::string_view zadoza;
    };
    const Case cases[] = {
        {"a", "href", "strict", false, false, "lost"},
        {"img", "src", "strict", false, true, "kept"},
        {"img", "alt", "strict", false, true, "kept"},
        {"img", "align", "transitional", true, false, "kept"},
        {"body", "bgcolor", "transitional", true, false, "kept"},
        {"applet", "code", "transitional", true, false, "kept"},  // an element of the loose DTD only
        {"applet", "height", "transitional", true, true, "kept"},
        {"frame", "src", "frameset", false, false, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::string(c.attribute));
        const AttributeEntry* a = attribute_named(element_named(form, c.element), c.attribute);
        // Must stop the test here, as the pointer is dereferenced next.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->dtd, c.dtd);
        EXPECT_EQ(a->deprecated, c.deprecated);
        EXPECT_EQ(a->required, c.required);
        EXPECT_EQ(a->zadoza, c.zadoza);
        EXPECT_EQ(a->code, dom::attribute_code(c.attribute));
    }
    // Only declared attributes are listed; a name the reader has no code for keeps code 0.
    EXPECT_EQ(attribute_named(element_named(form, "br"), "href"), nullptr);
    // The element declares this attribute, so it is listed even though its code is 0.
    const AttributeEntry* datapagesize = attribute_named(element_named(form, "table"), "datapagesize");
    ASSERT_NE(datapagesize, nullptr);
    EXPECT_EQ(datapagesize->code, 0u);
}

TEST(HtmlTopicForm, EntitiesAndTheirJsonThroughJq) {
    const HtmlForm& form = form_of_fake_probes();
    // The 252 entities of HTML 4.01 and apos, the one entry marked as not belonging to it.
    ASSERT_EQ(form.entities.size(), 253u);
    EXPECT_EQ(form.entities.front().name, "AElig");
    EXPECT_EQ(form.entities.back().name, "zwnj");
    for (const EntityEntry& e : form.entities) EXPECT_EQ(e.html401, e.name != "apos") << e.name;

    const Topic topic{TopicId::html, form};
    const std::string text = write_text(topic);
    EXPECT_NE(text.find("\n    entity AElig: U+00C6, html401 true\n"), std::string::npos);
    EXPECT_NE(text.find("\n    page mark: charset UTF-8, refusal null\n"), std::string::npos);
    // Only frame is refused in the made-up table, so this can match no other element.
    EXPECT_NE(text.find("\n      zadoza: refused\n      refusal: FUN_10009eb0\n      attribute "),
              std::string::npos);

    // Skipping ends the test here; the checks of the text form have already run.
    if (std::system("command -v jq >/dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
    // The process id keeps runs at the same time from sharing a file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("folvane-html-topic-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before jq opens it.
    std::ofstream(path, std::ios::binary) << write_json(topic) << "\n";
    std::string out;
    // The filter reduces the record to one short line; the attributes are only compared with 1000,
    // so their exact number is not fixed. If the pipe cannot be opened, out stays empty and the
    // comparison fails.
    if (FILE* p = popen(("jq -c '[.topic, (.elements|length), (.entities|length), .elements[-1].name, "
                         "([.elements[].attributes[]]|length > 1000), .encoding[3]]' '" +
                         path.string() + "'")
                            .c_str(),
                        "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        // A failing jq changes the output, so the comparison fails and shows what had been
        // printed.
        if (pclose(p) != 0) out = "jq failed: " + out;
    }
    std::filesystem::remove(path);
    EXPECT_EQ(out,
              R"(["html",113,253,"_saved_from_url",true,{"name":"charset","charset":null,"refusal":null}])"
              "\n");
}

}  // namespace
}  // namespace folvane::capabilities
