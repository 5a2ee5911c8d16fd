/*
 * Compares the entity table with an independent source, the W3C entity sets installed on the
 * machine, and then checks the index by first letter that cuts the table into ranges. The
 * comparison is skipped where those sets are missing; the index test needs no outside data.
 */
#include "dom/entities.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace folvane::dom {
namespace {

// The three entity sets of the HTML 4.01 DTD as shipped by the W3C (Debian w3c-sgml-lib).
std::map<std::string, uint32_t> read_w3c_sets() {
    const std::filesystem::path dir = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224";
    std::map<std::string, uint32_t> out;
    for (const char* file : {"HTMLlat1.ent", "HTMLsymbol.ent", "HTMLspecial.ent"}) {
        std::ifstream in(dir / file);
        // One missing file empties the whole result, which makes the caller skip instead of
        // comparing against a partial set.
        if (!in) return {};
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        // Lines such as: <!ENTITY nbsp   CDATA "&#160;" -- no-break space ...
        std::istringstream lines(s);
        std::string keyword, name, cdata, value;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            if (!(words >> keyword >> name >> cdata >> value) || keyword != "<!ENTITY" || cdata != "CDATA")
                continue;
            // The shortest value accepted has one digit, as in "&#9;" with its quotes, six
            // characters. For "&#160;" the number starts at offset 3 and stoul stops at the
            // semicolon.
            if (value.size() < 6 || value.rfind("\"&#", 0) != 0) continue;
            out[name] = static_cast<uint32_t>(std::stoul(value.substr(3)));
        }
    }
    return out;
}

TEST(EntityTable, MatchesTheHtml401EntitySetsPlusApos) {
    auto sets = read_w3c_sets();
    if (sets.empty()) GTEST_SKIP() << "the HTML 4.01 entity sets of w3c-sgml-lib are not installed";
    ASSERT_EQ(sets.size(), 252u);
    sets["apos"] = 39;
    std::map<std::string, uint32_t> ours;
    for (size_t i = 0; i < ENTITY_ROWS.size(); ++i) {
        ours[std::string(ENTITY_ROWS[i].name)] = ENTITY_ROWS[i].code_point;
        if (i > 0) {
            // Strictly increasing byte order also rules out duplicate names, which the map would
            // silently merge.
            EXPECT_LT(ENTITY_ROWS[i - 1].name, ENTITY_ROWS[i].name);
        }
    }
    EXPECT_EQ(ours, sets);
    EXPECT_EQ(ENTITY_ROWS.front().name, "AElig");
    EXPECT_EQ(ENTITY_ROWS.back().name, "zwnj");
}

TEST(EntityTable, FirstLetterRanges) {
    size_t covered = 0;
    for (int32_t c = 0; c < 128; ++c) {
        const RowRange r = first_letter_range(c);
        for (size_t i = r.start; i < r.end; ++i) EXPECT_EQ(ENTITY_ROWS[i].name[0], c);
        covered += r.end - r.start;
    }
    // Each range holds only rows of its own letter, so no two overlap; lengths that add up to the
    // table size mean no row is left out.
    EXPECT_EQ(covered, ENTITY_ROWS.size());
    for (char empty : std::string_view("FHJQVWjv")) {
        const RowRange r = first_letter_range(empty);
        EXPECT_EQ(r.start, r.end) << empty;
    }
    EXPECT_EQ(first_letter_range(-1).end, 0);
    // The low byte of 0x141 is 0x41, 'A', so an index cut to one byte would return the rows of
    // that letter.
    EXPECT_EQ(first_letter_range(0x141).end, 0);
}

}  // namespace
}  // namespace folvane::dom
