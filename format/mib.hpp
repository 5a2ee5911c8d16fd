// MIBenum numbers (IANA Character Sets registry) of the charsets the program names: the number
// record 0 stores at 0x3A, the one a page's charset name is read as, and the code page the
// converters write. The registry's full name table is `dom::charset::CHARSET_NAMES`.
#pragma once

#include <cstdint>

namespace folvane_format::mib {

enum Mib : uint32_t {
    none = 0,  // no charset named: the 8-bit reading, which is Windows-1252
    us_ascii = 3,
    latin1 = 4,  // ISO-8859-1
    iso_8859_2 = 5,
    iso_8859_3 = 6,
    iso_8859_4 = 7,
    iso_8859_5 = 8,
    iso_8859_6 = 9,
    iso_8859_7 = 10,
    iso_8859_8 = 11,
    iso_8859_9 = 12,
    shift_jis = 17,
    euc_jp = 18,
    euc_kr = 38,
    gb2312_80 = 57,  // GB_2312-80
    utf8 = 106,
    iso_8859_15 = 111,
    gbk = 113,
    gb18030 = 114,
    utf16be = 1013,
    utf16le = 1014,
    utf16 = 1015,
    gb2312 = 2025,
    big5 = 2026,
    koi8_r = 2084,
    koi8_u = 2088,
    big5_hkscs = 2101,
    windows1250 = 2250,
    windows1251 = 2251,
    windows1252 = 2252,
    windows1253 = 2253,
    windows1254 = 2254,
    windows1255 = 2255,
    windows1256 = 2256,
    windows1257 = 2257,
    windows1258 = 2258,
    windows874 = 8000,  // the number the charset table gives that name
};

}  // namespace folvane_format::mib
