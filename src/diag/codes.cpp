// The rows of the code catalogue, in catalogue order.
#include "diag/codes.hpp"

#include <algorithm>

namespace folvane::diag::codes {

// clang-format off
const std::array<Row, COUNT> TABLE = {{
    {"E0000", Severity::Error},
    {"E0001", Severity::Error},
    {"E0002", Severity::Error},
    {"E0003", Severity::Error},
    {"E0004", Severity::Error},
    {"E0005", Severity::Error},
    {"E0006", Severity::Error},
    {"E0007", Severity::Error},
    {"E0008", Severity::Error},
    {"E0009", Severity::Error},
    {"E0010", Severity::Error},
    {"E0011", Severity::Error},
    {"E0012", Severity::Error},
    {"E0013", Severity::Error},
    {"E0014", Severity::Error},
    {"E0015", Severity::Warning},
    {"E0016", Severity::Error},
    {"E0017", Severity::Error},
    {"E0018", Severity::Error},
    {"E0019", Severity::Warning},
    {"E0020", Severity::Warning},
    {"E0021", Severity::Warning},
    {"E0022", Severity::Note},
    {"E0035", Severity::Error},
    {"E0036", Severity::Error},
    {"E0037", Severity::Error},
    {"E0038", Severity::Error},
    {"E0039", Severity::Error},
    {"E0040", Severity::Error},
    {"E0041", Severity::Warning},
    {"E0044", Severity::Error},
    {"E0045", Severity::Error},
    {"E0046", Severity::Error},
    {"E0047", Severity::Error},
    {"E0048", Severity::Error},
    {"E0049", Severity::Error},
    {"E0050", Severity::Error},
    {"E0051", Severity::Error},
    {"E0052", Severity::Error},
    {"E0053", Severity::Error},
    {"E0054", Severity::Error},
    {"P0001", Severity::Error},
    {"P0002", Severity::Error},
    {"P0003", Severity::Warning},
    {"P0004", Severity::Warning},
    {"P0005", Severity::Warning, Grouping::Alone, Held::Conversion},
    {"P0006", Severity::Error},
    {"P0007", Severity::Warning, Grouping::Alone, Held::Conversion},
    {"P0008", Severity::Note, Grouping::Alone, Held::No, Scope::PageChecks},
    {"P0009", Severity::Note},
    {"P0010", Severity::Warning},
    {"P0011", Severity::Warning},
    {"P0012", Severity::Warning},
    {"P0013", Severity::Note},
    {"P0014", Severity::Warning},
    {"P0015", Severity::Warning},
    {"P0020", Severity::Error},
    {"P0021", Severity::Error},
    {"P0022", Severity::Warning},
    {"P0023", Severity::Note},
    {"P0024", Severity::Note},
    {"P0027", Severity::Warning},
    {"P0028", Severity::Warning},
    {"P0029", Severity::Warning},
    {"H0001", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0002", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0003", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0010", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0011", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0012", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0013", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0014", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0015", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0016", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0017", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0101", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0102", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0103", Severity::Note, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0201", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0202", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0203", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0204", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0210", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0211", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0212", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0213", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0301", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0302", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0303", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0304", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0305", Severity::Note, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0310", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0320", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0321", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0322", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0323", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0401", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0402", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0403", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0404", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0405", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0410", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0411", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0412", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"H0413", Severity::Note, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"C0001", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0002", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0003", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0004", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0005", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0006", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0007", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0008", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0009", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0010", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0011", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0012", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0013", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0014", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0015", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0016", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0017", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0018", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0019", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0020", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0021", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0022", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0023", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0024", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0025", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0026", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0027", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0028", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0029", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0030", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0031", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0040", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0041", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks, Reading::Unread},
    {"C0101", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"C0102", Severity::Warning, Grouping::Grouped, Held::No, Scope::PageChecks},
    {"L0001", Severity::Warning, Grouping::Grouped, Held::LinkToMissingFile},
    {"L0002", Severity::Warning, Grouping::Grouped, Held::LinkToFolderOrAnchor},
    {"L0003", Severity::Warning, Grouping::Grouped, Held::LinkToFolderOrAnchor},
    {"L0004", Severity::Note, Grouping::Grouped, Held::LinkNotInDocument},
    {"L0005", Severity::Warning, Grouping::Grouped},
    {"L0101", Severity::Warning, Grouping::Grouped},
    {"L0102", Severity::Warning, Grouping::Grouped},
    {"L0103", Severity::Warning, Grouping::Alone, Held::Conversion},
    {"L0201", Severity::Warning},
    {"L0301", Severity::Note},
    {"L0302", Severity::Warning},
    {"L0303", Severity::Warning},
    {"L0304", Severity::Warning},
    {"L0305", Severity::Note},
    {"L0306", Severity::Warning},
    {"X0001", Severity::Note, Grouping::Grouped},
    {"X0002", Severity::Note, Grouping::Grouped},
    {"X0003", Severity::Note, Grouping::Grouped},
    {"X0101", Severity::Note, Grouping::Grouped},
    {"X0102", Severity::Note, Grouping::Grouped},
    {"X0103", Severity::Note, Grouping::Grouped},
    {"X0104", Severity::Note, Grouping::Grouped},
    {"X0105", Severity::Note, Grouping::Grouped},
}};
// clang-format on

const Row* row(std::string_view code) {
    // Every diagnostic made asks this: the rows sorted once by code, equal codes in table order.
    static const std::array<Row, COUNT> sorted = [] {
        // Works on a copy, because TABLE keeps its catalogue order, in which the code letters run
        // E, P, H, C, L, X. That order is no use for a search by halving; the sorted copy runs C,
        // E, H, L, P, X. A row added to TABLE can thus stand wherever the catalogue wants it.
        std::array<Row, COUNT> rows = TABLE;
        // The empty braces select the default less-than comparison and &Row::code names the field
        // to compare. The search below has to use the same two, or it would look through an order
        // the rows do not have.
        std::ranges::stable_sort(rows, {}, &Row::code);
        // The array is a function-local static, so this block runs on the first call only, and the
        // language makes threads that arrive meanwhile wait for it to finish.
        return rows;
    }();
    // Finds the first row whose code is not less than the one asked for, in about eight
    // comparisons instead of a walk through the whole table. Should a code ever stand in the table
    // twice, this is the earlier of its rows.
    const auto found = std::ranges::lower_bound(sorted, code, {}, &Row::code);
    // The search gives a neighbour when the code is missing, so the match must be tested. H0005 is
    // not in the table and lands on H0010, which differs; a code sorting after X0105 lands on the
    // end, which must not be dereferenced and is therefore tested first.
    if (found != sorted.end() && found->code == code) return &*found;
    // The row lives in the static array, so callers may keep the pointer without owning it. Null
    // is the one sign of an unknown code, and the functions below each turn it into their own
    // fallback.
    return nullptr;
}

// Gives the severity of the row and not of the letter in front: E0015 is a Warning and E0022 a
// Note, although both begin with E. An unknown code gives no value, so this is the function to use
// where unknown must be told apart from Error; severity_of merges the two.
std::optional<Severity> find(std::string_view code) {
    if (const Row* r = row(code)) return r->severity;
    return std::nullopt;
}

// Depends on each row and not on its family: L0102 is grouped, while its neighbour L0103 stands
// alone. Rows that name no grouping, such as E0000 or L0201, take the default the Row type gives
// that field, so a change of that default changes the answer for them too.
bool grouped(std::string_view code) {
    const Row* r = row(code);
    // The null test has to come first, as the row is read right after it. An unknown code counts
    // as not grouped.
    return r != nullptr && r->grouping == Grouping::Grouped;
}

// Tells for which reason, if any, a diagnostic is held. L0002 and L0003 share one reason, while
// L0001 and L0004 have one each; P0005, P0007 and L0103 are held for the conversion.
Held held(std::string_view code) {
    const Row* r = row(code);
    // Unknown codes get the same answer as known ones that are not held, such as H0001, so the
    // result cannot serve to test whether a code exists.
    return r != nullptr ? r->held : Held::No;
}

// True for every H and C row in the table and, among the P rows, for P0008 alone, so the first
// letter of a code cannot replace this lookup.
bool page_check(std::string_view code) {
    const Row* r = row(code);
    // A new row belongs to the page checks only if it names that scope or the default of Row says
    // so. An unknown code never does.
    return r != nullptr && r->scope == Scope::PageChecks;
}

// Narrower than page_check: C0001 to C0041 are marked as unread, whereas C0101 and C0102 are page
// checks that leave this field at its default. Scope comes before reading in a row, so a row
// marked this way must spell out its scope as well.
bool unread_form(std::string_view code) {
    const Row* r = row(code);
    // An unknown code is not taken for an unread form.
    return r != nullptr && r->reading == Reading::Unread;
}

// For callers that need a severity in any case. It goes through find, so both always agree on
// known codes: P0009 gives Note from either.
Severity severity_of(std::string_view code) {
    // An unknown code falls back to the value Error, so a code missing from the table is reported
    // as an error instead of passing as a mere note.
    return find(code).value_or(Severity::Error);
}

}  // namespace folvane::diag::codes
