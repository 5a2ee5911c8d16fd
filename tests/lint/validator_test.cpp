// The nesting and attribute checks against a validator we did not write: onsgmls (OpenSP) with the
// HTML 4.01 DTDs of w3c-sgml-lib. For the defects both judge, the pages each flags must agree.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCatalog = "/usr/share/xml/w3c-sgml-lib/schema/dtd/sgml.soc";

enum Category {
    UnknownElement,
    NotAllowedHere,
    MissingRequired,
    UnknownAttribute,
    UnclosedElement,
    NotInEnumeration,
    NotANumber,
    NotANameToken,
    DuplicateId,
};
constexpr std::string_view kCategoryNames[] = {
    "unknown element",         "element not allowed here",           "missing required attribute",
    "unknown attribute",       "end tag for an unclosed element",    "value not in its enumeration",
    "NUMBER value not digits", "ID or IDREF value not a name token", "id given twice"};

using Categories = std::set<Category>;

bool have_onsgmls() {
    return std::system("command -v onsgmls >/dev/null 2>&1") == 0 && fs::exists(kCatalog);
}

Categories onsgmls_categories(const fs::path& page) {
    const std::string out = pagetest::shell_output(
        fmt::format("onsgmls -s -c '{}' '{}' 2>&1 >/dev/null", kCatalog, page.string()));
    Categories found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(":E: ") == std::string::npos) continue;
        if (line.find("\" undefined") != std::string::npos) found.insert(UnknownElement);
        if (line.find("does not allow element") != std::string::npos ||
            line.find("character data is not allowed here") != std::string::npos ||
            (line.find("start tag for \"") != std::string::npos &&
             line.find("omitted, but its declaration does not permit this") != std::string::npos))
            found.insert(NotAllowedHere);
        if (line.find("required attribute") != std::string::npos) found.insert(MissingRequired);
        if (line.find("there is no attribute") != std::string::npos) found.insert(UnknownAttribute);
        if (line.find("end tag for \"") != std::string::npos &&
            line.find("omitted, but its declaration does not permit this") != std::string::npos)
            found.insert(UnclosedElement);
        if (line.find("cannot be \"") != std::string::npos &&
            line.find("must be one of") != std::string::npos)
            found.insert(NotInEnumeration);
        if (line.find("is not allowed in the value of attribute") != std::string::npos)
            found.insert(NotANumber);
        if (line.find("cannot start a name") != std::string::npos ||
            line.find("must be a single token") != std::string::npos)
            found.insert(NotANameToken);
        if (line.find("\" already defined") != std::string::npos) found.insert(DuplicateId);
    }
    return found;
}

Categories our_categories(const fs::path& page) {
    std::ifstream in(page, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    session::Session s;
    Categories found;
    for (const diag::Diagnostic& d :
         session::check_html(s, image::Page{image::PageKind::Html, bytes, "file:///p.htm"}, page.string())) {
        const std::string_view c = d.code;
        if (c == "H0101" || c == "H0102") found.insert(UnknownElement);
        if (c == "H0210" || c == "H0211" || c == "H0212" || c == "H0213") found.insert(NotAllowedHere);
        if (c == "H0304") found.insert(MissingRequired);
        if (c == "H0301" || c == "H0302" || c == "H0303") found.insert(UnknownAttribute);
        // An element cut by its parent's end tag: H0201, or H0203 when its own end tag follows
        // (onsgmls then says the end tag was omitted, and that the later one closes nothing).
        if (c == "H0201" || c == "H0203") found.insert(UnclosedElement);
        // The list styles (type of ol, ul and li) are CDATA in the DTDs, as %Color; is (H0323): the
        // checks hold them to the values HTML 4.01 lists in prose, which onsgmls cannot see.
        const bool list_style =
            c == "H0320" && *d.field("attribute") == "type" &&
            (*d.field("element") == "ol" || *d.field("element") == "ul" || *d.field("element") == "li");
        if (c == "H0320" && !list_style) found.insert(NotInEnumeration);
        // The DTDs declare %Length;, %Pixels; and %MultiLength; as CDATA: onsgmls judges NUMBER only.
        if (c == "H0321" && d.field("expected")->starts_with("a number: digits only"))
            found.insert(NotANumber);
        if (c == "H0322") found.insert(NotANameToken);
        // Anchor names are CDATA to onsgmls: only an id given twice is its ID defined twice.
        if (c == "H0310" && *d.field("attribute") == "id" &&
            d.cause->find(", as the id of") != std::string::npos)
            found.insert(DuplicateId);
    }
    return found;
}

// Disagreements that are the checks' choice, each with its reason.
struct Explained {
    std::string_view page;
    Category category;
    std::string_view why;
};
constexpr Explained kExplained[] = {
    // An element that the page's DTD lacks is reported once (H0102) and its attributes are not
    // judged; onsgmls also reports each attribute of the undefined element.
    {"strict-lacks-element.htm", UnknownAttribute, "attributes of an element the DTD lacks are not judged"},
    // An XHTML 1.0 DOCTYPE: onsgmls cannot read the XHTML DTD as SGML and finds no element defined;
    // the checks judge the page as HTML 4.01 Transitional (H0002).
    {"libxslt-bugs.html", UnknownElement, "an XHTML page"},
    // "<meta ... />": under SGML the '/' ends the tag and the '>' is text where none may stand
    // (a null end tag); the reader, like browsers, takes "/>" as the end of the tag.
    {"re2-syntax.html", NotAllowedHere, "a null end tag"},
};

bool explained(const fs::path& page, Category category) {
    for (const Explained& e : kExplained) {
        if (page.filename() == e.page && e.category == category) return true;
    }
    return false;
}

std::string shown(const Categories& c) {
    std::string out;
    for (Category k : c) out += fmt::format("{}{}", out.empty() ? "" : ", ", kCategoryNames[k]);
    return out.empty() ? "nothing" : out;
}

void compare(const fs::path& page) {
    SCOPED_TRACE(page.string());
    const Categories theirs = onsgmls_categories(page);
    const Categories ours = our_categories(page);
    for (int k = UnknownElement; k <= DuplicateId; ++k) {
        const auto category = static_cast<Category>(k);
        if (theirs.contains(category) == ours.contains(category) || explained(page, category)) continue;
        ADD_FAILURE() << kCategoryNames[k] << ": onsgmls says " << shown(theirs) << "; the checks say "
                      << shown(ours);
    }
}

TEST(Validator, FixturePagesAgreeWithOnsgmls) {
    if (!have_onsgmls())
        GTEST_SKIP() << "onsgmls or w3c-sgml-lib is missing (scripts/install-deps installs them)";
    std::size_t pages = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(FOLVANE_TEST_DATA) / "lint" / "validator")) {
        compare(entry.path());
        ++pages;
    }
    EXPECT_GE(pages, 16u);
}

// Pages of Debian packages, copied into the fixtures. Pages whose <meta> names a charset other than
// UTF-8 are read only up to their body (the reader refuses the rest), so the checks judge less of
// them than onsgmls does; none of these is such a page but libxslt-bugs.html, which is XHTML.
TEST(Validator, RealPagesAgreeWithOnsgmls) {
    if (!have_onsgmls())
        GTEST_SKIP() << "onsgmls or w3c-sgml-lib is missing (scripts/install-deps installs them)";
    for (const auto& entry : fs::directory_iterator(fs::path(FOLVANE_TEST_DATA) / "html")) {
        if (entry.path().extension() == ".html") compare(entry.path());
    }
}

}  // namespace
}  // namespace folvane::lint
