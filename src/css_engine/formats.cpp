// Interned formats, the style stack and the paragraph and character runs.
#include <string>

#include "css_engine/builder.hpp"

namespace folvane::css_engine::builder {

namespace {

// Looks a record up by its whole byte string, so two records share an index only when all N bytes
// agree. A new record takes the table size as its index: after one record the next distinct one
// gets 1. The records and uses lists must grow together, because emit counts a run under the same
// index. Only a new record is also copied to the string store.
template <size_t N>
uint32_t intern(Builder& b, FormatTable<N>& table, const std::array<uint8_t, N>& record) {
    std::string key(reinterpret_cast<const char*>(record.data()), N);
    if (auto it = table.index.find(key); it != table.index.end()) return it->second;
    const auto index = static_cast<uint32_t>(table.records.size());
    table.records.push_back(record);
    table.uses.push_back(0);
    table.index.emplace(std::move(key), index);
    store_string(b, record);
    table.added += 1;
    return index;
}

uint32_t text_position(const Builder& b) {
    return static_cast<uint32_t>(b.text.size());
}

// A run holds a start and a format but no length. The start then moves to the current text
// position, so the callers set the new pending format afterwards. An index outside the table is
// still written as a run but not counted.
template <size_t N>
void emit(const Builder& b, OpenFormatRun& run, std::vector<Run>& runs, FormatTable<N>& table) {
    run.last_written = run.pending;
    run.last_start = run.start;
    runs.push_back({run.start, run.pending});
    if (run.pending < table.uses.size()) table.uses[run.pending] += 1;
    run.start = text_position(b);
}

bool indent_free(const Builder& b, uint32_t para) {
    if (para >= b.para_formats.records.size()) return true;
    const ParaFormat& p = b.para_formats.records[para];
    return p[para::indent_points] == 0 && p[para::indent_percent] == 0;
}

// The character run, and the paragraph run without its indent rule, on a change of format.
template <size_t N>
void change(Builder& b, OpenFormatRun& run, std::vector<Run>& runs, FormatTable<N>& table, uint32_t next,
            bool may_continue) {
    if (next == run.pending) return;
    // No text was added since the start, so the pending format covers nothing and is replaced
    // without a run.
    if (text_position(b) == run.start) {
        run.pending = next;
    } else if (run.pending == run.last_written && may_continue) {
        // The last run written already has this format, so it simply reaches further. With text in
        // A up to 5, a switch to B and back without text, then A up to 8 and a change to C, only
        // {0, A} is written and C starts at 8.
        run.start = text_position(b);
        run.pending = next;
    } else {
        emit(b, run, runs, table);
        run.pending = next;
    }
}

}  // namespace

// Each entry is a 16-bit length, low byte first, then the bytes, and the position returned is that
// of the length. A 60-byte record is stored as 3C 00 and its bytes, 62 in all.
uint32_t store_string(Builder& b, std::span<const uint8_t> bytes) {
    const auto position = static_cast<uint32_t>(b.strings.size());
    const auto length = static_cast<uint16_t>(bytes.size());
    b.strings.push_back(static_cast<uint8_t>(length));
    b.strings.push_back(static_cast<uint8_t>(length >> 8));
    b.strings.insert(b.strings.end(), bytes.begin(), bytes.begin() + length);
    b.last_string = position;
    return position;
}

uint32_t intern_para_format(Builder& b, const ParaFormat& record) {
    return intern(b, b.para_formats, record);
}
uint32_t intern_char_format(Builder& b, const CharFormat& record) {
    return intern(b, b.char_formats, record);
}

Builder make_builder() {
    Builder b;
    const uint32_t para = intern_para_format(b, default_para_format());
    const uint32_t chr = intern_char_format(b, default_char_format());
    b.current = {0, para, chr};
    b.para_run.pending = para;
    b.char_run.pending = chr;
    return b;
}

// A null record keeps the format in force. The outer state goes on the stack, for pop_style to
// restore.
void push_style(Builder& b, uint32_t tag_bits, const ParaFormat* para_record, const CharFormat* chr_record) {
    const uint32_t next_para = para_record != nullptr ? intern_para_format(b, *para_record) : b.current.para;
    const uint32_t next_chr = chr_record != nullptr ? intern_char_format(b, *chr_record) : b.current.chr;
    b.stack.push_back(b.current);
    b.current = {tag_bits, next_para, next_chr};

    // A paragraph with a text indent always starts a run of its own, so that its first line is
    // the one indented.
    OpenFormatRun& p = b.para_run;
    if (next_para != kNone && !indent_free(b, next_para)) {
        // Skips the equality test in change, so two paragraphs in a row with the same indented
        // format still give two runs.
        if (text_position(b) != p.start) emit(b, p, b.para_runs, b.para_formats);
        p.pending = next_para;
    } else {
        change(b, p, b.para_runs, b.para_formats, next_para, indent_free(b, p.pending));
    }
    change(b, b.char_run, b.char_runs, b.char_formats, next_chr, true);
}

void pop_style(Builder& b) {
    if (b.stack.empty()) {
        // One pop more than the pushes leaves no format in force, while the pending runs stay as
        // they are.
        b.current = {0, kNone, kNone};
        return;
    }
    b.current = b.stack.back();
    b.stack.pop_back();
    change(b, b.para_run, b.para_runs, b.para_formats, b.current.para, indent_free(b, b.para_run.pending));
    change(b, b.char_run, b.char_runs, b.char_formats, b.current.chr, true);
}

void close_runs(Builder& b) {
    auto end = [&](OpenFormatRun& run, std::vector<Run>& runs, auto& table, bool may_continue) {
        if (run.pending == kNone) return;
        if (text_position(b) == run.start) {
        } else if (run.pending == run.last_written && may_continue) {
            run.start = text_position(b);
        } else {
            emit(b, run, runs, table);
        }
        // With kNone pending, a second call writes nothing.
        run.pending = kNone;
    };
    end(b.para_run, b.para_runs, b.para_formats, indent_free(b, b.para_run.pending));
    end(b.char_run, b.char_runs, b.char_formats, true);
}

}  // namespace folvane::css_engine::builder
