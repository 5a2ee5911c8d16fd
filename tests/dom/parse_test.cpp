#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/fixture_pages.hpp"
#include "dom/build.hpp"
#include "dom/charset/charset.hpp"
#include "support.hpp"

namespace folvane::dom {
namespace {

using testing::bytes_of;
using testing::Collector;

const base::Refusal NOT_UTF8("FUN_10001d50", "a conversion other than UTF-8 to UTF-16 in the machine order");
const base::Refusal UTF16("FUN_100048e0", "a UTF-16 byte order mark (the conversion between 16-bit orders)");

// The units in hex, from the bytes in machine order and from the 16-bit numbers: both must agree.
std::string units_of(std::string_view bytes) {
    auto u = charset::decode_units(charset::mib::utf8, bytes_of(bytes));
    auto numbers = charset::decode_utf16(charset::mib::utf8, bytes_of(bytes));
    if (!u || !numbers) return u || numbers ? "one refused" : "refused";
    std::string out;
    std::string from_numbers;
    for (size_t i = 0; i + 1 < u->size(); i += 2) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:04X}", (*u)[i] | ((*u)[i + 1] << 8));
    }
    for (const uint16_t unit : *numbers) {
        if (!from_numbers.empty()) from_numbers += ' ';
        from_numbers += fmt::format("{:04X}", unit);
    }
    return out == from_numbers ? out : out + " but " + from_numbers;
}

TEST(DecodeUnits, Utf8Table) {
    struct Case {
        std::string_view bytes;
        const char* units;
    };
    const Case cases[] = {
        {"A", "0041"},
        {std::string_view("\0", 1), "003F"},
        {"\xC0\x80", "FFFD"},
        {"\xE2\x82\xAC", "20AC"},
        {"\xF0\x9F\x98\x80", "D83D DE00"},
        {"\x80", "FFFD"},
        {"\xFE\xFF", "FFFD FFFD"},
        {"\xE2\x82", "FFFD FFFD"},
        {"\xE2\x41\x42", "FFFD 0041 0042"},
        // What is no strict UTF-8 names no character: no surrogate, no overlong "A", nothing cut.
        {"\xED\xA0\x80", "FFFD"},
        {"\xC1\x81", "FFFD"},
        {"\xF4\x90\x80\x80", "FFFD"},
        {"\xF8\x88\x80\x80\x80", "FFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(units_of(c.bytes), c.units) << c.units;
    EXPECT_EQ(charset::decode_units(charset::mib::utf16le, bytes_of("ab")).error(), UTF16);
    EXPECT_EQ(charset::decode_units(charset::mib::windows1252, bytes_of("ab")).error(), NOT_UTF8);
    EXPECT_TRUE(charset::decode_units(charset::mib::windows1252, {})->empty());
    EXPECT_EQ(charset::decode_utf16(charset::mib::utf16le, bytes_of("ab")).error(), UTF16);
    EXPECT_EQ(charset::decode_utf16(charset::mib::windows1252, bytes_of("ab")).error(), NOT_UTF8);
}

TEST(DecodeUnits, SequenceAcrossAChunkBoundaryIsOneCharacter) {
    std::string page(1023, 'a');
    page += "\xE2\x82\xAC";
    page += std::string(3000 - page.size(), 'b');
    auto u = charset::decode_units(charset::mib::utf8, bytes_of(page));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->size(), 2u * (3000 - 2));
    EXPECT_EQ((*u)[2 * 1023], 0xAC);
    EXPECT_EQ((*u)[2 * 1023 + 1], 0x20);
}

// The units counted without decoding them: as many as the decoder makes, nothing when a character
// makes two.
TEST(DecodeUnits, SingleUnitsCountsWhatTheDecoderMakes) {
    std::vector<std::string> texts = {
        "",
        "A",
        std::string("\0", 1),
        "\xC0\x80",
        "\xE2\x82\xAC",
        "\x80",
        "\xFE\xFF",
        "\xE2\x82",
        "\xE2\x41\x42",
        "\xED\xA0\x80",
        "\xC1\x81",
        "abcdefg\xC3",
        "abcdefgh\xE2\x82\xACijklmnop\r\n",
    };
    for (const char* across : {"\xE2\x82\xAC", "\xE2\x82", "\xC3\xA9"}) {
        std::string page(1023, 'a');
        page += across;
        page += std::string(2000, 'b');
        texts.push_back(page);
    }
    std::string spread;
    for (int i = 0; i < 40; ++i) spread += std::string(static_cast<size_t>(i * 13 % 130), 'c') + "\xC3\xA9";
    texts.push_back(spread);
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto count = charset::utf8_single_units(bytes_of(text));
        ASSERT_TRUE(count.has_value());
        const auto decoded = charset::decode_units(charset::mib::utf8, bytes_of(text));
        EXPECT_EQ(*count, decoded->size() / 2);
        // The same units read in place, last first so that each read seeks from a mark.
        const charset::Utf8Units units(bytes_of(text));
        ASSERT_EQ(units.length(), decoded->size());
        for (size_t at = units.length(); at >= 2; at -= 2)
            ASSERT_EQ(units.unit_at(at - 2), (*decoded)[at - 2] | ((*decoded)[at - 1] << 8)) << at;
    }
    for (const std::string_view text : {"\xF0\x9F\x98\x80", "abcdefgh\xF8", "a\xFD", "\xFC\x80"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(charset::utf8_single_units(bytes_of(text)).has_value());
    }
}

// Three bytes a character make one unit of two bytes: the units take the room they fill, not
// twice the page.
TEST(DecodeUnits, UnitsTakeTheRoomTheyFill) {
    std::string page;
    for (int i = 0; i < 5000; ++i) page += "\xE4\xB8\xAD";
    page += "\xF0\x9F\x98\x80\xE2\x82";  // a pair of surrogates, and a sequence the page cuts short
    auto u = charset::decode_units(charset::mib::utf8, bytes_of(page));
    ASSERT_TRUE(u);
    ASSERT_EQ(u->size(), 2u * (5000 + 2 + 2));
    EXPECT_EQ(u->capacity(), u->size());
    EXPECT_EQ((*u)[2 * 5000 + 1], 0xD8);
    EXPECT_EQ((*u)[2 * 5003] | ((*u)[2 * 5003 + 1] << 8), 0xFFFD);
}

TEST(ContentType, Parameters) {
    auto all = [](std::string_view v) {
        std::string out;
        charset::ContentTypeState s{v, 0};
        while (auto p = charset::parse_content_type(s)) out += fmt::format("[{}={}]", p->name, p->value);
        return out;
    };
    EXPECT_EQ(all("text/html; charset=utf-8"), "[charset=utf-8]");
    EXPECT_EQ(all("text/html;charset = \"a\\\"b\" ; q=1"), "[charset=\"a\\\"b\"][q=1]");
    EXPECT_EQ(all("text/html, x; charset=utf-8"), "");
    EXPECT_EQ(all("text/html; a=1, charset=utf-8"), "[a=1]");
    EXPECT_EQ(all("charset=utf-8"), "");
    EXPECT_EQ(all("text/html; charset"), "[charset=]");
}

std::string meta(std::string_view content, std::string_view equiv = "Content-Type") {
    return fmt::format("<meta http-equiv=\"{}\" content=\"text/html; charset={}\">", equiv, content);
}

// A page that names no charset is read as UTF-8 on request when its bytes past ASCII are all
// well-formed UTF-8; any declaration, a byte order mark or other bytes leave it as it was read.
TEST(Parse, UndeclaredUtf8PagesOnRequest) {
    const struct {
        std::string page;
        uint32_t page_charset;
        const char* outline;
    } kCases[] = {
        {"<p>Caf\xC3\xA9 \xE2\x82\xAC", charset::mib::utf8, R"(body(p("Caf\xE9 " w"\u{20AC}")))"},
        {"<p>Caf\xE9 \x80", 0, R"(body(p("Caf\xE9 \x80")))"},
        {"<p>plain", 0, R"(body(p("plain")))"},
        {meta("windows-1252") + "<p>\xC3\xA9", 0, R"(body(p("\xC3\xA9")))"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.page);
        const auto bytes = std::make_shared<const std::vector<uint8_t>>(c.page.begin(), c.page.end());
        auto asked = read_page(bytes, {.undeclared = Undeclared::Utf8WhenValid});
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->page_charset, c.page_charset);
        EXPECT_EQ(outline(*asked, 7), c.outline);
        // Without the request the page is read one byte a character.
        auto as_bytes = read_page(bytes_of(c.page));
        ASSERT_TRUE(as_bytes);
        if (c.page_charset == 0)
            EXPECT_EQ(outline(*as_bytes, 7), c.outline);
        else
            EXPECT_EQ(as_bytes->page_charset, 0u);
    }
}

TEST(Parse, ByteOrderMarkAndMetaCharset) {
    {
        Collector c;
        const std::string page = "\xEF\xBB\xBF" + meta("utf-8") + "<body>\xC3\xA9";
        auto t = read_page(bytes_of(page), {.observer = &c});
        ASSERT_TRUE(t);
        EXPECT_EQ(c.begins, 1);
        EXPECT_EQ(t->page_charset, charset::mib::utf8);
        EXPECT_EQ(outline(*t, 7), R"(body("\xE9"))");
    }
    {
        Collector c;
        const std::string page = meta("UTF-8") + "<body class=\xC3\xA9>\xE2\x82\xAC";
        auto t = read_page(bytes_of(page), {.observer = &c});
        ASSERT_TRUE(t);
        EXPECT_EQ(c.begins, 2);
        EXPECT_EQ(t->page_charset, charset::mib::utf8);
        EXPECT_EQ(t->charset_known, 1u);
        EXPECT_EQ(t->charset_mib, charset::mib::utf8);
        EXPECT_EQ(t->flags, FLAG_SECOND_PASS);
        EXPECT_EQ(outline(*t, 7), R"(body[class="\xC3\xA9"](w"\u{20AC}"))");
    }
    {
        auto t = read_page(bytes_of(meta("utf-8") + "<p id=x>\xE2\x82\xAC"));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->page_charset, 0u);
        EXPECT_EQ(t->charset_mib, charset::mib::utf8);
        EXPECT_EQ(t->flags, FLAG_META_MAY_ASK | FLAG_SECOND_PASS | FLAG_ID_SEEN);
        EXPECT_EQ(outline(*t, 7), R"(body(p[id="x"]("\xE2\x82\xAC")))");
    }
    for (const char* name : {"windows-1252", "ISO-8859-1", "Shift_JIS"}) {
        SCOPED_TRACE(name);
        auto t = read_page(bytes_of(meta(name) + "<body>x"));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), NOT_UTF8);
    }
    EXPECT_EQ(read_page(bytes_of(meta("UTF-16") + "<body>")).error(), NOT_UTF8);
    EXPECT_EQ(read_page(bytes_of("\xEF\xBB\xBF" + meta("windows-1252") + "<body>")).error(), NOT_UTF8);
    EXPECT_EQ(read_page(bytes_of("\xFF\xFE" + meta("UTF-16") + "<body>")).error(), UTF16);
    for (const char* name : {"KS_C_5601-1987", "GBK", "bogus"}) {
        SCOPED_TRACE(name);
        Collector c;
        auto t = read_page(bytes_of(meta(name) + "<body>x"), {.observer = &c});
        ASSERT_TRUE(t);
        EXPECT_EQ(c.begins, 1);
        EXPECT_EQ(t->charset_known, 0u);
    }
}

TEST(Parse, TakenBytesGiveTheSameTree) {
    // The page handed over is dropped during the second pass: the tree must not need it.
    const std::string pages[] = {
        meta("UTF-8") + "<body class=\xC3\xA9>\xE2\x82\xAC<p id=x title='t'>text",
        "\xEF\xBB\xBF" + meta("utf-8") + "<p>\xC3\xA9",
        "<p>no meta",
        meta("windows-1252") + "<body>x",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        auto viewed = read_page(bytes_of(page));
        auto taken = read_page(std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end()));
        ASSERT_EQ(viewed.has_value(), taken.has_value());
        if (!viewed) {
            EXPECT_EQ(viewed.error(), taken.error());
            continue;
        }
        EXPECT_EQ(outline(*taken, 7), outline(*viewed, 7));
        EXPECT_EQ(taken->flags, viewed->flags);
        EXPECT_EQ(taken->page_charset, viewed->page_charset);
    }
}

TEST(Parse, MetaCharsetTest) {
    struct Case {
        std::string page;
        bool asks;
    };
    const Case cases[] = {
        {meta("utf-8", "content-type"), true},
        {meta("utf-8", ""), true},
        {meta("utf-8", "refresh"), false},
        {"<meta content=\"text/html; charset=\\\"utf-8\\\"\" http-equiv=Content-Type>", false},
        {"<meta content='text/html; charset=\"utf-8\"' http-equiv=Content-Type>", true},
        {"<meta content='text/html; charset=utf-8'>", false},
        {"<meta http-equiv=Content-Type>", false},
        {"<meta http-equiv=Content-Type content='text/html; charset=ks_c_5601-1987'>", false},
        {"<meta http-equiv=Content-Type content='text/html; charset=; charset=utf-8'>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        auto t = read_page(bytes_of(c.page));
        ASSERT_TRUE(t);
        EXPECT_EQ((t->flags & FLAG_SECOND_PASS) != 0, c.asks);
    }
}

TEST(Parse, EdgePages) {
    auto empty = read_page(bytes_of("\xEF\xBB\xBF"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->page_charset, charset::mib::utf8);
    EXPECT_EQ(empty->size(), 8u);
    EXPECT_EQ(read_page(bytes_of("\xFF\xFE")).error(), UTF16);
    EXPECT_EQ(read_page(bytes_of("\xFE\xFF\x00<")).error(), UTF16);
    EXPECT_TRUE(read_page(std::span<const uint8_t>{}));
    // A page read with the root reader ignores marks and <meta> charsets.
    auto root = read_page(bytes_of("\xFF\xFE" + meta("utf-8") + "<body>"), {.reading = Reading::Root});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->flags & FLAG_SECOND_PASS, 0u);
    EXPECT_EQ(outline(*root, 7), R"(body("\xFF\xFE"))");
}

// Each </font> copies the open formatting into every open block, so this page's tree would be
// quadratic in its size (about N*N/2 nodes); past a bound linear in the page it is refused, as
// the converter refuses what it cannot allocate. An ordinary page of the same size reads.
TEST(Parse, TreesQuadraticInThePageAreRefused) {
    constexpr size_t kPairs = 3000;
    std::string hostile;
    for (size_t i = 0; i < kPairs; ++i) hostile += "<font>";
    for (size_t i = 0; i < kPairs; ++i) hostile += "<div>x</font>";
    const auto refused = read_page(bytes_of(hostile));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().is_function());
    EXPECT_EQ(refused.error().code(), build::TREE_TOO_LARGE);

    std::string ordinary;
    for (size_t i = 0; i < kPairs; ++i) ordinary += "<div><font>x</font></div>";
    const auto read = read_page(bytes_of(ordinary));
    ASSERT_TRUE(read);
    EXPECT_LT(read->nodes.size(), build::node_limit(ordinary.size()));
}

// A large page's node list is laid out for the nodes it makes, in both passes of a page read
// twice, not for twice its tags; a list that outgrows the estimate still takes every node.
TEST(Parse, NodeListIsSizedToThePage) {
    std::string paragraphs;
    for (int i = 0; i < 20000; ++i) paragraphs += "<p>word</p>";
    std::string misnested;
    for (int i = 0; i < 3000; ++i) misnested += "<b><i>";
    for (int i = 0; i < 3000; ++i) misnested += "<p>x</b></i>";
    const std::string pages[] = {paragraphs, meta("UTF-8") + "<body>" + paragraphs, misnested};
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.substr(0, 80));
        const auto read = read_page(std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end()));
        ASSERT_TRUE(read);
        EXPECT_GT(read->nodes.size(), 20000u);
        EXPECT_LE(read->nodes.capacity(), read->nodes.size() + read->nodes.size() / 2);
        EXPECT_EQ(outline(*read, 7), outline(*read_page(bytes_of(page)), 7));
    }
}

// A page read as UTF-8 on the fast road is read from its bytes, not from units decoded aside (the
// slow road): every tree and every refusal must be the one its units give. The comment cases put the units
// that spell "saved from url=" in their bytes at each side of the 512 bytes of units where the mark counts.
TEST(Parse, Utf8ReadFromItsBytesGivesTheTreeOfItsUnits) {
    const std::string head = meta("UTF-8") + "<body>";
    const std::string mark_units =
        "\xE6\x85\xB3\xE6\x95\xB6\xE2\x81\xA4\xE7\x89\xA6\xE6\xB5\xAF\xE7\x94\xA0"
        "\xE6\xB1\xB2=";
    const auto letters = [](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += "\xC3\xA9";
        return out;
    };
    std::vector<std::string> pages = {
        head +
            "<p class=\"caf\xC3\xA9 \xE2\x82\xAC\">Caf\xC3\xA9 &eacute;&#8364; "
            "\xE2\x80\x93\r\nnext\rline</p>",
        head + "<p>bad \xFF \x80 \xC3 x \xE2\x82 \xC0\x80 \xED\xA0\x80 nul \x00 end\xE2\x82",
        head + "<title>T\xC3\xA9</title><textarea>a&lt;\xC3\xA9</textarea><script>\xC3\xA9<</script>",
        head + "<pre>\n\xC3\xA9\n</pre><a href=x\xC3\xA9 title='\xC3\xA9'>\xC3\xA9</a><!-- \xC3\xA9 -->",
        "<p>undeclared Caf\xC3\xA9",
        "\xEF\xBB\xBF<p>marked Caf\xC3\xA9",
        head + "<p>four bytes \xF0\x9F\x98\x80 read from units",
    };
    for (const size_t before : {0u, 230u, 240u, 248u, 249u, 250u})
        for (const char* end : {"-->", ">", ""})
            pages.push_back(head + "<!--" + letters(before) + mark_units + " x" + end + "<p>after");
    std::string hostile = head;
    for (int i = 0; i < 3000; ++i) hostile += "<font>\xC3\xA9\xC3\xA9\xC3\xA9";
    for (int i = 0; i < 3000; ++i) hostile += "<div>\xC3\xA9</font>";
    pages.push_back(hostile);
    size_t refused = 0;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page.substr(0, 120));
        const auto bytes = std::make_shared<const std::vector<uint8_t>>(page.begin(), page.end());
        const auto from_units =
            read_page(bytes, {.road = Road::Slow, .undeclared = Undeclared::Utf8WhenValid});
        const auto from_bytes =
            read_page(bytes, {.road = Road::Fast, .undeclared = Undeclared::Utf8WhenValid});
        ASSERT_EQ(from_bytes.has_value(), from_units.has_value());
        if (!from_units) {
            EXPECT_EQ(from_bytes.error(), from_units.error());
            ++refused;
            continue;
        }
        EXPECT_EQ(describe(*from_bytes), describe(*from_units));
        EXPECT_EQ(from_bytes->page_charset, from_units->page_charset);
    }
    // The marks in the window and the quadratic page are refused; the rest read.
    EXPECT_GT(refused, 2u);
    EXPECT_LT(refused, pages.size() - 8);
}

// Whether the passes of a reading began, and whether the last read 16-bit units.
class PassesBegun final : public Observer {
  public:
    void begin(std::span<const uint8_t>, bool wide) override {
        ++begun;
        last_wide = wide;
    }
    void token(const Token&) override {}
    size_t begun = 0;
    bool last_wide = false;
};

// What the whole reading tells of the pass a page is read in: the tree's, or, for a page whose second
// pass the reader refuses, that pass, in whose units the page checks place what they show of it
// (the ported reader reads no further, and the desktop converter neither).
bool shape_turns_to_utf8(std::string_view page) {
    PassesBegun passes;
    const auto tree = read_page(bytes_of(page), {.reading = Reading::Shape, .observer = &passes});
    if (tree) return tree->pass.mib == charset::mib::utf8;
    return passes.begun == 2 && passes.last_wide;
}

const std::string kUaCompatible = R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)";

// Whether a page turns to UTF-8 is told without its second pass, and for a page without a <meta>
// without reading it: the same answer as the whole reading's, over every shape of declaration and
// over the fixture pages.
TEST(Parse, TurningToUtf8IsToldAsTheWholeReadingTellsIt) {
    const std::string head = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=";
    const std::vector<std::string> pages = {
        "",
        "<p>caf\xC3\xA9</p>",
        head + "utf-8\"></head><body><p>caf\xC3\xA9</p></body></html>",
        head + "UTF-8\"><body>x",
        head + "utf-8\"></head><p>no body tag</p>",
        head + "iso-8859-1\"></head><body>caf\xC3\xA9</body>",
        head +
            "windows-1251\"><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"><BODY>x",
        head + "utf-8\"><meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\"><body>x",
        head + "no-such-charset\"><body>x",
        "<meta charset=\"utf-8\"><body>x",
        "<meta content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=\"Refresh\" content=\"0; charset=utf-8\"><body>x",
        "<html><body><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>x</p><body>y",
        "<!-- <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> --><body>x",
        "<script>document.write('<meta http-equiv=\"Content-Type\" content=\"text/html; "
        "charset=utf-8\">')</script>"
        "<body>x",
        "<title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></title><body>x",
        "\xEF\xBB\xBF<p>marked</p>",
        "\xEF\xBB\xBF" + head + "windows-1252\"><body>x",
        "<metadata>not a meta</metadata><body>x",
        "<meta",
        "-<META CONTENT=\"text/html; charset=utf-8\" Http-Equiv=\"Content-Type\"><BODY>x",
        "<meta\nhttp-equiv=Content-Type\ncontent=\"text/html;charset=utf-8\"><body>x",
        "<meta content=\"text/html; charset=utf-8\"><p>http-equiv</p><body>x",
        "<meta http-equivalent=\"Content-Type\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta http" + std::string(1, '\0') +
            "-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body>x",
        // Another header beside, before or in place of the declaration, and forms of the header's
        // name that only the reader reads as Content-Type (a reference, a line break it drops).
        kUaCompatible + "<p>caf\xC3\xA9</p>",
        kUaCompatible + head + "utf-8\"><body>caf\xC3\xA9",
        head + "utf-8\">" + kUaCompatible + "<body>caf\xC3\xA9",
        "<meta http-equiv=\"X-UA-Compatible\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=\"X-UA-Compatible\" http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=\"Content-&#84;ype\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=\"Content-\nType\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=\"Content-Type\r\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta HTTP-EQUIV = content-type content=text/html;charset=utf-8><body>x",
        "<meta http-equiv=\"\" content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=/ content=\"text/html; charset=utf-8\"><body>x",
        "<meta http-equiv=content-type/ content=\"text/html; charset=utf-8\"><body>x",
        "<meta content=\"text/html; charset=utf-8\" http-equiv=\"Content-Type",
    };
    // Second passes over UTF-8 that the reader refuses: they count as read in UTF-8.
    const std::vector<std::string> refused = {
        head + "utf-8\"></head><body><p>caf\xC3\xA9</p><script>x<",
        head + "utf-8\"></head><body><textarea>x<",
    };
    for (const std::string& page : refused) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(read_page(bytes_of(page), {.reading = Reading::Shape}));
        EXPECT_TRUE(turns_to_utf8(bytes_of(page)));
        EXPECT_TRUE(shape_turns_to_utf8(page));
    }
    size_t turned = 0;
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        EXPECT_EQ(turns_to_utf8(bytes_of(page)), shape_turns_to_utf8(page));
        turned += shape_turns_to_utf8(page) ? 1u : 0u;
    }
    EXPECT_GE(turned, 3u);
    for (const char* name : folvane::testing::FIXTURE_PAGE_NAMES) {
        SCOPED_TRACE(name);
        const std::string page =
            folvane::testing::read_fixture(folvane::testing::FIXTURE_PAGES / (std::string(name) + ".html"));
        EXPECT_EQ(turns_to_utf8(bytes_of(page)), shape_turns_to_utf8(page));
    }
}

// A page whose every http-equiv names another header plainly asks for no second pass and is read
// once; one whose header the reader alone can tell from Content-Type may ask.
TEST(Parse, APageWhoseMetaNamesAnotherHeaderMayAskNoSecondPass) {
    struct Case {
        std::string page;
        bool may_ask;
    };
    const Case cases[] = {
        {kUaCompatible + "<p>caf\xC3\xA9</p>", false},
        {"<META HTTP-EQUIV=refresh CONTENT=5><meta http-equiv='X-UA-Compatible' content='IE=edge'>", false},
        {"<meta http-equiv = \"Content-Language\" content=\"text/html; charset=utf-8\">", false},
        {kUaCompatible + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", true},
        {"<meta http-equiv=CONTENT-TYPE content=text/html;charset=utf-8>", true},
        {"<meta http-equiv=\"Content-&#84;ype\" content=\"text/html; charset=utf-8\">", true},
        {"<meta http-equiv=\"Content-\nType\" content=\"text/html; charset=utf-8\">", true},
        {"<meta http-equiv=\"\" content=\"text/html; charset=utf-8\">", true},
        {"<meta http-equiv content=\"text/html; charset=utf-8\">", true},
        {"<meta http-equiv=\"X-UA-Compatible", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(build::may_ask_second_pass(c.page), c.may_ask);
    }
}

}  // namespace
}  // namespace folvane::dom
