// One document through the css engine, from its run options to the database bytes, read back by
// the document reader.
#include "document/convert.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "diag/text.hpp"
#include "document/loop.hpp"
#include "format/read/charset.hpp"
#include "format/read/doc.hpp"
#include "format/read/inflate.hpp"
#include "short_folder.hpp"

namespace folvane::document::out {
namespace {

namespace ff = folvane_format;
namespace fr = folvane_format::read;

// The fields of a shown page that the tests compare. The url is an owned string, so it can still
// be read after the callback returns, and the defaulted equality lets a whole vector of pages be
// compared in one EXPECT_EQ.
struct Shown {
    image::PageKind kind;
    std::string url;
    uint32_t index, depth, referrer;
    bool operator==(const Shown&) const = default;
};

// Keeps the pages in the order convert shows them, so the tests can check order, count and kind
// after the run. Unloaded images are dropped, as no test here looks at them.
struct Recorder final : image::PageSink {
    std::vector<Shown> pages;
    void page(const image::Page& p) override {
        pages.push_back({p.kind, std::string(p.url), p.index, p.depth, p.referrer});
    }
    void image_unloaded(std::string_view, image::ImageCode) override {}
};

// Seconds since the Unix epoch. A fixed value is needed because the run's date goes into the
// database: with the clock in its place, two runs could not be compared byte for byte.
constexpr uint64_t kDate = 1700000000;  // 2023-11-14

// Options for a run on one page held in memory. The path is copied into sources before it is moved
// into provided_pages; the other order would leave sources with a moved-from string, and the two
// must match for the page to be found.
RunOptions with_page(std::string path, std::string contents) {
    RunOptions o;
    o.title = "Notes";
    o.sources = {path};
    o.provided_pages.push_back({std::move(path), std::move(contents)});
    o.content_sniffing = true;
    return o;
}

// Turns any outcome into one string: "converted" on success, the refusal's own text when it names
// a function, "code" for another refusal. RefusalsInTheirOrder can thus hold accepted and refused
// inputs in one table.
std::string refusal_text(const std::expected<ConvertedBytes, base::Refusal>& r) {
    return r ? std::string("converted") : r.error().is_function() ? r.error().text() : "code";
}

// The text as stored, not decoded, which is enough for a search of ASCII words. A failure to open
// or read comes back as a string too, so the caller's search fails and prints the reason.
std::string text_of(const ConvertedBytes& c) {
    auto opened = fr::doc::open_bytes(c.bytes);
    if (!opened) return "unreadable: " + opened.error().text();
    const fr::Document& doc = **opened;
    ff::Bytes text;
    if (!fr::inflate::read_text_record(doc, 0, doc.header().text_length, text)) return "no text";
    return std::string(text.begin(), text.end());
}

// The run's title and the page's own title differ on purpose ("Notes" and "A"), so that the check
// of the database name shows which of the two is used.
TEST(Convert, HtmlPageReadsBackWithItsTextAndTitle) {
    RunOptions o = with_page("site/a.htm", "<title>A</title><p>Wrens nest low.</p><p>Robins sing.</p>");
    ConversionState state;
    Recorder sink;
    auto c = convert(o, kDate, state, sink);
    ASSERT_TRUE(c) << refusal_text(c);
    // Index 0 and depth 0 mark the first page, given as a source; 0xFFFFFFFF stands in the
    // referrer field because no page led to it.
    EXPECT_EQ(sink.pages,
              (std::vector<Shown>{{image::PageKind::Html, "file:///site/a.htm", 0, 0, 0xFFFFFFFF}}));
    EXPECT_FALSE(state.text_page);
    // After a successful run no current page is left. After the refused run in
    // PagesShownBeforeARefusalOrWithoutText it still names the page.
    EXPECT_FALSE(state.current_page);
    const std::string text = text_of(*c);
    EXPECT_NE(text.find("Wrens nest low."), std::string::npos) << text;
    EXPECT_NE(text.find("Robins sing."), std::string::npos) << text;
    // A Palm database starts with its name, here the title of the run, closed by a zero byte at
    // offset 5.
    EXPECT_EQ(std::string(c->bytes.begin(), c->bytes.begin() + 5), "Notes");
    EXPECT_EQ(c->bytes[5], 0);
    // The database header holds the type at 60 to 63 and the creator at 64 to 67, read here as one
    // string of eight characters.
    EXPECT_EQ(std::string(c->bytes.begin() + 60, c->bytes.begin() + 68), "SDocZazI");
    EXPECT_EQ(c->pages, 1u);
    // The header's record count is a 16-bit big-endian number at offset 76, and the count convert
    // reports must agree with it.
    EXPECT_EQ(c->records, size_t{ff::get_be16(c->bytes, 76).value()});

    // The same input, the same bytes: the dates come from the run's date.
    ConversionState again_state;
    // A fresh state and sink, so that nothing left by the first run can shape the second.
    Recorder again_sink;
    auto again = convert(o, kDate, again_state, again_sink);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, c->bytes);
}

TEST(Convert, TextPagesTakeTheirTitleAndCharset) {
    // Valid UTF-8 with a letter over 0x7F, sniffed: record 0 says UTF-8 (flags 8, MIBenum 106).
    RunOptions o = with_page("notes.txt", "Caf\xC3\xA9 notes\n");
    // The state tells afterwards that the page was plain text: text_page is set here and stays
    // false for the HTML page of the test above.
    ConversionState state;
    Recorder sink;
    auto c = convert(o, kDate, state, sink);
    ASSERT_TRUE(c) << refusal_text(c);
    EXPECT_TRUE(state.text_page);
    ASSERT_EQ(sink.pages.size(), 1u);
    EXPECT_EQ(sink.pages[0].kind, image::PageKind::Text);
    auto opened = fr::doc::open_bytes(c->bytes);
    ASSERT_TRUE(opened);
    const ff::Bytes record0((*opened)->record(0).value().begin(), (*opened)->record(0).value().end());
    // In record 0 the flags word is at 0x24 and the MIBenum at 0x3A, both big-endian. They are
    // read from the raw bytes, so this check does not rest on the reader's own header fields.
    EXPECT_EQ(ff::get_be16(record0, 0x24).value(), 0x0008);
    EXPECT_EQ(ff::get_be16(record0, 0x3A).value(), 106);

    // ASCII only: no charset is declared, flags and word stay 0.
    RunOptions ascii = with_page("plain.txt", "just ascii\n");
    ConversionState s2;
    Recorder k2;
    auto a = convert(ascii, kDate, s2, k2);
    ASSERT_TRUE(a) << refusal_text(a);
    auto read = fr::doc::open_bytes(a->bytes);
    ASSERT_TRUE(read);
    const ff::Bytes r0((*read)->record(0).value().begin(), (*read)->record(0).value().end());
    EXPECT_EQ(ff::get_be16(r0, 0x24).value(), 0);
    EXPECT_EQ(ff::get_be16(r0, 0x3A).value(), 0);
    // The missing charset declaration must not cost the text itself.
    EXPECT_NE(text_of(*a).find("just ascii"), std::string::npos);
}

// The document's text decoded by our reader in the charset its record 0 names.
std::string decoded_text(const ConvertedBytes& c) {
    auto opened = fr::doc::open_bytes(c.bytes);
    if (!opened) return "unreadable: " + opened.error().text();
    const fr::Document& doc = **opened;
    ff::Bytes text;
    if (!fr::inflate::read_text_record(doc, 0, doc.header().text_length, text)) return "no text";
    return fr::decode_text(fr::charset_of(doc.header().encoding_flags, doc.header().charset_mib), text);
}

// One document has one code page, so pages in different charsets must end up in a common one. Each
// case gives the pages' raw bytes, the words expected after decoding, and the charset the result
// reports.
TEST(Convert, PagesOfSeveralCharsetsShareOneCodePage) {
    struct Case {
        const char* name;
        std::vector<ProvidedPage> pages;
        std::vector<std::string> words;  // as UTF-8
        const char* charset;             // of the "Wrote" line
    };
    // The bytes choose the path: 0xE9 alone is the Latin-1 letter and no valid UTF-8, while 0x93
    // and 0x94 are curly quotes in Windows-1252. The Cyrillic words have no place in Windows-1252,
    // so those documents can keep their text only in UTF-8. The last case shows that UTF-8 is not
    // chosen when the pages agree without it.
    const Case cases[] = {
        {"an undeclared Latin-1 page, then a UTF-8 one: converted again in UTF-8",
         {{"p1.htm", "<p>caf\xE9</p>"},
          {"p2.htm", "<meta charset=utf-8><p>na\xC3\xAFve \xD0\x9F\xD1\x80\xD0\xB8</p>"}},
         {"caf\xC3\xA9", "na\xC3\xAFve", "\xD0\x9F\xD1\x80\xD0\xB8"},
         "UTF-8"},
        {"an ASCII text, then a UTF-8 one: UTF-8 from there on",
         {{"a.txt", "plain\n"}, {"b.txt", "caf\xC3\xA9\n"}},
         {"plain", "caf\xC3\xA9"},
         "UTF-8"},
        {"a Latin-1 text, then a UTF-8 one",
         {{"a.txt", "caf\xE9\n"}, {"b.txt", "na\xC3\xAFve\n"}},
         {"caf\xC3\xA9", "na\xC3\xAFve"},
         "UTF-8"},
        {"a page declared windows-1252, then a UTF-8 one past its characters",
         {{"p1.htm", "<meta charset=windows-1252><p>caf\xE9 \x93q\x94</p>"},
          {"p2.htm", "<meta charset=utf-8><p>\xD0\x9F\xD1\x80\xD0\xB8</p>"}},
         {"caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D", "\xD0\x9F\xD1\x80\xD0\xB8"},
         "UTF-8"},
        {"two pages of one charset keep it",
         {{"p1.htm", "<p>caf\xE9</p>"}, {"p2.htm", "<p>na\xEFve</p>"}},
         {"caf\xC3\xA9", "na\xC3\xAFve"},
         "Windows-1252"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RunOptions o;
        o.title = "Mixed";
        o.content_sniffing = true;
        // The order of the sources sets the page order, and with it the indexes checked below.
        for (const ProvidedPage& p : k.pages) o.sources.push_back(p.path);
        o.provided_pages = k.pages;
        ConversionState state;
        Recorder sink;
        auto c = convert(o, kDate, state, sink);
        ASSERT_TRUE(c) << refusal_text(c);
        // The reported charset is compared apart from the text, since a text could decode well
        // under an unexpected name.
        EXPECT_EQ(c->charset, k.charset);
        EXPECT_EQ(c->pages, k.pages.size());
        // Each page is shown once, even when the document was converted again.
        ASSERT_EQ(sink.pages.size(), k.pages.size());
        // The index must equal the page's place in the sources, which would not hold if a second
        // conversion went on counting.
        for (size_t i = 0; i < k.pages.size(); ++i) EXPECT_EQ(sink.pages[i].index, i);
        // Decoded before the search, as the expected words are UTF-8 and the stored bytes may not
        // be: in the last case the accented letter is the single byte 0xE9.
        const std::string text = decoded_text(*c);
        for (const std::string& word : k.words) EXPECT_NE(text.find(word), std::string::npos) << text;
        // EF BF BD is U+FFFD, the replacement character. Finding it would mean that some byte
        // could not be decoded in the charset that record 0 names.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
    }
}

TEST(Convert, RefusalsInTheirOrder) {
    // The refusal is a prefix of the expected text, so a case may give the function alone or the
    // detail after it. "converted" marks an input that must pass, mostly a near neighbour of a
    // refused one.
    struct Case {
        const char* what;
        RunOptions input;
        const char* refusal;
    };
    RunOptions none;
    RunOptions macro = with_page("a.htm", "<p>x");
    macro.title = "See \\Xtitle";
    RunOptions lower_macro = with_page("a.htm", "<p>x");
    lower_macro.title = "See \\xtitle";
    // Breaks two rules at once. The source charset alone is refused with FUN_10068f20, as
    // html_charset shows, so getting FUN_10024510 here proves that the bookmark check comes first.
    RunOptions several = with_page("a.htm", "<p>x");
    several.list.bookmark_use_file = true;
    several.list.bookmark_named_anchors = true;
    several.list.source_charset = 106;
    // The accented letter is C3 A9 in UTF-8, two bytes over 0x7F in an otherwise plain pattern.
    RunOptions wide_exclude = with_page("a.htm", "<p>x");
    wide_exclude.exclude_patterns = {"WC::caf\xC3\xA9*"};
    // The refusal is for this exact title: the next input adds one trailing blank and is
    // converted.
    RunOptions named = with_page("a.htm", "<p>x");
    named.title = "dIzev";
    RunOptions named_blank = with_page("a.htm", "<p>x");
    named_blank.title = "dIzev ";
    // Capitals and blanks around the value must not hide the refresh: it is refused like the plain
    // spelling in the next test.
    RunOptions refresh = with_page("a.htm", "<meta http-equiv=\" REFRESH \" content=\"1\"><p>x");
    RunOptions content_type =
        with_page("a.htm", "<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>x");
    RunOptions base = with_page("a.htm", "<base href=\"http://example.org/\"><p>x");
    RunOptions html_charset = with_page("a.htm", "<p>x");
    html_charset.list.source_charset = 106;
    RunOptions external = with_page("a.htm", "<p>x");
    external.command_line_external = true;
    // E2 80 A8 is U+2028 and, in the next input, C2 85 is U+0085. Both are line breaks outside
    // ASCII, and they sit in different slots (3 and 9) to show that the check is not tied to one
    // slot.
    RunOptions line_separator = with_page("a.htm", "<p>x");
    line_separator.list.messages[3] = "one\xE2\x80\xA8two";
    RunOptions next_line = with_page("a.htm", "<p>x");
    next_line.list.messages[9] = "one\xC2\x85two";
    RunOptions accented = with_page("a.htm", "<p>x");
    accented.list.messages[0] = "caf\xC3\xA9";
    // Copied after slot 0 got its accented text, so it has two faults: slot 0 is refused once the
    // list is not UTF-8, and slot 1 holds U+2028. Getting FUN_100590c0 and not FUN_100595b0 shows
    // that slot 0 is settled first.
    RunOptions accented_unported = accented;
    accented_unported.list.list_not_utf8 = true;
    accented_unported.list.messages[1] = "one\xE2\x80\xA8two";
    RunOptions export_all = with_page("a.htm", "<p>x");
    export_all.list.target_flags = 1;
    export_all.export_names = true;

    const Case cases[] = {
        {"no source", none, "FUN_10011530: a document without source"},
        {"a message with U+2028", line_separator, "FUN_100595b0"},
        {"a message with U+0085", next_line, "FUN_100595b0"},
        {"an accented message", accented, "converted"},
        {"the first slot's refusal first", accented_unported, "FUN_100590c0"},
        {"\\X in the title", macro, "FUN_10024ea0"},
        {"\\x is no macro", lower_macro, "converted"},
        {"the bookmark charset first", several, "FUN_10024510"},
        {"an exclude pattern over 0x7f", wide_exclude, "FUN_00429bf0"},
        {"the name dIzev", named, "FUN_10013af0"},
        {"dIzev with a blank", named_blank, "converted"},
        {"meta refresh", refresh, "FUN_10009750"},
        {"meta content-type", content_type, "converted"},
        {"base", base, "FUN_10009eb0: the base or frameset walk of the pre-scan (handler vtable 0x1011f000)"},
        {"an HTML page with a Source/CharSet", html_charset, "FUN_10068f20"},
        {"an external document of the command line", external, "FUN_0042bd40"},
        {"Export all without the writer flag", export_all, "FUN_100b39f0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // State and sink are made anew for each case, because a refused run leaves its marks in
        // the state.
        ConversionState state;
        Recorder sink;
        const std::string got = refusal_text(convert(k.input, kDate, state, sink));
        EXPECT_TRUE(got.starts_with(k.refusal)) << got;
    }
}

// Three runs on what the sink and the state hold when a page cannot be converted: a refused page,
// a missing file, and a source of unknown type beside a good one.
TEST(Convert, PagesShownBeforeARefusalOrWithoutText) {
    // A page refused by its own conversion has been shown first.
    RunOptions refresh = with_page("a.htm", "<meta http-equiv=refresh content=1><p>x");
    ConversionState state;
    Recorder sink;
    ASSERT_FALSE(convert(refresh, kDate, state, sink));
    EXPECT_EQ(sink.pages.size(), 1u);
    EXPECT_EQ(sink.pages[0].kind, image::PageKind::Html);
    // The refused page stays named in the state, with a backslash before its path, so a caller can
    // tell where the run stopped.
    ASSERT_TRUE(state.current_page);
    EXPECT_EQ(*state.current_page, "\\a.htm");

    // A missing source is shown unopened; the document then holds no text and is refused.
    RunOptions missing;
    missing.sources = {"/nonexistent/folvane/missing.htm"};
    ConversionState s2;
    Recorder k2;
    const std::string got = refusal_text(convert(missing, kDate, s2, k2));
    EXPECT_TRUE(got.starts_with("FUN_100bd1e0")) << got;
    ASSERT_EQ(k2.pages.size(), 1u);
    // A rooted path keeps its root after the "file:///" prefix.
    EXPECT_EQ(k2.pages[0].url, "file:////nonexistent/folvane/missing.htm");
    // The url was checked just above, so it is compared with itself here and the line tests the
    // kind, index, depth and referrer.
    EXPECT_EQ(k2.pages[0], (Shown{image::PageKind::Unopened, k2.pages[0].url, 0, 0, 0xFFFFFFFF}));
    // The missing file was not opened, so it does not become the current page, unlike the refused
    // page above.
    EXPECT_FALSE(s2.current_page);

    // A source of no known kind: one warning, one untyped page; a source given twice counts once.
    RunOptions untyped;
    untyped.sources = {"a.htm", "data.bin", "a.htm"};
    // The length 2 is needed: built from the literal alone, the string would end at its first
    // byte, a zero, and be empty.
    untyped.provided_pages = {{"a.htm", "<p>text"}, {"data.bin", std::string("\0\1", 2)}};
    untyped.content_sniffing = true;
    ConversionState s3;
    Recorder k3;
    auto c = convert(untyped, kDate, s3, k3);
    ASSERT_TRUE(c) << refusal_text(c);
    // Three sources give two pages, as the second a.htm is dropped; data.bin is shown although it
    // is not converted.
    ASSERT_EQ(k3.pages.size(), 2u);
    EXPECT_EQ(k3.pages[1].kind, image::PageKind::Untyped);
    ASSERT_EQ(c->warnings.size(), 1u);
    EXPECT_EQ(c->warnings[0].code, "P0005");
    EXPECT_EQ(
        diag::text_block(c->warnings[0]),
        "warning[P0005]: Unsupported content type: the source is not converted\n  url: file:///data.bin");
    // The document holds one page: a.htm, given twice, and not the untyped source.
    EXPECT_EQ(c->pages, 1u);
}

// Shows each page, once it is read, to a hook that may change the disk before the next page is
// read, as another program may during a run.
struct Hooked final : image::PageSink {
    // Must be set before convert runs, since calling an empty std::function throws.
    std::function<void(const image::Page&)> hook;
    void page(const image::Page& p) override { hook(p); }
    void image_unloaded(std::string_view, image::ImageCode) override {}
};

// A folder listed while a page named a file in another case: a file that appears there in
// another case than an older one, or that such a file is renamed to, is the file read.
TEST(Convert, AFileChangedDuringTheRunIsTheOneRead) {
    namespace fs = std::filesystem;
    // The change is made in the middle of the run, and read is the text that must then be found in
    // the document.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        const char* read;
    };
    // "created" leaves Two.htm in place beside the new two.htm, so the exact name must win over
    // the older match. "renamed" keeps the contents, so the old text must be found under the new
    // name. The temporary stream is closed at the end of its statement, which puts the file on
    // disk before the run goes on.
    const Case cases[] = {
        {"created", [](const fs::path& dir) { std::ofstream(dir / "two.htm") << "<p>New two."; }, "New two."},
        {"renamed", [](const fs::path& dir) { fs::rename(dir / "Two.htm", dir / "two.htm"); }, "Old two."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The css engine reads these pages: their folder is short whatever TMPDIR is.
        const folvane::test::ShortFolder folder(std::string("changed-") + c.name);
        const fs::path& dir = folder.path();
        // The links say a.htm and two.htm while the files are A.htm and Two.htm, so both links
        // start out differing in case from the disk.
        std::ofstream(dir / "index.htm") << "<p>Start <a href=\"a.htm\">a</a> <a href=\"two.htm\">two</a>";
        std::ofstream(dir / "A.htm") << "<p>Page a.";
        std::ofstream(dir / "Two.htm") << "<p>Old two.";
        RunOptions o;
        o.title = "Changed";
        o.sources = {(dir / "index.htm").string()};
        // One level of links is enough to reach both pages from index.htm. No page is provided in
        // memory, so the files are read from disk.
        o.max_depth = 1;
        ConversionState state;
        Hooked sink;
        // a.htm, found in another case, had its folder listed: the disk changes before two.htm is read.
        sink.hook = [&](const image::Page& p) {
            // Pages count from 0: index.htm is 0, a.htm is 1 and two.htm is 2. Index 1 is thus the
            // last moment before two.htm is read, with the folder already listed.
            if (p.index == 1) c.change(dir);
        };
        auto converted = convert(o, kDate, state, sink);
        ASSERT_TRUE(converted) << refusal_text(converted);
        const std::string text = text_of(*converted);
        EXPECT_NE(text.find("Page a."), std::string::npos) << text;
        EXPECT_NE(text.find(c.read), std::string::npos) << text;
        // A link that found no file would leave the document with fewer than three pages.
        EXPECT_EQ(converted->pages, 3u) << text;
    }
}

TEST(PageLoop, Helpers) {
    uint32_t charset = 0;
    // A charset of 0 declares nothing, so there is nothing to merge and the value stays 0.
    EXPECT_FALSE(merge_charset(charset, 0));
    EXPECT_TRUE(merge_charset(charset, 2001));  // not a code page of the converter
    EXPECT_EQ(charset, 2252u);
    // The first charset taken is kept: with 2252 held, UTF-8 (106) no longer replaces it, while
    // below it is taken because the value is still 0.
    EXPECT_FALSE(merge_charset(charset, 106));
    EXPECT_EQ(charset, 2252u);
    uint32_t utf8 = 0;
    EXPECT_TRUE(merge_charset(utf8, 106));
    EXPECT_EQ(utf8, 106u);

    // Views the characters without copying, so the string must outlive the call. A plain literal
    // is seen up to its first zero byte, which is why contents with zeros are built as
    // std::string.
    const auto bytes = [](std::string_view s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    EXPECT_TRUE(looks_like_text(bytes("")));
    EXPECT_FALSE(looks_like_text(bytes("\xFF\xFEh\0")));
    // The zero byte sits at index 8192, just past the first 8192 bytes, and does not count. Moved
    // to index 8191 below, it is the last byte looked at and the contents are no longer text.
    std::string late_nul(8192, 'a');
    late_nul += '\0';
    EXPECT_TRUE(looks_like_text(bytes(late_nul)));
    late_nul[8191] = '\0';
    EXPECT_FALSE(looks_like_text(bytes(late_nul)));
    // Two conditions must hold: valid UTF-8 and at least one byte over 0x7F. ASCII fails the
    // second, and a lone 0xE9 fails the first because its continuation bytes are missing.
    EXPECT_FALSE(base::utf8::is_utf8_past_ascii(bytes("ascii only")));
    EXPECT_TRUE(base::utf8::is_utf8_past_ascii(bytes("caf\xC3\xA9")));
    EXPECT_FALSE(base::utf8::is_utf8_past_ascii(bytes("caf\xE9")));

    // A Palm database named as a page: its type and creator decide.
    std::string pdb(78, '\0');
    // 78 bytes are the size of a Palm database header. One byte less is refused before any type
    // could count.
    EXPECT_EQ(content_kind("file:///a.pdb", bytes(pdb.substr(0, 77)), 0).error(), "FUN_100082e0");
    pdb.replace(60, 8, "SDocZazI");
    EXPECT_EQ(content_kind("file:///a.pdb", bytes(pdb), 0).error(), "FUN_1000f240");
    // The same bytes with 1 in place of 0 as the last argument are no refusal but an unknown kind.
    EXPECT_EQ(content_kind("file:///a.pdb", bytes(pdb), 1).value(), ContentKind::Unknown);
    // Replaces the type alone; the creator from the line above stays, so the eight bytes read
    // "TEXtZazI".
    pdb.replace(60, 4, "TEXt");
    EXPECT_EQ(content_kind("file:///a.pdb", bytes(pdb), 3).error(), "FUN_10008370");
}

TEST(ConverterSetUp, OptionWordsAreCapped) {
    RunOptions o;
    // Both values lie above their limits: 200 is cut to 80 and 300 to 255, the largest value of
    // one byte. Neither is refused.
    o.list.tab_stop_width = 200;
    o.list.monospace_font_size = 300;
    const auto c = converter_options(o);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tab_width, 80);
    EXPECT_EQ(c->monospace_size, 255);
    // The two masks share no bit, so the expected value is 0x866 itself. It and the link flags
    // come from options left at their defaults.
    EXPECT_EQ(c->image_options, 0x866u & ~0x791u);
    EXPECT_EQ(c->link_flags, 5u);
}

}  // namespace
}  // namespace folvane::document::out
