#!/usr/bin/env python3
"""Builds format/read/charset_tables.cpp: the decoding tables of the document charsets.

Every table comes from Python's codecs, then the deviations listed in SINGLE_BYTE and in the
multi-byte builders below are applied: they are where the handheld reader decodes a byte
differently from the codec. A page is read in the whole charset its label names, as the WHATWG
Encoding Standard reads it (PAGE_SINGLE_BYTE, and the multi-byte tables, of which a document's
reading takes a part). Run from the repository root:

    scripts/gen-charsets.py > format/read/charset_tables.cpp
    scripts/gen-charsets.py --dump <table>|all  # one "byte-sequence-hex code-point-hex" line each

The --dump form is what the tests compare the compiled tables against.
"""
import codecs
import sys

UNMAPPED = 0xFFFF

# (name shown to the user, Python codec, deviations)
# A deviation is ("c1", None) for 0x80-0x9F unmapped, ("same", None) for the bytes of 0x80-0x9F
# that the codec leaves undefined passing as the same code point, or (byte, code point or None).
SINGLE_BYTE = [
    ("iso-8859-2", "iso8859_2", [("c1", None)]),
    ("iso-8859-3", "iso8859_3", [("c1", None)]),
    ("iso-8859-4", "iso8859_4", [("c1", None)]),
    ("iso-8859-5", "iso8859_5", [("c1", None)]),
    ("iso-8859-6", "iso8859_6", [("c1", None)]),
    # ISO 8859-7 of 1987: before the 2003 edition added the euro, drachma and ypogegrammeni.
    ("iso-8859-7", "iso8859_7", [("c1", None), (0xA1, 0x02BD), (0xA2, 0x02BC), (0xA4, None), (0xA5, None), (0xAA, None)]),
    ("iso-8859-8", "iso8859_8", [("c1", None), (0xAF, 0x203E), (0xFD, None), (0xFE, None)]),
    ("windows-1254", "cp1254", [("same", None)]),
    ("iso-8859-15", "iso8859_15", [("c1", None)]),
    ("koi8-r", "koi8_r", []),
    ("koi8-u", "koi8_u", []),
    ("windows-1250", "cp1250", [("same", None)]),
    ("windows-1251", "cp1251", [(0x98, 0x0098)]),
    ("windows-1253", "cp1253", [("same", None), (0xAA, None), (0xD2, None), (0xFF, None)]),
    ("windows-1255", "cp1255", [("same", None), (0xCA, 0x05BA)] + [(b, None) for b in (0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xFB, 0xFC, 0xFF)]),
    ("windows-1256", "cp1256", []),
    ("windows-1257", "cp1257", [("same", None), (0xA1, None), (0xA5, None)]),
    ("windows-1258", "cp1258", [("same", None)]),
    ("mib-8000", "cp874", [("same", None)] + [(b, None) for b in (0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF)]),
]
# The tables of a page's reading where a document's differs: the editions the WHATWG Encoding
# Standard reads (ISO 8859-7 of 2003, with the euro, the drachma and the ypogegrammeni, and its
# quotation marks; ISO 8859-8 with the macron and the two direction marks). Python's codecs read
# them so. Bytes 0x80-0x9F stay unmapped: they are no character of an HTML 4.01 page.
PAGE_SINGLE_BYTE = [
    ("iso-8859-7", "iso8859_7", [("c1", None)]),
    ("iso-8859-8", "iso8859_8", [("c1", None)]),
]
PLAIN_ARRAY_TABLES = (9, 10)  # the koi8 tables are stored as two plain arrays of 128 code points


def decode_one(codec, data):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        return None
    return ord(text)


def single_byte_map(index):
    _, codec, deviations = (SINGLE_BYTE + PAGE_SINGLE_BYTE)[index]
    m = [b for b in range(0x80)] + [UNMAPPED] * 128
    for b in range(0x80, 0x100):
        cp = decode_one(codec, bytes([b]))
        if cp is not None and cp <= 0xFFFF:
            m[b] = cp
    for what, value in deviations:
        if what == "c1":
            for b in range(0x80, 0xA0):
                m[b] = UNMAPPED
        elif what == "same":
            for b in range(0x80, 0xA0):
                if decode_one(codec, bytes([b])) is None:
                    m[b] = b
        else:
            m[what] = UNMAPPED if value is None else value
    return m


def compact(m):
    """The compact form: highest byte, range count, a byte not read, ranges (f, g, v), then u16 values."""
    top = max(b for b in range(256) if m[b] != UNMAPPED)
    ranges, values = [(0, 0, 0)], []  # bytes below 0x80 decode as themselves

    def linear_run(b):
        n = 1
        while b + n <= top and m[b + n] != UNMAPPED and m[b + n] == m[b] + n:
            n += 1
        return n

    b = 0x80
    while b <= top:
        if m[b] == UNMAPPED:
            ranges.append((b, b, UNMAPPED))
            while b <= top and m[b] == UNMAPPED:
                b += 1
            continue
        if linear_run(b) >= 3:
            ranges.append((b, b, m[b]))
            b += linear_run(b)
            continue
        f, v = b, len(values)
        while b <= top and m[b] != UNMAPPED and linear_run(b) < 3:
            values.append(m[b])
            b += 1
        if b <= top and m[b] != UNMAPPED:
            values.append(m[b])  # the start of the linear tail
            ranges.append((f, b, v))
            b += linear_run(b)
        elif b == 256 and f == 255:
            values.pop()
            ranges.append((255, 255, m[255]))
        elif b == 256:
            ranges.append((f, 255, v))  # byte 0xFF is the tail: the entry at v + (0xFF - f)
        else:
            ranges.append((f, b, v))
    out = [top, len(ranges), 0]
    for f, g, v in ranges:
        out += [f, g, v >> 8, v & 0xFF]
    for v in values:
        out += [v >> 8, v & 0xFF]
    return out


# Multi-byte charsets. Each table gives a code point (0 unmapped) for each position.
def sjis_of_jis(j1, j2):
    s1 = ((j1 + 1) >> 1) + (0x70 if j1 <= 0x5E else 0xB0)
    if j1 & 1:
        s2 = j2 + (0x20 if j2 >= 0x60 else 0x1F)
    else:
        s2 = j2 + 0x7E
    return bytes([s1, s2])


def table_two_byte(codec, leads, trails, extra=None):
    out = []
    for lead in leads:
        for trail in trails:
            cp = decode_one(codec, bytes([lead, trail]))
            if extra is not None:
                cp = extra(lead, trail, cp)
            out.append(0 if cp is None or cp > 0xFFFF else cp)
    return out


SHIFT_JIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))


def shift_jis():
    # Leads 0x81-0x9F and 0xE0-0xFC; trails 0x40-0xFC: code page 932 whole, as a page is read (its
    # user-defined rows 0xF0-0xF9 in the Private Use Area, its IBM rows 0xFA-0xFC). A document's
    # reading stops at lead 0xEF.
    return table_two_byte("cp932", SHIFT_JIS_LEADS, range(0x40, 0xFD))


def euc_jp_0208():
    out = []
    for c1 in range(0xA1, 0xFF):
        for c2 in range(0xA1, 0xFF):
            cp = decode_one("cp932", sjis_of_jis(c1 - 0x80, c2 - 0x80))
            out.append(0 if cp is None else cp)
    return out


def euc_jp_0212():
    out = []
    for c1 in range(0xA1, 0xFF):
        for c2 in range(0xA1, 0xFF):
            cp = decode_one("euc_jp", bytes([0x8F, c1, c2]))
            if (c1, c2) == (0xA2, 0xB7):
                cp = 0xFF5E
            out.append(0 if cp is None else cp)
    return out


def euc_kr():
    # Leads 0x81-0xFE, trails 0x41-0xFE: code page 949 whole (the Unified Hangul Code), as a page is
    # read. A document's reading takes the pairs of 0xA1-0xFE alone, with its own deviations
    # (euc_kr_document).
    return table_two_byte("cp949", range(0x81, 0xFF), range(0x41, 0xFF))


def euc_kr_document(lead, trail, cp):
    """The handheld reader's deviations in the pairs of 0xA1-0xFE: 0xA1 0xA9 is "&", and the
    user-defined rows 0xC9 and 0xFE are in the Private Use Area as Windows maps them."""
    if (lead, trail) == (0xA1, 0xA9):
        return 0x0026
    if cp == 0 and lead == 0xC9:
        return 0xE000 + trail - 0xA1
    if cp == 0 and lead == 0xFE:
        return 0xE05E + trail - 0xA1
    return cp


def gb18030_two():
    return table_two_byte("gb18030", range(0x81, 0xFF), range(0x40, 0xFF))


def gb18030_four_ranges():
    """(first linear index, code point) for each run of the four-byte BMP sequences."""
    runs, prev = [], None
    for index in range(39420):
        b4 = index % 10; r = index // 10
        b3 = r % 126; r //= 126
        b2 = r % 10; b1 = r // 10
        cp = decode_one("gb18030", bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4]))
        if index == 39419:  # 0x84 0x31 0xA4 0x39, U+FFFF, is not a character
            cp = None
        cp = 0 if cp is None else cp
        if prev is not None and cp != 0 and prev[1] != 0 and cp == prev[1] + (index - prev[0]):
            continue
        if prev is not None and cp == 0 and prev[1] == 0:
            continue
        runs.append((index, cp))
        prev = (index, cp)
    return runs


BIG5_USER_AREAS = [  # (first lead, last lead, first private-use code point), 157 positions a lead
    (0xFA, 0xFE, 0xE000),
    (0x8E, 0xA0, 0xE311),
    (0x81, 0x8D, 0xEEB8),
]


def big5():
    def extra(lead, trail, cp):
        if cp is not None:
            return cp
        t = trail - 0x40 if trail <= 0x7E else trail - 0xA1 + 63
        for first, last, base in BIG5_USER_AREAS:
            if first <= lead <= last:
                return base + (lead - first) * 157 + t
        if 0xC6 <= lead <= 0xC8 and not (lead == 0xC6 and trail < 0xA1):
            pos = (trail - 0xA1) if lead == 0xC6 else 94 + (lead - 0xC7) * 157 + t
            return 0xF6B1 + pos
        return None
    trails = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
    return table_two_byte("cp950", range(0x81, 0xFF), trails, extra)


MULTI_BYTE = {
    "shift_jis": shift_jis,
    "euc_jp_0208": euc_jp_0208,
    "euc_jp_0212": euc_jp_0212,
    "euc_kr": euc_kr,
    "gb18030_two": gb18030_two,
    "big5": big5,
}


def emit_array(out, ctype, name, values, per_line=16, fmt="0x{:04X}"):
    out.append(f"constexpr {ctype} {name}[{len(values)}] = {{")
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    out.append("};")


def generate():
    out = [
        "// Generated by scripts/gen-charsets.py from Python's codecs and the reader's deviations from",
        "// them. Do not edit: change the script and run it again.",
        "#include \"format/read/charset_tables.hpp\"",
        "",
        "namespace folvane_format::read::tables_data {",
        "",
        "namespace {",
    ]
    names = []
    for i, (name, _, _) in enumerate(SINGLE_BYTE + PAGE_SINGLE_BYTE):
        m = single_byte_map(i)
        if i in PLAIN_ARRAY_TABLES:
            emit_array(out, "uint16_t", f"kSingle{i}", m[0x80:])
        else:
            emit_array(out, "uint8_t", f"kSingle{i}", compact(m), fmt="0x{:02X}")
        names.append(name)
    for key, build in MULTI_BYTE.items():
        emit_array(out, "uint16_t", "k_" + key, build())
    runs = gb18030_four_ranges()
    out.append(f"constexpr Gb18030Run kGbFour[{len(runs)}] = {{")
    for index, cp in runs:
        out.append(f"    {{{index}, 0x{cp:04X}}},")
    out.append("};")
    out.append("}  // namespace")
    out.append("")
    count = len(SINGLE_BYTE) + len(PAGE_SINGLE_BYTE)
    out.append(f"const std::array<std::span<const uint8_t>, {count}> kSingleByteCompact = {{")
    for i in range(count):
        out.append("    std::span<const uint8_t>{}," if i in PLAIN_ARRAY_TABLES else f"    std::span<const uint8_t>{{kSingle{i}}},")
    out.append("};")
    out.append("const std::span<const uint16_t> kKoi8r{kSingle9};")
    out.append("const std::span<const uint16_t> kKoi8u{kSingle10};")
    for key in MULTI_BYTE:
        out.append(f"const std::span<const uint16_t> {key}{{k_{key}}};")
    out.append("const std::span<const Gb18030Run> gb18030_four{kGbFour};")
    out.append("")
    out.append("}  // namespace folvane_format::read::tables_data")
    return "\n".join(out) + "\n"


def positions(key):
    """Every sequence of a multi-byte table with the code point it must decode to (0: none)."""
    if key == "gb18030_four":
        runs = gb18030_four_ranges() + [(39420, 0)]
        for (first, code), (nxt, _) in zip(runs, runs[1:]):
            for index in range(first, nxt):
                seq = bytes([0x81 + index // 12600, 0x30 + index // 1260 % 10, 0x81 + index // 10 % 126, 0x30 + index % 10])
                yield seq, (code + index - first) if code else 0
        return
    layouts = {
        "shift_jis": ([], SHIFT_JIS_LEADS, [t for t in range(0x40, 0xFD) if t != 0x7F]),
        "euc_jp_0208": ([], range(0xA1, 0xFF), range(0xA1, 0xFF)),
        "euc_jp_0212": ([0x8F], range(0xA1, 0xFF), range(0xA1, 0xFF)),
        "euc_kr": ([], range(0x81, 0xFF), range(0x41, 0xFF)),
        "gb18030_two": ([], range(0x81, 0xFF), [t for t in range(0x40, 0xFF) if t != 0x7F]),
        "big5": ([], range(0x81, 0xFF), list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))),
    }
    prefix, leads, trails = layouts[key]
    table = MULTI_BYTE[key]()
    width = {"shift_jis": 189, "gb18030_two": 191, "big5": 157, "euc_kr": 190}.get(key, 94)
    first_trail = {94: 0xA1, 190: 0x41}.get(width, 0x40)
    for li, lead in enumerate(leads):
        for trail in trails:
            t = trail - first_trail
            if key == "big5":
                t = trail - 0x40 if trail <= 0x7E else trail - 0xA1 + 63
            yield bytes(prefix + [lead, trail]), table[li * width + t]


def dump(table):
    """Expected decodings for the tests: single-byte tables by index, multi-byte by table name."""
    if table == "all":
        parts = [f"# {i}\n" + dump(str(i)) for i in range(len(SINGLE_BYTE) + len(PAGE_SINGLE_BYTE))]
        parts += [f"# {key}\n" + dump(key) for key in list(MULTI_BYTE) + ["gb18030_four", "euc_kr_document"]]
        return "".join(parts)
    lines = []
    if table.isdigit():
        m = single_byte_map(int(table))
        for b in range(1, 256):
            lines.append(f"{b:02x} {0 if m[b] == UNMAPPED else m[b]:04x}")
    elif table == "euc_kr_document":
        for seq, code in positions("euc_kr"):
            if seq[0] >= 0xA1 and seq[1] >= 0xA1:
                lines.append(f"{seq.hex()} {euc_kr_document(seq[0], seq[1], code):04x}")
    else:
        for seq, code in positions(table):
            lines.append(f"{seq.hex()} {code:04x}")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--dump":
        sys.stdout.write(dump(sys.argv[2]))
    else:
        sys.stdout.write(generate())
