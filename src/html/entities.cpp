#include "html/entities.hpp"

#include <algorithm>
#include <array>

#include "format/read/cp1252.hpp"

namespace folvane::html {

namespace {

struct Named {
    std::string_view name;
    uint32_t code_point;
};

// The 252 character entity references of HTML 4.01 (Latin-1, symbols, special) and apos, in
// byte order of their names; matched with exact case.
constexpr std::array<Named, 253> NAMES = {{
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913}, {"Aring", 197},
    {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199}, {"Chi", 935}, {"Dagger", 8225},
    {"Delta", 916}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202}, {"Egrave", 200}, {"Epsilon", 917},
    {"Eta", 919}, {"Euml", 203}, {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204},
    {"Iota", 921}, {"Iuml", 207}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Ntilde", 209},
    {"Nu", 925}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210}, {"Omega", 937},
    {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"Phi", 934}, {"Pi", 928},
    {"Prime", 8243}, {"Psi", 936}, {"Rho", 929}, {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222},
    {"Tau", 932}, {"Theta", 920}, {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933},
    {"Uuml", 220}, {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918}, {"aacute", 225},
    {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501}, {"alpha", 945},
    {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39}, {"aring", 229}, {"asymp", 8776},
    {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166}, {"bull", 8226},
    {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162}, {"chi", 967}, {"circ", 710},
    {"clubs", 9827}, {"cong", 8773}, {"copy", 169}, {"crarr", 8629}, {"cup", 8746}, {"curren", 164},
    {"dArr", 8659}, {"dagger", 8224}, {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830},
    {"divide", 247}, {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
    {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240}, {"euml", 235},
    {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189}, {"frac14", 188},
    {"frac34", 190}, {"frasl", 8260}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"hArr", 8660},
    {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237}, {"icirc", 238},
    {"iexcl", 161}, {"igrave", 236}, {"image", 8465}, {"infin", 8734}, {"int", 8747}, {"iota", 953},
    {"iquest", 191}, {"isin", 8712}, {"iuml", 239}, {"kappa", 954}, {"lArr", 8656}, {"lambda", 955},
    {"lang", 9001}, {"laquo", 171}, {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804},
    {"lfloor", 8970}, {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249},
    {"lsquo", 8216}, {"lt", 60}, {"macr", 175}, {"mdash", 8212}, {"micro", 181}, {"middot", 183},
    {"minus", 8722}, {"mu", 956}, {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800},
    {"ni", 8715}, {"not", 172}, {"notin", 8713}, {"nsub", 8836}, {"ntilde", 241}, {"nu", 957},
    {"oacute", 243}, {"ocirc", 244}, {"oelig", 339}, {"ograve", 242}, {"oline", 8254}, {"omega", 969},
    {"omicron", 959}, {"oplus", 8853}, {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"oslash", 248},
    {"otilde", 245}, {"otimes", 8855}, {"ouml", 246}, {"para", 182}, {"part", 8706}, {"permil", 8240},
    {"perp", 8869}, {"phi", 966}, {"pi", 960}, {"piv", 982}, {"plusmn", 177}, {"pound", 163},
    {"prime", 8242}, {"prod", 8719}, {"prop", 8733}, {"psi", 968}, {"quot", 34}, {"rArr", 8658},
    {"radic", 8730}, {"rang", 9002}, {"raquo", 187}, {"rarr", 8594}, {"rceil", 8969}, {"rdquo", 8221},
    {"real", 8476}, {"reg", 174}, {"rfloor", 8971}, {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250},
    {"rsquo", 8217}, {"sbquo", 8218}, {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173},
    {"sigma", 963}, {"sigmaf", 962}, {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838},
    {"sum", 8721}, {"sup", 8835}, {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839},
    {"szlig", 223}, {"tau", 964}, {"there4", 8756}, {"theta", 952}, {"thetasym", 977},
    {"thinsp", 8201}, {"thorn", 254}, {"tilde", 732}, {"times", 215}, {"trade", 8482}, {"uArr", 8657},
    {"uacute", 250}, {"uarr", 8593}, {"ucirc", 251}, {"ugrave", 249}, {"uml", 168}, {"upsih", 978},
    {"upsilon", 965}, {"uuml", 252}, {"weierp", 8472}, {"xi", 958}, {"yacute", 253}, {"yen", 165},
    {"yuml", 255}, {"zeta", 950}, {"zwj", 8205}, {"zwnj", 8204},
}};

static_assert(std::is_sorted(NAMES.begin(), NAMES.end(), [](const Named& a, const Named& b) { return a.name < b.name; }));

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr uint32_t hex_value(char c) {
    return is_digit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

constexpr bool is_scalar(uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// Digits in `base`, all of them; nothing when empty or past 32 bits.
std::optional<uint64_t> parse_digits(std::string_view digits, bool hex) {
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        if (!(hex ? is_hex(c) : is_digit(c))) return std::nullopt;
        v = v * (hex ? 16 : 10) + (hex ? hex_value(c) : static_cast<uint32_t>(c - '0'));
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return v;
}

}  // namespace

void append_utf8(std::string& out, char32_t ch) {
    const auto c = static_cast<uint32_t>(ch);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::optional<char32_t> decode_entities(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name[0] == '#') {
        std::string_view rest = name.substr(1);
        bool hex = false;
        if (!rest.empty() && (rest[0] == 'x' || rest[0] == 'X')) {
            hex = true;
            rest.remove_prefix(1);
        }
        if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
        const auto v = parse_digits(rest, hex);
        if (!v || !is_scalar(*v)) return std::nullopt;
        return static_cast<char32_t>(*v);
    }
    const auto it = std::lower_bound(NAMES.begin(), NAMES.end(), name,
                                     [](const Named& row, std::string_view key) { return row.name < key; });
    if (it == NAMES.end() || it->name != name) return std::nullopt;
    return static_cast<char32_t>(it->code_point);
}

std::string unescape(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        size_t p = amp + 1;
        std::optional<char32_t> c;
        size_t end = p;
        if (p < text.size() && text[p] == '#') {
            size_t q = p + 1;
            const bool hex = q < text.size() && (text[q] == 'x' || text[q] == 'X');
            if (hex) ++q;
            size_t r = q;
            while (r < text.size() && (hex ? is_hex(text[r]) : is_digit(text[r]))) ++r;
            if (r > q) {
                // The whole run of digits is the number, however long; a value past 32 bits or
                // no scalar value leaves the reference as text.
                uint64_t v = 0;
                bool fits = true;
                for (size_t k = q; k < r && fits; ++k) {
                    v = v * (hex ? 16 : 10) + (hex ? hex_value(text[k]) : static_cast<uint32_t>(text[k] - '0'));
                    fits = v <= 0xFFFFFFFFu;
                }
                if (fits && is_scalar(v)) {
                    c = static_cast<char32_t>(v);
                    end = r;
                }
            }
        } else {
            size_t r = p;
            while (r < text.size() && r - p < 12 && is_alnum(text[r])) ++r;
            for (size_t len = r - p; len > 0 && !c; --len) {
                if ((c = decode_entities(text.substr(p, len)))) end = p + len;
            }
        }
        if (!c) {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        if (end < text.size() && text[end] == ';') ++end;
        append_utf8(out, *c);
        i = end;
    }
    return out;
}

namespace {

// The length of the Unicode white space character at `p` (UTF-8), 0 when there is none.
size_t white_space_at(std::string_view s, size_t p) {
    const auto b = [&](size_t k) { return p + k < s.size() ? static_cast<uint8_t>(s[p + k]) : 0u; };
    const uint8_t c = static_cast<uint8_t>(s[p]);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
    if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                           // U+1680
    if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
        return 3;                                                                       // U+2000..200A, 2028, 2029, 202F
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                           // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                           // U+3000
    return 0;
}

}  // namespace

std::string decode_attribute(std::string_view value) {
    if (value.find('&') == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        const size_t amp = value.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(value.substr(i));
            break;
        }
        out.append(value.substr(i, amp - i));
        size_t r = amp + 1;
        while (r < value.size() && value[r] != '&' && value[r] != ';' && value[r] != '<' && white_space_at(value, r) == 0) ++r;
        const std::string_view name = value.substr(amp + 1, r - amp - 1);
        const auto c = name.size() <= 11 ? decode_entities(name) : std::nullopt;
        if (!c) {
            out.push_back('&');
            i = amp + 1;
            continue;
        }
        append_utf8(out, *c);
        i = r < value.size() && value[r] == ';' ? r + 1 : r;
    }
    return out;
}

bool is_valid_utf8(std::span<const uint8_t> s) {
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t min;
        uint32_t v;
        if ((b & 0xE0) == 0xC0) len = 2, min = 0x80, v = b & 0x1Fu;
        else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800, v = b & 0x0Fu;
        else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000, v = b & 0x07u;
        else return false;
        if (s.size() - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (s[i + k] & 0x3Fu);
        }
        if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string decode_bom_text(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        bytes = bytes.subspan(2);
        const size_t units = bytes.size() / 2;
        auto unit = [&](size_t k) -> uint32_t {
            const uint32_t a = bytes[2 * k];
            const uint32_t b = bytes[2 * k + 1];
            return little ? a | (b << 8) : (a << 8) | b;
        };
        std::string out;
        out.reserve(bytes.size());
        for (size_t k = 0; k < units; ++k) {
            const uint32_t u = unit(k);
            if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
                append_utf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00)));
                ++k;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                append_utf8(out, U'\uFFFD');
            } else {
                append_utf8(out, static_cast<char32_t>(u));
            }
        }
        return out;
    }
    if (is_valid_utf8(bytes)) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return folvane_format::read::decode_windows_1252(bytes);
}

}  // namespace folvane::html
