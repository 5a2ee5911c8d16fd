/*
 * Builds the record of one topic for the writers to print, and holds the fixed wording that goes
 * with it: the workflow, the exit codes and the notes. build_topics chooses by id: the index and
 * the command line come from a short list and the caller's help texts, the css and html records
 * from their own modules. The diagnostics and ixl records are derived here from diag::codes::TABLE
 * and ixl::SCHEMA, so a row added to either table reaches the output without a change here. The
 * ixl record also carries example lists, the complete one generated by walking the same schema.
 */
#include "capabilities/topics.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "capabilities/css_topic.hpp"
#include "capabilities/html_topic.hpp"
#include "crawl/links.hpp"
#include "diag/codes.hpp"
#include "ixl/schema.hpp"
#include "ixl/write.hpp"

namespace folvane::capabilities {

// The writers number the steps by position, so moving a row renumbers them. The size is fixed in
// the type: an extra row fails to compile, but a missing one compiles and leaves an empty step at
// the end, so change the 5 together with the rows.
const std::array<WorkflowStep, 5> WORKFLOW = {{
    {"folvane-builder capabilities", 0,
     "what this build reads and writes, one topic at a time (--format json for a script)"},
    {"folvane-builder init site/index.htm", 0,
     R"TEXT(site/<name>.ixl, with the generated sommaire.htm start page and bookmarks.htm unless the site has a table of contents; the pages init writes are UTF-8 with a <meta http-equiv="Content-Type"> when index.htm is read as UTF-8 (its byte order mark, a <meta> that declares charset=utf-8 in either form, or bytes past ASCII that are UTF-8), else ASCII without a meta charset (the converter reads them in eight bits, and check accepts them))TEXT"},
    {"folvane-builder check site/<name>.ixl --diagnostics json --report json", 0,
     "one JSON line per defect, a summary line and a report line per document, and no warning nor error: fix "
     "the pages or the .ixl each diagnostic names and rerun until this exit code (P0009 is a note: a "
     "template "
     "repeats the same defect from page to page)"},
    {"folvane-builder site/<name>.ixl -o out/ --report json", 0,
     R"TEXT(one .pdb per document of the list in out/, and one {"type":"report"} line per document on stdout)TEXT"},
    {"folvane-builder info out/<name>.pdb", 0,
     "the title, type, records and text of the written document, read back from its bytes"},
}};

// A script cannot tell the two causes of code 2 apart by the exit code alone.
const std::array<CheckExitCode, 3> CHECK_EXIT_CODES = {{
    {0, "check: no warning nor error"},
    {1, "check: at least one warning and no error"},
    {2,
     "check: at least one error, or check stopped on an error (bad option, missing file, a document the css "
     "engine refuses)"},
}};

// Kept on one line, like the other two notes: the text form prints it behind `note: ` as a single
// line, and a line feed inside it would break that form.
const std::string_view HTML_NOTE =
    R"NOTE(zadoza and refusal are probed on the ported engine, one micro-page per context (body, table, row, cell, map, select, head, frameset) holding the element around a witness text: `rendered` makes a node of its own and its witness reaches the tree (style keeps its text in the style root, which the reader applies, and title its own in the title root), `transparent` makes no node and its witness passes on (html, head and body included: their content goes to the root of the tree), `content_dropped` keeps neither (the lexer captures and discards the content of script, noframes, server and comment), `refused` is a page the ported engine (--engine css) refuses, refusal naming the function of the DLL it does not port or the negative code of the DLL itself (code 0x and its eight hexadecimal digits, which names no function); without --engine, the CLI then converts the document with --engine legacy and a warning, and `unknown` a tag with no code. An element declared EMPTY has no content of its own: the witness stands after its tag, in the block that holds it. An attribute is `kept` when it reaches the tree of the node of its element, by code or by its exact bytes when the DLL has no code for it, and `lost` when that element makes no node, the `<body>` excepted, whose attributes reach the root body that every tree holds before any tag; kept says only that the value reaches the tree, where a CSS attribute selector can match it; it does not say a handler applies it: an attribute with code 0 (no code in the DLL table, e.g. datapagesize) is applied by no handler. encoding names four probed pages, the charset read from each: none for a page without a declaration, the byte order mark of a UTF-8 page, the meta http-equiv="Content-Type", and a <meta charset>, which the DLL never reads)NOTE";

const std::string_view CSS_NOTE =
    R"NOTE(every name and id comes from the table of the engine; what a name does is probed with judge_css, the judge of the lint (--diagnostics), on a micro-sheet that uses it: a property's accepts holds the values judge_css reports nothing for on `p{property:value}` — accepted means the ported analyser keeps the value, not that dIzev displays it; `analysed` means FUN_1007ffc0 has an analyser for the property, `ignored` that it has none (X0001), and analyser is the address of that analyser, the one C0102 prints (its ported function is the arm of props::analyze with the same id). any_identifier is true when the analyser keeps an identifier no table of the engine holds (a font family, say), and keywords is then empty: the analyser keeps any name. A unit is accepted when a property keeps `1<unit>`, else the row gives the diagnostic of the first property the analyser reads (an `ignored` one would answer X0001, which says nothing of the value); a colour is probed on the first property that keeps a colour name, else on the first analysed one; a refused row names the code and the message of its own diagnostic. at_rules, media, pseudo, selectors and sources are probed on a minimal sheet that uses them: a pseudo is tried bare then with an argument (`p:<name>(v){}`, the sheet form of `:lang(fr)`), and the first form the parser reads is the one judged. selectors is the only list written by hand (CSS 2 has no selector table in the DLL): the forms of its grammar, one sheet each. sources tells the three places a sheet comes from; the bytes of a linked sheet go through the same judge as a <style>, and a sheet the checker cannot open is L0201 (a fact of the checker, not of the analyser).)NOTE";

// Its last sentences describe what ixl_form puts in the examples, so they have to change along
// with complete_example and the call of ixl::new_list.
const std::string_view IXL_NOTE =
    R"NOTE(every field comes from ixl::SCHEMA, the table the reader of a list resolves each option through; support says what the reader does with a value: read (it reaches the converter), unsupported (read, then reported: the port does not honour it) and ignored (only the default is admitted). An element absent from the list keeps default; a reported value refuses the document under --engine css. examples.page is the one page both lists convert: examples.minimal is ixl::new_list (a source and a destination), examples.complete one document with every field at its default (a Specification names another document, so it is listed above but left out of the example).)NOTE";

// Both example lists name their source page.htm, while the record carries this page without a file
// name.
const std::string_view EXAMPLE_PAGE =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\n"
    "<html><head><title>Example</title></head>\n"
    "<body><p>A page converted alone.</p></body></html>\n";

// Returns the text under the heading "### <code>" up to the next heading of level one to three,
// trimmed at both ends. It is empty when no heading matches. In "### C0102\nText.\n### C0103\n",
// the code C0102 gives "Text.".
std::string catalogue_text(std::string_view catalogue, std::string_view code) {
    std::string text;
    bool collecting = false;
    while (!catalogue.empty()) {
        const size_t end = catalogue.find('\n');
        std::string_view line = catalogue.substr(0, end);
        // The last line may lack a line feed; the whole rest is then removed, because npos + 1
        // would wrap to 0 and the loop would never end.
        catalogue.remove_prefix(end == std::string_view::npos ? catalogue.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("### ")) {
            // The first matching section wins: the next heading stops the scan, even if it repeats
            // the code.
            if (collecting) break;
            // The whole heading has to equal the code once blanks are trimmed, so a heading with a
            // title after the code does not match.
            collecting = base::utf8::trim_white_space(line.substr(4)) == code;
        } else if (line.starts_with("# ") || line.starts_with("## ")) {
            if (collecting) break;
        } else if (collecting) {
            // Headings of level four and deeper reach this branch and are kept as text. Blank
            // lines are kept too, and the text writer later splits paragraphs on them.
            text.append(line);
            text.push_back('\n');
        }
    }
    // Copied into a new string because the trimmed view points into the local `text`.
    return std::string(base::utf8::trim_white_space(text));
}

// Appends the rows that stand directly under `parent`, in table order, each at its default. Deeper
// rows are not written: with the parent "Bookmarks", a row at "Bookmarks/Document/X" is passed
// over, since its own parent is "Bookmarks/Document".
void ixl_topic(std::string& out, std::string_view parent, size_t indentation) {
    const std::string indent(indentation, ' ');
    for (const ixl::Row& row : ixl::SCHEMA) {
        const size_t slash = row.path.rfind('/');
        const std::string_view row_parent = slash == std::string_view::npos ? "" : row.path.substr(0, slash);
        if (row_parent != parent) continue;
        const std::string_view name = row.element();
        const std::string value = ixl::xml_escape(row.default_value);
        // The Value and Item forms carry their default in an attribute and are written even when
        // it is empty, as value="". The other forms hold it as element text and are left out when
        // there is none.
        if (row.form == ixl::Form::Value || row.form == ixl::Form::Item) {
            out += fmt::format("{}<{} value=\"{}\"/>\n", indent, name, value);
        } else if (!value.empty()) {
            out += fmt::format("{}<{}>{}</{}>\n", indent, name, value, name);
        }
    }
}

namespace {

// What the index lists, in the order printed. `index` and `all` are not among them. A new topic
// has to be added here as well as to the switch of build_topics.
std::vector<TopicId> described_topics() {
    return {TopicId::html, TopicId::css, TopicId::ixl, TopicId::diagnostics, TopicId::cli};
}

DiagnosticsForm diagnostics_form() {
    DiagnosticsForm form;
    const std::string_view catalogue = diag::codes::catalogue();
    // The catalogue is searched again for each row, so its sections may stand in another order
    // than the table. A code without a section still gets its entry, with an empty text.
    for (const diag::codes::Row& row : diag::codes::TABLE)
        form.codes.push_back({row.code, row.severity, catalogue_text(catalogue, row.code)});
    return form;
}

// One document carrying every option field at its default, group by group in the order in which
// the groups first occur in the table.
std::string complete_example() {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zAdozADocumentList>\n  <zAdozADocument>\n    <Source>\n"
        "      <Sources>\n        <Path>page.htm</Path>\n      </Sources>\n";
    // The options of Source go in the same element as the hand-written Sources above, which is why
    // the loop over the groups skips Source.
    ixl_topic(out, "Source", 6);
    out +=
        "    </Source>\n    <Destination>\n      <Title>book</Title>\n      <Files>\n        "
        "<Path>out/</Path>\n"
        "      </Files>\n    </Destination>\n";
    // Each group is taken once, at its first row, so rows of one group need not be adjacent in the
    // table for the group to get a single element.
    std::vector<std::string_view> groups;
    for (const ixl::Row& row : ixl::SCHEMA)
        if (std::ranges::find(groups, row.group()) == groups.end()) groups.push_back(row.group());
    for (std::string_view group : groups) {
        if (group == "Source") continue;
        // The fields of this group stand one level deeper, inside a Document element, so they need
        // the longer parent path and two more blanks of indentation. Rows of the group under
        // another parent are left out of the example.
        if (group == "Bookmarks") {
            out += "    <Bookmarks>\n      <Document>\n";
            ixl_topic(out, "Bookmarks/Document", 8);
            out += "      </Document>\n    </Bookmarks>\n";
            continue;
        }
        out += fmt::format("    <{}>\n", group);
        ixl_topic(out, group, 6);
        out += fmt::format("    </{}>\n", group);
    }
    out += "  </zAdozADocument>\n</zAdozADocumentList>\n";
    return out;
}

IxlForm ixl_form() {
    IxlForm form;
    for (const ixl::Row& row : ixl::SCHEMA) {
        FieldEntry field;
        field.path = row.path;
        field.form = ixl::form_name(row.form);
        field.type = ixl::kind_name(row.kind);
        for (const ixl::Value& v : row.values)
            field.values.push_back({std::string(v.name), std::string(ixl::support_name(v.support))});
        field.default_value = row.default_value;
        // Only Integer rows take a bound from the table; for the other kinds the field keeps its
        // initial value.
        if (row.kind == ixl::Kind::Integer) field.max = row.upper_bound;
        field.effect = row.effect;
        form.fields.push_back(std::move(field));
    }
    form.page = EXAMPLE_PAGE;
    const std::vector<std::string> sources{"page.htm"};
    // The title, source and destination repeat those written out in complete_example, so both
    // lists convert the same page to the same place. Change them together.
    form.minimal = ixl::new_list("book", sources, "out/", {}, {});
    form.complete = complete_example();
    return form;
}

}  // namespace

// Gives the record of a single topic, or a message when the id has none. The switch has no default
// label, so a compiler that warns about unhandled enumerators can point out a new TopicId.
std::expected<Topic, std::string> build_topics(TopicId id, const HelpTexts& help) {
    switch (id) {
        case TopicId::index:
            return Topic{id, IndexForm{described_topics()}};
        case TopicId::cli:
            return Topic{id, CliForm{{{"folvane-builder", help.main},
                                      {"folvane-builder init", help.init},
                                      {"folvane-builder dir", help.dir}}}};
        case TopicId::diagnostics:
            return Topic{id, diagnostics_form()};
        case TopicId::ixl:
            return Topic{id, ixl_form()};
        case TopicId::css:
            return Topic{id, css::css_topic()};
        case TopicId::html:
            return Topic{id, html_topic()};
        // `all` leaves the switch and ends in the error below: a caller who wants every topic has
        // to ask for them one id at a time.
        case TopicId::all:
            break;
    }
    return std::unexpected(
        fmt::format("'{}' asks for every topic and has no record of its own", topic_name(id)));
}

}  // namespace folvane::capabilities
