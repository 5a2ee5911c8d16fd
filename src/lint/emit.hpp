// The run's emitter: every diagnostic of a run passes through it, on the main thread, in the order
// the run hands them over. It counts each one, caps the text form at MAX_PER_CODE per code and
// document, and groups a defect repeated on several pages (a template or a site generator writes
// the same fault into every page; it is fixed once, so it is written in full on its first two pages,
// replaced by one P0009 note on the third, and only counted after that).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::lint {

namespace emit {

// Diagnostics of one code written per document in the text form; the rest are counted.
inline constexpr uint64_t MAX_PER_CODE = 100;
// Group lines written per document in the text form; the JSON form writes every group.
inline constexpr std::size_t MAX_GROUP_LINES = 100;
// Pages a defect must be met on before its P0009 note replaces it.
inline constexpr uint64_t GROUP_PAGES = 3;

struct Flags {
    bool json = false;     // --diagnostics json
    bool grouping = true;  // off with --no-group
    bool report = false;   // --report json (read by the runs only)
};

struct CodeCounter {
    std::string code;
    uint64_t total = 0;    // every diagnostic of the code, a page cap line counting as its `hidden`
    uint64_t written = 0;  // those that reached the output stage
    uint64_t hidden = 0;   // those the text cap withheld
};

struct Group {
    std::string signature;
    uint32_t last_file = 0;  // the number of the page that last counted for the group
    diag::Location first;    // the first occurrence
    std::string code;
    uint64_t pages = 0;
    uint64_t occurrences = 0;  // all of them, a page cap line counting as its `hidden`
    bool noted = false;        // its P0009 note was made
};

struct Counts {
    uint64_t errors = 0;
    uint64_t warnings = 0;
    uint64_t notes = 0;
    bool operator==(const Counts&) const = default;
};

class Emitter;
std::optional<std::string> emit(Emitter& emitter, diag::Diagnostic diagnostic);

// The codes of which the text form shows no more diagnostics in the current document: every later
// one is only counted, or grouped (a P0009 note reads the group, the code and the fix), so a check
// that makes a great many (a page of a hundred thousand broken links) makes each without what only
// a reader of it sees. The emitter marks a code on its thread; the checks read the marks on theirs.
class PastCap {
  public:
    bool reached(std::string_view code) const;

  private:
    friend class Emitter;
    friend std::optional<std::string> emit(Emitter& emitter, diag::Diagnostic diagnostic);
    void mark(std::string_view code);
    void clear();

    mutable std::mutex m_lock;
    std::vector<std::string> m_codes;
    std::atomic<bool> m_any{false};
};

class Emitter;

// Records the diagnostic and gives its written form: a text block (no final line break) or one JSON
// line, or nothing when it is only counted. A diagnostic that stands for several verdicts (its
// `times`) records each; those written are joined by line breaks.
std::optional<std::string> emit(Emitter& emitter, diag::Diagnostic diagnostic);

// The same, each written form apart: what a writer that shows each block as a message of its own
// takes (a message's lines are read again as one block).
std::vector<std::string> emit_each(Emitter& emitter, const diag::Diagnostic& diagnostic);

// The text that groups a repeated defect: code, message and the named fields other than `first`,
// `hidden` and `target`; for a page cap line, "<code>: more in this page than its cap".
std::string signature(const diag::Diagnostic& diagnostic);

// Codes that grouping applies to: C, H and X codes, and L0001..L0005, L0101, L0102.
bool groupable(std::string_view code);

// The weight of a page cap line (its `page_cap_hidden`), or nothing for any other diagnostic.
std::optional<uint64_t> cap_weight(const diag::Diagnostic& diagnostic);

}  // namespace emit

namespace render {
std::vector<std::string> render(emit::Emitter& emitter);
}  // namespace render

namespace emit {

class Emitter {
  public:
    explicit Emitter(Flags flags = {}) : m_flags(flags) {}

    bool json() const { return m_flags.json; }
    bool grouping() const { return m_flags.grouping; }
    bool report() const { return m_flags.report; }

    // The title of the current document; none before the first one and after a rendering.
    const std::optional<std::string>& document() const { return m_document; }
    // Makes `title` current without rendering the document before it; a run opens its documents
    // with render::next_document, which renders the previous one first.
    void open_document(std::string title) { m_document = std::move(title); }

    // "externals" while the ExternalDocuments checks of a list are written.
    const std::optional<std::string>& part() const { return m_part; }
    void set_part(std::string part) { m_part = std::move(part); }

    const Counts& document_counts() const { return m_document_counts; }
    uint64_t run_errors() const { return m_run_errors; }
    uint64_t run_warnings() const { return m_run_warnings; }
    // The notes P0008 of the run, each a page (or, without a file, pages) whose checks stopped on a
    // failure, and the file of the first.
    uint64_t run_checks_failed() const { return m_run_checks_failed; }
    const std::string& first_checks_failed() const { return m_first_checks_failed; }

    // In the order each code was first emitted in the current document.
    const std::vector<CodeCounter>& code_counters() const { return m_codes; }
    // In the order each signature was first met in the current document.
    const std::deque<Group>& groups() const { return m_groups; }

    // Counts `n` diagnostics of `code` that are not written (a count event of the run): the
    // severity counts and the code's total grow, nothing is grouped or written.
    void count(std::string_view code, uint64_t n);

    // The codes of the current document that the text form shows no more of (none in the JSON form).
    const PastCap& past_cap() const { return m_past_cap; }

  private:
    friend std::optional<std::string> emit(Emitter&, diag::Diagnostic);
    friend std::vector<std::string> emit_each(Emitter&, const diag::Diagnostic&);
    friend std::vector<std::string> render::render(Emitter&);

    // Records one diagnostic, its `times` not read, and gives its written form.
    std::optional<std::string> record(const diag::Diagnostic& d);
    // Whether the diagnostic counts in a group (grouping on, and a page cap line or a located defect
    // of a groupable code).
    bool grouped(const diag::Diagnostic& d) const;
    // Counts a diagnostic `weight` times: the severity counts, the code's total, a failed page.
    void tally(const diag::Diagnostic& d, uint64_t weight);
    // Counts `n` repeats of the diagnostic just recorded (same group, same page) when none of them
    // would be written, and answers whether it did.
    bool count_repeats(const diag::Diagnostic& d, uint64_t n);

    CodeCounter& counter(std::string_view code);
    Group& group(std::string signature, const diag::Diagnostic& diagnostic);
    uint32_t file_number(const std::string& file);
    void add_severity(diag::Severity severity, uint64_t n);
    void clear_document();

    Flags m_flags;
    std::optional<std::string> m_document;
    std::optional<std::string> m_part;
    std::vector<CodeCounter> m_codes;
    // In blocks: a document of a million distinct defects is never copied into a doubled array.
    std::deque<Group> m_groups;
    // Signature hash -> place in m_groups: a document of a million distinct defects holds each
    // signature once.
    std::unordered_multimap<std::size_t, std::size_t> m_group_of;
    std::unordered_map<std::string, uint32_t> m_file_numbers;  // each page met in the document
    Counts m_document_counts;
    uint64_t m_run_errors = 0;
    uint64_t m_run_warnings = 0;
    uint64_t m_run_checks_failed = 0;
    std::string m_first_checks_failed;
    PastCap m_past_cap;
};

}  // namespace emit

using emit::Emitter;

}  // namespace folvane::lint
