// The program's one charset rule for pages: the label table, which charset a page is read in and
// why, and its text.
#include "dom/charset/charset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/bytes.hpp"
#include "base/utf8.hpp"
#include "dom/charset/page.hpp"
#include "dom/reader.hpp"

namespace folvane::dom::charset {
namespace {

using E = EncodingId;

TEST(CharsetLabels, TableIsSortedAndEachRowReadsWhatItNames) {
    ASSERT_EQ(LABELS.size(), 236u);
    for (size_t i = 0; i < LABELS.size(); ++i) {
        SCOPED_TRACE(LABELS[i].label);
        EXPECT_EQ(LABELS[i].label, base::ascii::lowered(LABELS[i].label));
        if (i > 0) {
            EXPECT_LT(LABELS[i - 1].label, LABELS[i].label);
        }
        EXPECT_EQ(encoding_of_label(LABELS[i].label), LABELS[i].encoding);
    }
    ASSERT_EQ(ENCODINGS.size(), static_cast<size_t>(E::XUserDefined) + 1);
    // A decoder named is the one that reads the charset: only windows-1252 falls to the 8-bit default.
    for (const Encoding& e : ENCODINGS) {
        SCOPED_TRACE(e.name);
        if (e.decoded()) {
            EXPECT_EQ(e.text_charset().kind == folvane_format::read::TextCharset::Kind::Windows1252,
                      e.name == "windows-1252");
        }
    }
}

// The labels of the Encoding Standard as python3-webencodings carries them ("label name" lines), read
// with the first python that has the module (Debian installs it for the system's, which a python3
// of another installation ahead on the path lacks); none when no python has it.
std::optional<std::map<std::string, std::string>> webencodings_labels() {
    FILE* pipe = popen(
        "for p in /usr/bin/python3 python3; do \"$p\" -c 'import webencodings' 2>/dev/null && exec \"$p\" -c "
        "'import webencodings\nfor l, n in webencodings.LABELS.items(): print(l, n)'; done; exit 1",
        "r");
    if (pipe == nullptr) return std::nullopt;
    std::string all;
    char buffer[4096];
    for (size_t n = 0; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
    if (pclose(pipe) != 0) return std::nullopt;
    std::map<std::string, std::string> labels;
    std::istringstream lines(all);
    for (std::string label, name; lines >> label >> name;) labels[label] = name;
    return labels;
}

// Our table beside one we did not write: each label the module knows names the same charset here,
// and the labels it lacks are these, each for a reason.
TEST(CharsetLabels, AgreeWithPythonWebencodings) {
    const auto theirs = webencodings_labels();
    if (!theirs || theirs->empty())
        GTEST_SKIP() << "python3-webencodings is not installed (scripts/install-deps)";
    const std::set<std::string_view> kBeyond = {
        // Labels the Encoding Standard gained after the table the module carries.
        "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "unicodefffe", "unicode11utf8",
        "unicode20utf8", "x-unicode20utf8", "koi8-ru", "ms932", "iso-2022-cn", "iso-2022-cn-ext",
        // The names the table marks as beyond the Standard, which pages use for its charsets.
        "cp932", "cp936", "ms936", "windows-936", "euc-cn", "cp949", "x-euc-kr", "cp950",
        "extended_unix_code_packed_format_for_japanese"};
    for (const auto& [label, name] : *theirs) {
        SCOPED_TRACE(label);
        const std::optional<E> ours = encoding_of_label(label);
        ASSERT_TRUE(ours.has_value());
        EXPECT_TRUE(base::ascii::iequal(encoding(*ours).name, name)) << encoding(*ours).name << " " << name;
    }
    for (const CharsetLabel& row : LABELS) {
        EXPECT_EQ(theirs->contains(std::string(row.label)), !kBeyond.contains(row.label)) << row.label;
    }
}

TEST(CharsetLabels, AliasesNameTheirCharset) {
    const struct {
        std::string_view label;
        std::optional<E> encoding;
    } kCases[] = {
        {"ks_c_5601-1987", E::EucKr},
        {"windows-949", E::EucKr},
        {"x-euc-kr", E::EucKr},
        {"KS_C_5601-1989", E::EucKr},
        {"sjis", E::ShiftJis},
        {"x-sjis", E::ShiftJis},
        {"ms932", E::ShiftJis},
        {"Windows-31J", E::ShiftJis},
        {"cp1251", E::Windows1251},
        {"cp1250", E::Windows1250},
        {"gbk", E::Gbk},
        {"x-gbk", E::Gbk},
        {"EUC-CN", E::Gbk},
        {"cp936", E::Gbk},
        {"GB2312", E::Gbk},
        {" Latin1\t", E::Windows1252},
        {"US-ASCII", E::Windows1252},
        {"iso-8859-9", E::Windows1254},
        {"utf8", E::Utf8},
        {"tis-620", E::Windows874},
        {"x-unknown", std::nullopt},
        {"", std::nullopt},
        {"utf-8x", std::nullopt},
    };
    for (const auto& c : kCases) EXPECT_EQ(encoding_of_label(c.label), c.encoding) << c.label;
}

// What a page is read in, and why: its mark, bytes that only UTF-8 reads right, a <meta> in either
// form, else Windows-1252.
TEST(PageCharset, ChoosesByMarkBytesDeclarationThenDefault) {
    const std::string koi = "\xED\xC9\xD2";  // Мир in KOI8-R: not UTF-8
    struct Case {
        std::string bytes;
        E encoding;
        CharsetSource source;
        std::string declared;  // the name as written, "" for none
    };
    const Case kCases[] = {
        {"\xEF\xBB\xBF<meta charset=koi8-r>" + koi, E::Utf8, CharsetSource::Mark, ""},
        {"\xFE\xFF", E::Utf16Be, CharsetSource::Mark, ""},
        {"\xFF\xFE", E::Utf16Le, CharsetSource::Mark, ""},
        // Every form of a declaration, any letter case.
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">" + koi, E::Koi8R,
         CharsetSource::Declared, "koi8-r"},
        {"<META HTTP-EQUIV=content-type CONTENT='text/html; charset=\"KOI8-R\"'>" + koi, E::Koi8R,
         CharsetSource::Declared, "KOI8-R"},
        {"<meta content='text/html;charset=koi8-r' http-equiv=''>" + koi, E::Koi8R, CharsetSource::Declared,
         "koi8-r"},
        {"<meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared, "koi8-r"},
        {"<meta charset='KOI8-R'/>" + koi, E::Koi8R, CharsetSource::Declared, "KOI8-R"},
        // A content without http-equiv Content-Type declares nothing; nor does a <meta> in a comment,
        // or in the text of a <style>, <script> or <title>. One after the body start tag does.
        {"<meta name=x content='charset=koi8-r'>" + koi, E::Windows1252, CharsetSource::Default, ""},
        {"<!-- <meta charset=koi8-r> -->" + koi, E::Windows1252, CharsetSource::Default, ""},
        {"<style>p{}/* <meta charset=koi8-r> */</style>" + koi, E::Windows1252, CharsetSource::Default, ""},
        {"<SCRIPT>w('<meta charset=koi8-r>')</script >" + koi, E::Windows1252, CharsetSource::Default, ""},
        {"<title><meta charset=koi8-r></title>" + koi, E::Windows1252, CharsetSource::Default, ""},
        {"<head></head><BODY class=x><meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared,
         "koi8-r"},
        // Wherever the head holds it: behind a long comment or style, across any byte.
        {"<!--" + std::string(5000, 'x') + "--><meta charset=koi8-r>" + koi, E::Koi8R,
         CharsetSource::Declared, "koi8-r"},
        {"<style>" + std::string(9000, 'p') +
             "</style><meta http-equiv=content-type content='text/html; "
             "charset=koi8-r'>" +
             koi,
         E::Koi8R, CharsetSource::Declared, "koi8-r"},
        {std::string(4090, ' ') + "<meta charset=koi8-r><body>" + koi, E::Koi8R, CharsetSource::Declared,
         "koi8-r"},
        // A comment that no "-->" closes ends at its first '>', as the ported reader ends it; a
        // self-closed <script/> holds no text; a tag that the page's end cuts off declares nothing.
        {"<!-- x > <meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared, "koi8-r"},
        {"<script src=a.js /><meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared, "koi8-r"},
        {koi + "<meta charset=koi8-r", E::Windows1252, CharsetSource::Default, ""},
        {koi + "<meta charset=koi8-r>", E::Koi8R, CharsetSource::Declared, "koi8-r"},
        // A '>' inside a quoted value of an earlier tag does not end it.
        {"<a title='>'><meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared, "koi8-r"},
        // Past a first <meta> that declares nothing: a later one, or none.
        {"<meta name=viewport content=x><p>a</p><meta charset=koi8-r>" + koi, E::Koi8R,
         CharsetSource::Declared, "koi8-r"},
        {"<!-- <meta charset=x-foo> --><meta charset=koi8-r>" + koi, E::Koi8R, CharsetSource::Declared,
         "koi8-r"},
        {"<meta name=a content=b>" + koi + "<meta name=c>", E::Windows1252, CharsetSource::Default, ""},
        // The first <meta> that names a known charset decides; a UTF-16 one is UTF-8.
        {"<meta charset=x-foo><meta charset=cp1251>\xCC", E::Windows1251, CharsetSource::Declared, "cp1251"},
        {"<meta charset=utf-16>\xE9", E::Utf8, CharsetSource::Declared, "utf-16"},
        // Bytes past ASCII that are all UTF-8 are UTF-8, whatever the page declares.
        {"<meta charset=iso-8859-1>caf\xC3\xA9", E::Utf8, CharsetSource::Utf8Bytes, "iso-8859-1"},
        {"caf\xC3\xA9", E::Utf8, CharsetSource::Utf8Bytes, ""},
        // Declared UTF-8 stays UTF-8 with a stray byte.
        {"<meta charset=\"utf-8\">caf\xE9", E::Utf8, CharsetSource::Declared, "utf-8"},
        {"caf\xE9", E::Windows1252, CharsetSource::Default, ""},
        {"<meta charset=ibm866>\x8F", E::Windows1252, CharsetSource::Default, "ibm866"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes.substr(0, 80));
        const PageCharset page = page_charset(base::bytes_of(c.bytes));
        EXPECT_EQ(page.encoding, c.encoding);
        EXPECT_EQ(page.source, c.source);
        EXPECT_EQ(page.declared ? page.declared->name : "", c.declared);
    }
    const PageCharset undecoded = page_charset(base::bytes_of("<meta charset=ibm866>\x8F"));
    ASSERT_NE(undecoded.undecoded(), nullptr);
    EXPECT_EQ(undecoded.undecoded()->encoding, E::Ibm866);
    EXPECT_EQ(page_charset(base::bytes_of("<meta charset=cp1251>\xCC")).undecoded(), nullptr);
}

// The rule and the ported reader find the same declaration on every page: under every name of the
// label table and of the reader's, in the head, after <body>, after a <body> inside <noscript>, and
// where neither reads one (a comment, a script). The reader tests only the http-equiv form, and
// applies a declaration whose name its table holds: its first pass then keeps that charset (no
// later <body> asks for the second).
TEST(PageCharset, TheRuleAndThePortedReaderApplyTheSameDeclaration) {
    const std::string koi = "\xF2\xD5\xD3\xD3\xCB\xC9\xCA";  // Русский in KOI8-R
    const auto meta = [](std::string_view name) {
        return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(name) + "\">";
    };
    const std::function<std::string(std::string_view)> kShapes[] = {
        [&](std::string_view name) {
            return "<html><head>" + meta(name) + "<title>t</title></head><p>" + koi;
        },
        [&](std::string_view name) {
            return "<html><head><title>t</title></head><body>" + meta(name) + "<p>" + koi +
                   "</p></body></html>";
        },
        [&](std::string_view name) {
            return "<head><noscript><body></noscript>" + meta(name) + "<title>t</title></head><p>" + koi;
        },
        [&](std::string_view name) { return "<head><!-- " + meta(name) + " --></head><p>" + koi; },
        // Where the rule stops reading (the last "<meta" before the last "charset"): a <meta> after
        // the declaration, "charset" in the text after it, the declaration in capitals.
        [&](std::string_view name) {
            return "<html><head>" + meta(name) + "<meta name=generator content=x></head><p>" + koi +
                   " CharSet</p><meta name=z>";
        },
        [&](std::string_view name) {
            return "<HEAD><META NAME=A CONTENT=B><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                   "CHARSET=" +
                   std::string(name) + "\"><TITLE>charset</TITLE></HEAD><P>" + koi;
        },
        [&](std::string_view name) {
            return "<head><script>document.write('" + meta(name) + "')</script></head><p>" + koi;
        },
    };
    // Names with a character no MIME token holds (':' and '(' of a few registry names) are left out:
    // the reader's Content-Type parameter ends there ("ISO_5427:1981" names ISO_5427), HTML's reading
    // does not, and neither reads such a charset.
    std::vector<std::string_view> names;
    for (const CharsetLabel& l : LABELS) names.push_back(l.label);
    for (const CharsetName& n : CHARSET_NAMES) names.push_back(n.name);
    std::erase_if(names,
                  [](std::string_view name) { return name.find_first_of(":()") != std::string_view::npos; });
    size_t applied = 0;
    for (const std::string_view name : names) {
        for (const auto& shape : kShapes) {
            const std::string page = shape(name);
            SCOPED_TRACE(page);
            const PageCharset rule = page_charset(base::bytes_of(page));
            const auto tree = dom::read_page(base::bytes_of(page));
            ASSERT_TRUE(tree.has_value()) << tree.error().text();
            const uint32_t by_reader = (tree->flags & dom::FLAG_SECOND_PASS) != 0 ? tree->charset_mib : 0;
            const uint32_t by_rule = rule.declared ? find_charset(rule.declared->name) : 0;
            EXPECT_EQ(by_rule, by_reader);
            applied += by_reader != 0 ? 1 : 0;
        }
    }
    EXPECT_GT(applied, names.size());  // most names, in the three shapes that declare
}

TEST(PageCharset, DecodesThePageInItsCharset) {
    struct Case {
        std::string bytes;
        std::string text;
        std::optional<size_t> first_ill_formed;
    };
    const Case kCases[] = {
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9\xFF",
         "caf\xC3\xA9\xEF\xBF\xBD", 8},
        {std::string("\xFF\xFE"
                     "a\0\xE9\0\x3D\xD8",
                     8),
         "a\xC3\xA9\xEF\xBF\xBD", std::nullopt},
        {std::string("\xFE\xFF\0a\0", 5), "a", std::nullopt},
        {"<meta charset=utf-8>\xD0\x9F\xE9t", "<meta charset=utf-8>\xD0\x9F\xEF\xBF\xBDt", 22},
        {"<meta charset=euc-kr>\xC7\xD1\xB1\xB9", "<meta charset=euc-kr>\xED\x95\x9C\xEA\xB5\xAD",
         std::nullopt},
        {"<meta charset=euc-kr>plain", "<meta charset=euc-kr>plain", std::nullopt},
        // The whole charset a label names: EUC-KR's Unified Hangul Code, Shift_JIS's IBM rows,
        // ISO-8859-7 of 2003, ISO-8859-8's direction marks.
        {"<meta charset=windows-949>\x8C\x63\xB9\xE6 \xBD\xCE",
         "<meta charset=windows-949>\xEB\x98\xA0\xEB\xB0\xA9 \xEC\x8B\xB8", std::nullopt},
        {"<meta charset=sjis>\xFB\xFC", "<meta charset=sjis>\xE9\xAB\x99", std::nullopt},
        {"<meta charset=greek>\xA4\xA5\xAA\xA1",
         "<meta charset=greek>\xE2\x82\xAC\xE2\x82\xAF\xCD\xBA\xE2\x80\x98", std::nullopt},
        {"<meta charset=hebrew>\xFD\xE0", "<meta charset=hebrew>\xE2\x80\x8E\xD7\x90", std::nullopt},
        // A sequence that is no character is U+FFFD, an ASCII byte after a lead read again; the
        // first is told. A lead byte that the end cuts off is one.
        {"<meta charset=euc-kr>\xC7\xD1\xFF\xC7\x30\xE2\x80",
         "<meta charset=euc-kr>\xED\x95\x9C\xEF\xBF\xBD\xEF\xBF\xBD"
         "0\xEF\xBF\xBD",
         23},
        {"<meta charset=iso-8859-2>a\x80\xA1", "<meta charset=iso-8859-2>a\xEF\xBF\xBD\xC4\x84", 26},
        {"<meta charset=gbk>\xC4\xE3\xC4", "<meta charset=gbk>\xE4\xBD\xA0\xEF\xBF\xBD", 20},
        {"caf\xE9 \x93q\x94 \x80", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        for (const PageText& page :
             {decode_page(base::bytes_of(c.bytes)), decode_page(std::string(c.bytes))}) {
            EXPECT_EQ(page.text, c.text);
            EXPECT_EQ(page.first_ill_formed, c.first_ill_formed);
        }
    }
}

// The excerpts of a page read a character at a time as the page's decoding reads it whole.
TEST(PageCharset, DecodeCharAgreesWithThePage) {
    const struct {
        E encoding;
        std::string bytes;
    } kCases[] = {
        {E::EucKr, "<p>\xC7\xD1\xB1\xB9 \xFF\xA1x\x8C\x63\xE2\x80\xE2"},
        {E::Iso8859_7, "\xA4\xA5\xAA\x80"},
        {E::ShiftJis, "\x93\xFA\x96\x7B\x5C"},
        {E::Koi8R, "\xED\xC9\xD2"},
        {E::Utf8, "\xD0\x9F\xE9\xF0\x9F\x98\x80t"},
        {E::Windows1252, "\x93q\x94\x81"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(encoding(c.encoding).name);
        std::string from_chars;
        const auto bytes = base::bytes_of(c.bytes);
        for (size_t at = 0, length = 0; at < bytes.size(); at += length)
            base::utf8::append(from_chars, decode_char(c.encoding, bytes, at, length));
        const std::string head = "<meta charset=" + std::string(encoding(c.encoding).name) + ">";
        EXPECT_EQ(head + from_chars, decode_page(std::string(head + c.bytes)).text);
    }
}

// The sequences a charset's decoder may read as one character: each byte past ASCII; in a
// double-byte charset each lead and trail pair; in EUC-JP the three bytes of JIS X 0212.
std::vector<std::string> sequences_of(E id) {
    std::vector<std::string> out;
    for (unsigned b = 0x80; b < 0x100; ++b) out.push_back(std::string(1, static_cast<char>(b)));
    if (encoding(id).text_charset().kind != folvane_format::read::TextCharset::Kind::MultiByte) return out;
    for (unsigned lead = 0x80; lead < 0x100; ++lead)
        for (unsigned trail = 0x40; trail < 0x100; ++trail)
            out.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    if (id == E::EucJp)
        for (unsigned a = 0xA1; a < 0xFF; ++a)
            for (unsigned c = 0xA1; c < 0xFF; ++c)
                out.push_back({'\x8F', static_cast<char>(a), static_cast<char>(c)});
    return out;
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 0xF];
        out += ' ';
    }
    return out;
}

// Every character that the decoder of a single- or multi-byte charset reads from one sequence is one
// that encode_text writes, and the page's decoding reads what it wrote back as that character: each
// alone, and all of them as one text (no written sequence runs into the next).
TEST(PageCharset, EveryDecodedCharacterRoundTripsThroughEncodeText) {
    for (size_t k = 0; k < ENCODING_COUNT; ++k) {
        const auto id = static_cast<E>(k);
        if (is_unicode(id) || !encoding(id).decoded()) continue;
        SCOPED_TRACE(encoding(id).name);
        PageCharset declared;
        declared.encoding = id;
        declared.source = CharsetSource::Declared;
        declared.past_ascii = true;
        std::string all;
        size_t characters = 0;
        size_t wrong = 0;
        for (const std::string& sequence : sequences_of(id)) {
            const PageText read = decode_page(base::bytes_of(sequence), declared);
            if (read.first_ill_formed || base::utf8::decode(read.text, 0).length != read.text.size())
                continue;
            ++characters;
            all += read.text;
            const std::optional<std::string> written = encode_text(id, read.text);
            const std::string back = written ? decode_page(*written, declared).text : "(not written)";
            if (back != read.text && ++wrong <= 5)
                ADD_FAILURE() << hex_of(sequence) << "reads " << read.text << ", written "
                              << hex_of(written.value_or("")) << "read back " << back;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GE(characters, 32u);
        const std::optional<std::string> written = encode_text(id, all);
        ASSERT_TRUE(written.has_value());
        const PageText back = decode_page(*written, declared);
        EXPECT_EQ(back.text, all);
        EXPECT_EQ(back.first_ill_formed, std::nullopt);
    }
}

// The NULs and the bytes that start no character of a page, counted wherever they stand: in a run of
// ASCII that is walked a word or four words at a time, at its edges, or beside letters past ASCII.
TEST(Utf8Replacements, CountedWhereverTheyStandInARun) {
    for (size_t length = 1; length <= 80; ++length) {
        for (size_t at = 0; at < length; at += 3) {
            for (const bool stray : {false, true}) {
                std::string page(length, 'a');
                page[at] = '\0';
                if (at + 7 < length) page[at + 7] = '\0';
                if (stray) page[length - 1 - at / 2] = '\xFF';
                const auto expected = static_cast<size_t>(std::count(page.begin(), page.end(), '\0') +
                                                          std::count(page.begin(), page.end(), '\xFF'));
                const std::string with_letter = page + "caf\xC3\xA9" + page;
                SCOPED_TRACE(::testing::Message()
                             << "length " << length << " at " << at << " stray " << stray);
                EXPECT_EQ(utf8_replacements(base::bytes_of(page)), expected);
                EXPECT_EQ(utf8_replacements(base::bytes_of(with_letter)), 2 * expected);
            }
        }
    }
}

}  // namespace
}  // namespace folvane::dom::charset
