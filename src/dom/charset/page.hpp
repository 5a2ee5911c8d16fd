// The charset a page is read in, and its text: one rule for every reading of a page that is not the
// ported reader's (the legacy engine, the link walk, `crawl`, `init`, the link checks, the excerpts
// of diagnostics), and the measure by which the css engine tells a page that it would read wrong.
//
// In this order: a byte order mark; bytes past ASCII that are all well-formed UTF-8, which are
// UTF-8 whatever the page declares (a text in an 8-bit or double-byte charset almost never forms
// only well-formed UTF-8 sequences, while pages saved as UTF-8 under an older declaration are
// common, and the css engine reads such a page as UTF-8 too); the charset that a <meta> of the
// page (wherever the declaration stands, after the body start tag too: the ported reader applies it
// there too) declares, in either form (http-equiv Content-Type with its content, or a
// charset attribute), when the program decodes it, in the whole charset its label names as the
// WHATWG Encoding Standard reads it; else Windows-1252. Each sequence that is no character of the
// charset a page is read in becomes U+FFFD (`PageText::first_ill_formed`): a page that declares UTF-8
// is read as UTF-8 whatever its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "format/read/charset.hpp"

namespace folvane::dom::charset {

// A charset of the label table: the names of the WHATWG Encoding Standard, each with the name under
// which `iconv -l` knows it and the decoder of the document format's reading side that reads it.
struct Encoding {
    std::string_view name;   // the Encoding Standard's name: what messages show
    std::string_view iconv;  // empty when iconv knows no name for it
    uint16_t decoder;        // the MIBenum whose decoder reads it (folvane_format::read); 0 for none

    bool decoded() const { return decoder != 0; }
    folvane_format::read::TextCharset text_charset() const {
        return folvane_format::read::charset_of(0, decoder);
    }
};

// The rows of ENCODINGS, in its order.
enum class EncodingId : uint8_t {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Iso2022Kr,
    Iso2022Cn,
    Iso2022CnExt,
    HzGb2312,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};
inline constexpr size_t ENCODING_COUNT = static_cast<size_t>(EncodingId::XUserDefined) + 1;
extern const std::array<Encoding, ENCODING_COUNT> ENCODINGS;

inline const Encoding& encoding(EncodingId id) {
    return ENCODINGS[static_cast<size_t>(id)];
}

// Whether a charset writes every character (UTF-8, or UTF-16 in either order): a text read in it
// is written in UTF-8, and a name in it is spelled on disk in UTF-8.
constexpr bool is_unicode(EncodingId id) {
    return id == EncodingId::Utf8 || id == EncodingId::Utf16Be || id == EncodingId::Utf16Le;
}

// A label, in lower case, and the charset it names.
struct CharsetLabel {
    std::string_view label;
    EncodingId encoding;
};
// Sorted by label: the Encoding Standard's labels and the few other names that pages use for its
// charsets (cp936, euc-cn, x-euc-kr, ...).
extern const std::array<CharsetLabel, 236> LABELS;

// The charset a label names, its ASCII letters in any case and ASCII white space around it ignored;
// none for a name the table lacks.
std::optional<EncodingId> encoding_of_label(std::string_view label);

enum class DeclarationForm : uint8_t { HttpEquiv, MetaCharset };

// A charset a <meta> names: the name as written (quotes taken off), where its tag starts and in
// which form; its charset, none when the label table lacks the name.
struct Declaration {
    std::string name;
    size_t at = 0;
    DeclarationForm form = DeclarationForm::HttpEquiv;
    std::optional<EncodingId> encoding;
};

// Why a page is read in its charset.
enum class CharsetSource : uint8_t {
    Mark,       // its byte order mark
    Utf8Bytes,  // bytes past ASCII, all well-formed UTF-8
    Declared,   // its <meta>
    Default,    // nothing else: Windows-1252
};

struct PageCharset {
    EncodingId encoding = EncodingId::Windows1252;
    CharsetSource source = CharsetSource::Default;
    size_t mark = 0;  // bytes of the byte order mark
    // The first <meta> that names a charset of the table, or else the first that names any.
    std::optional<Declaration> declared;
    bool past_ascii = false;  // the bytes hold one past 0x7F
    // The page declares a 7-bit charset that shifts to other characters (ISO-2022-JP, -KR, -CN, HZ),
    // and its bytes hold such a shift (ESC or SO, HZ's "~{"): ASCII bytes that do not read as ASCII.
    bool shifted = false;

    // The charset a <meta> names that the program does not decode, when it leaves the page read in
    // Windows-1252: its characters past ASCII may be wrong.
    const Declaration* undecoded() const;

    // Whether a reading of the page as UTF-8 reads it wrong: it has bytes past ASCII, and they are
    // not UTF-8 (this rule reads such bytes as UTF-8 whatever the page declares), so the page is
    // read in another charset. The ported reader can read it as UTF-8 all the same: of two <meta>
    // declarations it applies the last it knows, this rule the first (an EUC-KR page that also
    // says utf-8).
    bool past_ascii_not_utf8() const { return past_ascii && encoding != EncodingId::Utf8; }
};

// How the page's bytes are read (`bytes`: the whole page).
PageCharset page_charset(std::span<const uint8_t> bytes);

// Where the last "<meta" of a page starts, in any case: every <meta> tag starts so, and none stands
// after it. None when the page holds none, which then declares no charset and asks no reader for a
// second pass.
std::optional<size_t> last_meta_start(std::string_view page);
// Where the first "<meta" of a page starts, in any case; none when it holds none.
std::optional<size_t> first_meta_start(std::string_view page);

// A byte order mark at the start of a text: the charset it gives and its length. Every reader that
// honours a mark (the pages' readers, the checks, the entity texts, the lists) asks it here.
struct ByteOrderMark {
    EncodingId encoding;  // UTF-8, UTF-16BE or UTF-16LE
    size_t length;        // 3 for UTF-8, 2 for UTF-16
    // Its MIBenum, as the ported reader and the checks that follow its passes name charsets.
    uint32_t mib() const;
};
std::optional<ByteOrderMark> byte_order_mark(std::span<const uint8_t> bytes);

struct PageText {
    std::string text;  // UTF-8
    PageCharset charset;
    // In a page read in UTF-8 or in an 8-bit or double-byte charset, the offset of its first sequence
    // that is no character of that charset (an ill-formed or unmapped one), which became U+FFFD.
    std::optional<size_t> first_ill_formed;
    // How many sequences became U+FFFD: the characters the reading wrote as others (a U+FFFD the
    // page holds as a character is not one of them).
    uint64_t replaced = 0;
};

PageText decode_page(std::span<const uint8_t> bytes);
// The same, taking the bytes: a page kept as read (UTF-8 or ASCII, most pages) is not copied.
PageText decode_page(std::string bytes);
// The same, for a page whose charset `page_charset` has told.
PageText decode_page(std::span<const uint8_t> bytes, PageCharset charset);
PageText decode_page(std::string bytes, PageCharset charset);

// UTF-16 text in either order as UTF-8: a last odd byte is dropped and an unpaired surrogate becomes
// U+FFFD; `replaced`, when given, is set to how many characters were so (each of them and the byte).
std::string utf16_text(std::span<const uint8_t> bytes, bool big_endian, size_t* replaced = nullptr);

// The character at `at` (below the size) of bytes read in `encoding`, and in `length` the bytes it
// takes: an ill-formed or unmapped sequence gives U+FFFD, as the page's decoding gives it; a charset
// the program does not decode is read as Windows-1252. For the excerpts of diagnostics, which read
// a few lines of a page.
char32_t decode_char(EncodingId encoding, std::span<const uint8_t> bytes, size_t at, size_t& length);

// Where a reading of `bytes` in `encoding` that would start at `from` starts at a character (the
// first that starts there or after): past the continuation bytes of UTF-8; in a double-byte charset,
// found by reading from the nearest place before `from` where a character starts, `known` (a
// character's start, such as the line's) or just after a byte that no sequence holds (below 0x30: no
// lead or trail byte, nor a digit of a GB18030 four-byte sequence), at most 4096 bytes back;
// `from` itself in a single-byte charset.
size_t character_start(EncodingId encoding, std::span<const uint8_t> bytes, size_t from, size_t known);

// The bytes of a UTF-8 text in `encoding`, each character in its first encoding there: a name that a
// page writes in its charset, as a disk may hold it. None when a character has no encoding there,
// when the program does not decode the charset, or for UTF-8 and UTF-16 (whose names a disk holds in
// UTF-8).
std::optional<std::string> encode_text(EncodingId encoding, std::string_view utf8);

}  // namespace folvane::dom::charset
