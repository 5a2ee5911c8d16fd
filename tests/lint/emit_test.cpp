/*
 * Feeds sequences of diagnostics to an Emitter and checks both what emit returns, a text or
 * nothing, and what the emitter remembers: counters by code, groups, and counts for the document
 * and the run. A defect with the same signature is grouped across pages; on the third page a note
 * takes its place, and later ones are counted without being written. In the text form a code is
 * also withheld after one hundred in a document. Rendering ends the document: it returns the lines
 * for what was withheld and clears the document counts, while the run counts go on.
 */
#include "lint/emit.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lint/collect.hpp"
#include "lint/render.hpp"

namespace folvane::lint {
namespace {

using diag::Diagnostic;
using diag::Position;

// The file decides the page and the value decides the group, as the value is part of both the
// message and a field. The line changes neither, so tests can vary it freely.
Diagnostic duplicate_id(std::string file, uint32_t line = 3, std::string value = "home") {
    Diagnostic d = Diagnostic::of("H0310", "id '" + value + "' of <a> is already used in the page");
    d.at(std::move(file), Position{line, 4});
    d.set_field("element", "a").set_field("attribute", "id").set_field("value", value);
    return d;
}

// Made by the session's own function, so that the diagnostic carries its count as data and not
// just in words. Tests that need another code or a position change the result afterwards.
Diagnostic cap_line(std::string file, uint64_t hidden) {
    return session::cap_line("H0102", hidden, std::move(file));
}

// A diagnostic worded and located as a cap line, with a `hidden` field, that no cap made.
Diagnostic cap_line_lookalike(std::string file, std::string hidden) {
    Diagnostic d = Diagnostic::of("H0102", "\u2026 and " + hidden + " more H0102 in this page");
    d.at(std::move(file));
    // The move comes last, because the message above is built from the same string.
    d.set_field("hidden", std::move(hidden));
    return d;
}

// Null means that the code was never counted, which the test without grouping relies on for P0009.
// The tests ask again after further emits and do not keep the pointer.
const emit::CodeCounter* counter(const Emitter& e, std::string_view code) {
    for (const auto& c : e.code_counters())
        if (c.code == code) return &c;
    return nullptr;
}

TEST(Signature, CodeMessageAndFieldsButNotFirstHiddenTarget) {
    EXPECT_EQ(emit::signature(duplicate_id("p.htm")),
              "H0310: id 'home' of <a> is already used in the page [element=a; attribute=id; value=home]");
    // The two links differ in file, position, target and excerpt, and must still share a
    // signature: the same broken link written on pages of different folders resolves to different
    // targets but is one defect.
    Diagnostic link = Diagnostic::of("L0001", "broken link");
    link.at("a/p.htm", Position{1, 1});
    link.set_field("link", "x.htm").set_field("target", "/a/x.htm").set_field("first", "1");
    Diagnostic other = link;
    other.at("b/p.htm", Position{9, 9});
    other.set_field("target", "/b/x.htm");
    other.excerpt = "elsewhere";
    EXPECT_EQ(emit::signature(link), "L0001: broken link [link=x.htm]");
    EXPECT_EQ(emit::signature(link), emit::signature(other));
    // Without fields there is no bracketed part at all.
    EXPECT_EQ(emit::signature(Diagnostic::of("H0001", "m")), "H0001: m");
    // The count of 50 is left out, so that cap lines of pages with different counts fall into one
    // group.
    EXPECT_EQ(emit::signature(cap_line("p.htm", 50)), "H0102: more in this page than its cap");
}

TEST(CapWeight, OnlyTheLinesOfThePageCap) {
    // The largest 64-bit count is included to show that the weight is neither narrowed nor changed
    // on its way.
    for (const uint64_t hidden : {uint64_t{1}, uint64_t{50}, UINT64_MAX}) {
        SCOPED_TRACE(hidden);
        const Diagnostic line = cap_line("p.htm", hidden);
        EXPECT_EQ(emit::cap_weight(line), hidden);
        // Its field "hidden" is written from the count it carries.
        std::string written;
        diag::for_each_field(line, [&](std::string_view key, std::string_view value) {
            written.append(key).append("=").append(value).append(";");
        });
        EXPECT_EQ(written, "hidden=" + std::to_string(hidden) + ";");
    }
    // Its words and its `hidden` field do not make a diagnostic a cap line: the count is not read
    // back from the text.
    for (const char* hidden : {"50", "+7", "x", "18446744073709551616"}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(emit::cap_weight(cap_line_lookalike("p.htm", hidden)));
    }
    Diagnostic located = cap_line("p.htm", 5);
    // A cap line names a page but no place in it, so a position is enough to disqualify one.
    located.location->position = Position{1, 1};
    EXPECT_FALSE(emit::cap_weight(located));
    Diagnostic engine = cap_line("p.htm", 5);
    // The count is still there, but with this code the diagnostic is not taken for a page's cap
    // line.
    engine.code = "P0005";
    EXPECT_FALSE(emit::cap_weight(engine));
}

TEST(Groupable, Families) {
    // The L codes are not treated as one family: L0101 and L0102 can be grouped, L0103 cannot.
    for (const char* code : {"H0310", "C0001", "X0101", "L0001", "L0005", "L0101", "L0102"})
        EXPECT_TRUE(emit::groupable(code)) << code;
    for (const char* code : {"E0001", "P0009", "L0103", "L0201", "L0301", "L0306", ""})
        EXPECT_FALSE(emit::groupable(code)) << code;
}

TEST(Emit, SameDefectOnFivePagesIsNotedOnTheThird) {
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Emitter e(emit::Flags{.json = json});
        e.open_document("Site");
        std::vector<std::optional<std::string>> out;
        for (int page = 0; page < 5; ++page)
            out.push_back(emit::emit(e, duplicate_id(fmt::format("p{}.htm", page))));
        // The three texts are asserted here because they are dereferenced below.
        ASSERT_TRUE(out[0] && out[1] && out[2]);
        EXPECT_FALSE(out[3]);
        EXPECT_FALSE(out[4]);
        EXPECT_NE(out[0]->find("H0310"), std::string::npos);
        EXPECT_NE(out[2]->find("P0009"), std::string::npos);
        EXPECT_NE(out[2]->find("is on 3 pages so far"), std::string::npos);
        ASSERT_EQ(e.groups().size(), 1u);
        EXPECT_EQ(e.groups()[0].pages, 5u);
        EXPECT_EQ(e.groups()[0].occurrences, 5u);
        EXPECT_EQ(counter(e, "H0310")->total, 5u);
        EXPECT_EQ(counter(e, "P0009")->total, 1u);
        // The order is errors, warnings, notes. All five warnings count, including the two that
        // returned nothing, and the group's P0009 is the one note.
        EXPECT_EQ(e.document_counts(), (emit::Counts{0, 5, 1}));
        // The note does not add to the warnings of the run.
        EXPECT_EQ(e.run_warnings(), 5u);
    }
}

TEST(Emit, GroupNoteInFull) {
    Emitter e;
    Diagnostic d = duplicate_id("p0.htm");
    // The fix is set because the note quotes it in parentheses after its own advice.
    d.fix = "use another id";
    emit::emit(e, d);
    d.at("p1.htm", Position{3, 4});
    emit::emit(e, d);
    d.at("p2.htm", Position{7, 1});
    // The note is the whole output, so it replaces the third diagnostic. It is placed at the
    // group's first occurrence, p0.htm:3:4, and not at 7:1 of the page that set it off.
    EXPECT_EQ(
        emit::emit(e, d),
        "p0.htm:3:4: note[P0009]: same defect on several pages, probable cause: a template or the generator "
        "common to the pages\n"
        "  code: H0310\n"
        "  signature: H0310: id 'home' of <a> is already used in the page [element=a; attribute=id; "
        "value=home]\n"
        "  cause: the same H0310 (same message and fields) is on 3 pages so far; its later occurrences in "
        "this "
        "document are counted, not written one by one\n"
        "  fix: correct the template or the generator that writes these pages, not each page (use another "
        "id), "
        "then convert again");
}

TEST(Emit, PagesCountAsTheFileChanges) {
    // Two on page 1, one on page 2, two on page 3.
    Emitter e;
    const char* files[] = {"a", "a", "b", "c", "c"};
    std::vector<bool> written;
    for (const char* f : files) {
        auto out = emit::emit(e, duplicate_id(f));
        // The text of a note also holds the code H0310, so the absence of P0009 is what shows that
        // the diagnostic itself was written. The first "c" gives the note and the second gives
        // nothing, hence two false values.
        written.push_back(out.has_value() && out->find("P0009") == std::string::npos);
    }
    EXPECT_EQ(written, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(counter(e, "P0009")->total, 1u);

    // Pages are counted as changes of file and not as distinct names: A, B, A makes three, enough
    // for the note. Pages therefore have to be emitted one after another and not mixed.
    Emitter aba;
    for (const char* f : {"A", "B", "A"}) emit::emit(aba, duplicate_id(f));
    EXPECT_EQ(aba.groups()[0].pages, 3u);
    EXPECT_TRUE(aba.groups()[0].noted);
}

TEST(Emit, DifferentFieldValuesMakeDifferentGroups) {
    Emitter e;
    // The two defects alternate on each page, yet each group keeps its own page count and gets its
    // own note on "c".
    for (const char* f : {"a", "b", "c"}) {
        emit::emit(e, duplicate_id(f, 3, "home"));
        emit::emit(e, duplicate_id(f, 4, "top"));
    }
    ASSERT_EQ(e.groups().size(), 2u);
    EXPECT_TRUE(e.groups()[0].noted);
    EXPECT_TRUE(e.groups()[1].noted);
    EXPECT_EQ(counter(e, "P0009")->total, 2u);
}

TEST(Emit, WithoutPositionOrHistoricNotGrouped) {
    Emitter e;
    for (const char* f : {"a", "b", "c", "d"}) {
        // Four pages would be enough for a note, but a diagnostic with a file and no position is
        // written each time.
        Diagnostic d = Diagnostic::of("H0001", "no DOCTYPE");
        d.at(f);
        EXPECT_TRUE(emit::emit(e, d));
        Diagnostic h = duplicate_id(f);
        // A run message replaces the whole output: neither the file, the position nor the fields
        // of the diagnostic appear in it.
        h.run_message = diag::Message::of("H0310", "old");
        EXPECT_EQ(emit::emit(e, h), "warning[H0310]: old");
    }
    EXPECT_TRUE(e.groups().empty());
}

TEST(Emit, CapLineWeighsItsHiddenCount) {
    Emitter e;
    EXPECT_TRUE(emit::emit(e, cap_line("p.htm", 50)));
    // The total grows by the 50 hidden defects while written grows by the one line, so the two
    // counters part here.
    EXPECT_EQ(counter(e, "H0102")->total, 50u);
    EXPECT_EQ(counter(e, "H0102")->written, 1u);
    EXPECT_EQ(e.document_counts().warnings, 50u);
    ASSERT_EQ(e.groups().size(), 1u);
    EXPECT_EQ(e.groups()[0].occurrences, 50u);
    EXPECT_EQ(e.groups()[0].signature, "H0102: more in this page than its cap");

    Emitter bad;
    // The lookalike counts as one and, having no position, joins no group. A real cap line has no
    // position either but is grouped.
    EXPECT_TRUE(emit::emit(bad, cap_line_lookalike("p.htm", "50")));
    EXPECT_EQ(counter(bad, "H0102")->total, 1u);
    EXPECT_TRUE(bad.groups().empty());
}

TEST(Emit, TextFormCapsEachCodeAtOneHundred) {
    Emitter text;
    Emitter json(emit::Flags{.json = true});
    int written_text = 0, written_json = 0;
    for (uint32_t i = 0; i < 150; ++i) {
        // One page, 150 distinct defects: none is grouped away.
        written_text += emit::emit(text, duplicate_id("p.htm", i, fmt::format("v{}", i))).has_value();
        written_json += emit::emit(json, duplicate_id("p.htm", i, fmt::format("v{}", i))).has_value();
    }
    // The first hundred are written and the other 50 withheld; the JSON form has no such cap.
    EXPECT_EQ(written_text, 100);
    EXPECT_EQ(written_json, 150);
    EXPECT_EQ(counter(text, "H0310")->hidden, 50u);
    EXPECT_EQ(counter(text, "H0310")->total, 150u);
    EXPECT_EQ(counter(json, "H0310")->hidden, 0u);
    // A historic message is never withheld, though it counts.
    Diagnostic h = Diagnostic::of("H0310", "m");
    h.run_message = diag::Message::of("H0310", "m");
    EXPECT_TRUE(emit::emit(text, h));
    // The written counter includes what the cap withheld: 150 from the loop and the historic one
    // make 151.
    EXPECT_EQ(counter(text, "H0310")->written, 151u);
}

// The checks read which codes the text form shows no more of in the document: a code is marked as
// its hundredth diagnostic is written, in the text form only, and unmarked as the document ends.
TEST(Emit, CodesPastTheTextCapAreMarkedUntilTheDocumentEnds) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        Emitter e(emit::Flags{.json = json});
        e.open_document("T");
        for (uint32_t i = 0; i < 99; ++i)
            (void)emit::emit(e, duplicate_id("p.htm", i, fmt::format("v{}", i)));
        // Ninety-nine are out, one short of the cap. The next diagnostic must set the mark at
        // once, without waiting for one that is withheld.
        EXPECT_FALSE(e.past_cap().reached("H0310"));
        (void)emit::emit(e, duplicate_id("p.htm", 99, "v99"));
        EXPECT_EQ(e.past_cap().reached("H0310"), !json);
        // The mark belongs to a code, so H0102 stays unmarked although H0310 has reached its cap.
        EXPECT_FALSE(e.past_cap().reached("H0102"));
        (void)render::next_document(e, "U");
        EXPECT_FALSE(e.past_cap().reached("H0310"));
    }
}

TEST(Emit, APageCapLinePastTheTextCapHidesWhatItNames) {
    // A page of 150 defects of one code: 100 located diagnostics, then the page's cap line for 50.
    Emitter text;
    text.open_document("T");
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_TRUE(emit::emit(text, duplicate_id("p.htm", i + 1, fmt::format("v{}", i))));
    Diagnostic line = cap_line("p.htm", 50);
    // The helper builds cap lines for H0102; with this code the line falls under the cap that the
    // loop has just used up.
    line.code = "H0310";
    // The line is withheld like a 101st diagnostic, but adds its weight of 50 to the hidden count.
    // Counted as one, it would make the closing line announce 1 more in place of 50.
    EXPECT_FALSE(emit::emit(text, line));
    EXPECT_EQ(counter(text, "H0310")->hidden, 50u);
    EXPECT_EQ(counter(text, "H0310")->total, 150u);
    EXPECT_EQ(
        render::render(text),
        std::vector<std::string>{
            "warning[H0310]: \u2026 and 50 more H0310 in this document (the first 100 are shown above)"});
}

TEST(Emit, NoGroupWritesEveryOccurrence) {
    Emitter e(emit::Flags{.grouping = false});
    for (int page = 0; page < 5; ++page) EXPECT_TRUE(emit::emit(e, duplicate_id(fmt::format("p{}", page))));
    EXPECT_TRUE(e.groups().empty());
    // No note was ever counted, so the code has no counter at all, not one at zero.
    EXPECT_EQ(counter(e, "P0009"), nullptr);
    // Grouping and weight are independent: the cap line still counts for its 50.
    EXPECT_TRUE(emit::emit(e, cap_line("p", 50)));
    EXPECT_EQ(counter(e, "H0102")->total, 50u);
}

TEST(Emit, SeverityCountsAndTheRunsCounts) {
    Emitter e;
    emit::emit(e, Diagnostic::of("E0001", "m"));
    emit::emit(e, Diagnostic::of("P0003", "m"));
    emit::emit(e, Diagnostic::of("P0008", "m"));
    // A code missing from the catalogue is counted as well, and does not stop the emitter.
    emit::emit(e, Diagnostic::of("Q1234", "not catalogued"));
    // Adds four verdicts without a diagnostic: they enter the totals while written stays at 0.
    // They are four of the five warnings expected below.
    e.count("L0001", 4);
    EXPECT_EQ(e.document_counts(), (emit::Counts{2, 5, 1}));
    EXPECT_EQ(e.run_errors(), 2u);
    EXPECT_EQ(e.run_warnings(), 5u);
    EXPECT_EQ(counter(e, "L0001")->total, 4u);
    EXPECT_EQ(counter(e, "L0001")->written, 0u);
    e.open_document("T");
    // Rendering ends the document, so its counts are back at zero while those of the run keep
    // their values.
    render::render(e);
    EXPECT_EQ(e.document_counts(), (emit::Counts{}));
    EXPECT_EQ(e.run_errors(), 2u);
    EXPECT_EQ(e.run_warnings(), 5u);
}

// Everything an emitter holds of a document and the run, and the lines its document ends with (which
// end the document).
std::string emitted_state(Emitter& e) {
    // The counts, counters and groups are read before render is called, because rendering clears
    // the document counts.
    std::string out = fmt::format("counts {} {} {}; run {} {} {} {}\n", e.document_counts().errors,
                                  e.document_counts().warnings, e.document_counts().notes, e.run_errors(),
                                  e.run_warnings(), e.run_checks_failed(), e.first_checks_failed());
    for (const emit::CodeCounter& c : e.code_counters())
        out += fmt::format("code {} {} {} {}\n", c.code, c.total, c.written, c.hidden);
    for (const emit::Group& g : e.groups())
        out += fmt::format("group {} {} {} {}\n", g.signature, g.pages, g.occurrences, g.noted);
    for (const std::string& line : render::render(e)) out += line + "\n";
    return out;
}

// A diagnostic that stands for several verdicts (a session's counted verdicts, one of a kind with
// their number) is recorded as each of them would be, one after another: across the cap of the text
// form, into a group noted on its third page, and in the forms and for the kinds that write each.
TEST(Emit, ADiagnosticOfSeveralVerdictsCountsAsEachWould) {
    std::vector<Diagnostic> said;
    for (uint32_t i = 0; i < 97; ++i) said.push_back(duplicate_id("p0.htm", i + 1, fmt::format("v{}", i)));
    // Takes the diagnostic by value, so that the one passed in keeps its own number.
    const auto times = [](Diagnostic d, uint64_t n) {
        d.times = n;
        return d;
    };
    said.push_back(times(duplicate_id("p0.htm", 200), 5));  // the 98th to 102nd of its code
    said.push_back(times(duplicate_id("p1.htm", 7), 4));
    said.push_back(times(duplicate_id("p2.htm", 9), 3));  // its group's third page: noted
    said.push_back(times(duplicate_id("p2.htm", 9, "top"), 2));
    Diagnostic capped = cap_line("p2.htm", 7);
    said.push_back(times(capped, 2));
    Diagnostic historic = duplicate_id("p2.htm");
    historic.run_message = diag::Message::of("H0310", "old");
    said.push_back(times(historic, 3));
    Diagnostic failed = Diagnostic::of("P0008", "stopped");
    failed.at("p2.htm");
    said.push_back(times(failed, 2));
    // Text with grouping, JSON with grouping, and text without it: each decides differently what
    // is written for a repeated diagnostic.
    for (const emit::Flags flags :
         {emit::Flags{}, emit::Flags{.json = true}, emit::Flags{.grouping = false}}) {
        SCOPED_TRACE(fmt::format("json {} grouping {}", flags.json, flags.grouping));
        // The first emitter gets each diagnostic once with its number, the second gets it that
        // many times with a number of 1, and the third returns its blocks separately through
        // emit_each.
        Emitter counted(flags), each(flags), apart(flags);
        counted.open_document("T");
        each.open_document("T");
        apart.open_document("T");
        std::string counted_out, each_out;
        std::vector<std::string> apart_blocks, each_blocks;
        for (const Diagnostic& d : said) {
            // When one diagnostic gives several blocks, emit returns them in one text with line
            // breaks between them; only then can this string equal the one built block by block
            // below.
            if (auto text = emit::emit(counted, d)) counted_out += *text + "\n";
            for (std::string& block : emit::emit_each(apart, d)) apart_blocks.push_back(std::move(block));
            for (uint64_t k = 0; k < d.times; ++k) {
                if (auto text = emit::emit(each, times(d, 1))) {
                    each_out += *text + "\n";
                    each_blocks.push_back(*text);
                }
            }
        }
        // A writer that shows each block as a message of its own gets them apart.
        EXPECT_EQ(apart_blocks, each_blocks);
        ASSERT_NE(counter(counted, "H0310"), nullptr);
        // H0310 is counted 97 + 5 + 4 + 3 + 2 + 3 = 114 times. The cap line and the failed check
        // have other codes.
        EXPECT_EQ(counter(counted, "H0310")->total, 114u);
        // In the text form H0310 has passed its hundred before the third page comes, so the note
        // is not withheld along with the code it speaks of.
        EXPECT_EQ(counted_out.find("P0009") != std::string::npos, flags.grouping);
        EXPECT_EQ(counted_out, each_out);
        // Compared last, since building the state ends the document of both emitters.
        EXPECT_EQ(emitted_state(counted), emitted_state(each));
    }
}

}  // namespace
}  // namespace folvane::lint
