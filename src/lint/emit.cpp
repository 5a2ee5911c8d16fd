/*
 * Decides what becomes of each diagnostic: written, replaced by a group note, or only counted.
 * emit and emit_each unfold a diagnostic's `times` into calls of record, and count_repeats settles
 * the remaining repeats in one step once none of them would be written. record tallies first, then
 * looks at grouping, then at the cap per code, so the totals include what is withheld. Code
 * counters, groups and file numbers belong to the current document and go with clear_document,
 * while the run totals carry on.
 */
#include "lint/emit.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <limits>

#include "diag/text.hpp"
#include "lint/codes.hpp"
#include "lint/render.hpp"

namespace folvane::lint::emit {
namespace {

using diag::Diagnostic;
using diag::Severity;

// Counts saturate: a page cap line may stand for any number of diagnostics.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    // The builtin reports the overflow instead of wrapping, so a total that reaches the maximum
    // stays there.
    uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}

// The note of a page whose checks stopped on a failure.
constexpr std::string_view CHECKS_FAILED = "P0008";

constexpr std::string_view kGroupMessage =
    "same defect on several pages, probable cause: a template or the generator common to the pages";

// `completing` is the diagnostic that brought the group to GROUP_PAGES pages. It supplies the code
// and the fix, while the location is that of the group's first occurrence.
Diagnostic group_note(const Group& group, const Diagnostic& completing) {
    Diagnostic note = Diagnostic::of("P0009", std::string(kGroupMessage));
    note.location = group.first;
    note.cause = fmt::format(
        "the same {} (same message and fields) is on {} pages so far; its later occurrences in this document "
        "are "
        "counted, not written one by one",
        completing.code, group.pages);
    if (completing.fix) {
        note.fix = fmt::format(
            "correct the template or the generator that writes these pages, not each page ({}), then convert "
            "again",
            *completing.fix);
    } else {
        note.fix =
            "correct the template or the generator that writes these pages, not each page, then convert "
            "again";
    }
    note.set_field("code", completing.code);
    note.set_field("signature", group.signature);
    return note;
}

}  // namespace

bool groupable(std::string_view code) {
    return codes::grouped(code);
}

// A page cap line is told by its shape: a groupable code and a location without a position. The
// answer may still be empty, when page_cap_hidden is.
std::optional<uint64_t> cap_weight(const Diagnostic& d) {
    if (!groupable(d.code) || d.kind() == Diagnostic::Kind::RunMessage || !d.location || d.location->position)
        return std::nullopt;
    return d.page_cap_hidden;
}

// Two diagnostics are the same defect when these texts are equal. An unknown entity &foo; gives
// "H0410: unknown entity &foo; [entity=&foo;]", while the page cap lines of one code share one
// text whatever their page or number.
std::string signature(const Diagnostic& d) {
    if (cap_weight(d)) return fmt::format("{}: more in this page than its cap", d.code);
    // Made for every grouped diagnostic, past what the text form shows too: appended, not formatted.
    std::string out;
    out.append(d.code).append(": ").append(d.message);
    bool first = true;
    for (const diag::Field& f : d.fields) {
        // These fields are left out so that occurrences differing in nothing else still fall into
        // one group.
        if (f.key == diag::FieldKey("first") || f.key == diag::FieldKey("hidden") ||
            f.key == diag::FieldKey("target"))
            continue;
        out += first ? " [" : "; ";
        first = false;
        out.append(f.key.text()).append(1, '=').append(f.value);
    }
    if (!first) out += ']';
    return out;
}

// The flag spares checks the lock while no code is past its cap. A check that reads it just before
// a mark gets false and merely builds its diagnostic in full.
bool PastCap::reached(std::string_view code) const {
    if (!m_any.load(std::memory_order_acquire)) return false;
    std::lock_guard held(m_lock);
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

void PastCap::mark(std::string_view code) {
    std::lock_guard held(m_lock);
    m_codes.emplace_back(code);
    // Set after the code is in the list; the release pairs with the acquire in reached().
    m_any.store(true, std::memory_order_release);
}

void PastCap::clear() {
    std::lock_guard held(m_lock);
    m_codes.clear();
    m_any.store(false, std::memory_order_release);
}

// The reference lasts until a new code is added, since the vector may then move its elements.
CodeCounter& Emitter::counter(std::string_view code) {
    for (CodeCounter& c : m_codes) {
        if (c.code == code) return c;
    }
    m_codes.push_back(CodeCounter{std::string(code)});
    return m_codes.back();
}

// `d` must have a location, which grouped() guarantees to both callers. The hash only narrows the
// search: signatures are compared in full, so colliding defects stay apart.
Group& Emitter::group(std::string sig, const Diagnostic& d) {
    const std::size_t hash = std::hash<std::string>{}(sig);
    const auto [first, last] = m_group_of.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (m_groups[it->second].signature == sig) return m_groups[it->second];
    }
    // The size before the push is the place the new group will take, so the index entry has to
    // come first.
    m_group_of.emplace(hash, m_groups.size());
    m_groups.push_back(Group{std::move(sig), 0, *d.location, d.code});
    return m_groups.back();
}

// Numbers run 0, 1, 2 in order of first meeting; a file already known keeps its number.
uint32_t Emitter::file_number(const std::string& file) {
    return m_file_numbers.try_emplace(file, static_cast<uint32_t>(m_file_numbers.size())).first->second;
}

void Emitter::add_severity(Severity severity, uint64_t n) {
    switch (severity) {
        case Severity::Error:
            m_document_counts.errors = saturating_add(m_document_counts.errors, n);
            m_run_errors = saturating_add(m_run_errors, n);
            break;
        case Severity::Warning:
            m_document_counts.warnings = saturating_add(m_document_counts.warnings, n);
            m_run_warnings = saturating_add(m_run_warnings, n);
            break;
        case Severity::Note:
            m_document_counts.notes = saturating_add(m_document_counts.notes, n);
            break;
    }
}

void Emitter::count(std::string_view code, uint64_t n) {
    add_severity(codes::severity_of(code), n);
    CodeCounter& c = counter(code);
    c.total = saturating_add(c.total, n);
}

// m_group_of holds places in m_groups, so the two must be emptied together.
void Emitter::clear_document() {
    m_document.reset();
    m_part.reset();
    m_codes.clear();
    m_groups.clear();
    m_group_of.clear();
    m_file_numbers.clear();
    m_document_counts = Counts{};
    m_past_cap.clear();
}

bool Emitter::grouped(const Diagnostic& d) const {
    return m_flags.grouping &&
           (cap_weight(d).has_value() || (groupable(d.code) && d.kind() == Diagnostic::Kind::Finding &&
                                          d.location && d.location->position.has_value()));
}

void Emitter::tally(const Diagnostic& d, uint64_t weight) {
    add_severity(d.severity, weight);
    if (d.code == CHECKS_FAILED) {
        // The count is still 0 only at the first failure, so this test must come before the
        // addition.
        if (m_run_checks_failed == 0 && d.location) m_first_checks_failed = d.location->file;
        m_run_checks_failed = saturating_add(m_run_checks_failed, weight);
    }
    CodeCounter& c = counter(d.code);
    c.total = saturating_add(c.total, weight);
}

bool Emitter::count_repeats(const Diagnostic& d, uint64_t n) {
    if (cap_weight(d) || d.kind() == Diagnostic::Kind::RunMessage) return false;
    Group* g = nullptr;
    if (grouped(d)) {
        g = &group(signature(d), d);
        // On another page the repeat would also have to raise the group's page count, which is
        // left to record.
        if (g->last_file != file_number(d.location->file)) return false;
    }
    // A group met on enough pages counts them; past the cap of the text form, they are hidden.
    const bool in_noted_group = g != nullptr && g->noted;
    CodeCounter& c = counter(d.code);
    // In the JSON form, or below the cap, the repeats are still to be written. With times = 250 in
    // the text form and no earlier diagnostic of the code, emit_each records 100 one by one, then
    // this counts the other 150 as hidden.
    if (!in_noted_group && (m_flags.json || c.written < MAX_PER_CODE)) return false;
    tally(d, n);
    if (g != nullptr) g->occurrences = saturating_add(g->occurrences, n);
    if (!in_noted_group) {
        c.written = saturating_add(c.written, n);
        c.hidden = saturating_add(c.hidden, n);
    }
    return true;
}

std::vector<std::string> emit_each(Emitter& e, const Diagnostic& d) {
    std::vector<std::string> shown;
    if (std::optional<std::string> first = e.record(d)) shown.push_back(std::move(*first));
    // A `times` of 0 is treated as 1, which keeps the subtraction from wrapping.
    for (uint64_t left = std::max<uint64_t>(d.times, 1) - 1; left > 0; --left) {
        if (e.count_repeats(d, left)) break;
        // Repeats that would be written (none of a session's counted verdicts are): one at a time.
        if (std::optional<std::string> more = e.record(d)) shown.push_back(std::move(*more));
    }
    return shown;
}

std::optional<std::string> emit(Emitter& e, Diagnostic d) {
    if (d.times <= 1) return e.record(d);
    const std::vector<std::string> shown = emit_each(e, d);
    if (shown.empty()) return std::nullopt;
    return fmt::format("{}", fmt::join(shown, "\n"));
}

std::optional<std::string> Emitter::record(const Diagnostic& d) {
    const std::optional<uint64_t> cap = cap_weight(d);
    const uint64_t weight = cap.value_or(1);
    tally(d, weight);

    if (grouped(d)) {
        // Emitting the note below appends no group (P0009 is not groupable): `g` stays valid.
        Group& g = group(signature(d), d);
        const uint32_t file = file_number(d.location->file);
        // A new group has last_file 0, which is also the number of the document's first page, so
        // pages == 0 is what tells that nothing was counted yet.
        if (g.pages == 0 || g.last_file != file) {
            g.pages = saturating_add(g.pages, 1);
            g.last_file = file;
        }
        g.occurrences = saturating_add(g.occurrences, weight);
        // Pages one and two fall through to be written, page three yields the note, and later
        // occurrences return nothing.
        if (g.pages >= GROUP_PAGES) {
            if (g.noted) return std::nullopt;
            g.noted = true;
            return emit(*this, group_note(g, d));
        }
    }

    CodeCounter& c = counter(d.code);
    c.written = saturating_add(c.written, 1);
    if (m_flags.json) return render::json_diagnostic(d, m_document);
    // Equality marks the code once, at the last diagnostic shown. The JSON form has returned by
    // now and marks none.
    if (c.written == MAX_PER_CODE) m_past_cap.mark(d.code);
    if (c.written <= MAX_PER_CODE || d.kind() == Diagnostic::Kind::RunMessage) return diag::text_block(d);
    // A page cap line stands for the diagnostics it names: withheld, it hides as many.
    c.hidden = saturating_add(c.hidden, weight);
    return std::nullopt;
}

}  // namespace folvane::lint::emit
