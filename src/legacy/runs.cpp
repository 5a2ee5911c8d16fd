/*
 * Stores the runs of one block as fixed records whose offsets point into a shared text buffer, and
 * turns them into views or self-owning values on request. Runs added at the end write their texts
 * to m_text, runs inserted elsewhere write to m_front, and the kFront flag of a record says which
 * buffer its offsets count in. Because records hold offsets, a buffer can grow without touching
 * them, while views taken earlier then dangle. Removing runs leaves their bytes behind; packed()
 * rebuilds a list without them.
 */
#include "legacy/runs.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>

namespace folvane::legacy {

namespace {

// The low five bits are the format. kHasLink is a bit of its own because a link with an empty
// address is still a link, which a link size of 0 could not tell from none.
enum Flag : uint8_t {
    kBold = 1 << 0,
    kItalic = 1 << 1,
    kUnderline = 1 << 2,
    kStrike = 1 << 3,
    kMonospace = 1 << 4,
    kHasLink = 1 << 5,
    kFront = 1 << 6,  // the run's texts are in the buffer of inserted runs
};

uint8_t flags_of(const LegacyFormat& f) {
    return static_cast<uint8_t>((f.bold ? kBold : 0) | (f.italic ? kItalic : 0) |
                                (f.underline ? kUnderline : 0) | (f.strike ? kStrike : 0) |
                                (f.monospace ? kMonospace : 0));
}

// Looks at the format bits alone, so the whole flags byte of a record can be passed, kHasLink and
// kFront included.
LegacyFormat format_of(uint8_t flags) {
    return {(flags & kBold) != 0, (flags & kItalic) != 0, (flags & kUnderline) != 0, (flags & kStrike) != 0,
            (flags & kMonospace) != 0};
}

std::optional<std::string_view> link_view(const std::optional<std::string>& link) {
    return link ? std::optional<std::string_view>(*link) : std::nullopt;
}

std::optional<std::string> link_value(std::optional<std::string_view> link) {
    return link ? std::optional<std::string>(*link) : std::nullopt;
}

}  // namespace

// The view borrows the strings of `run`, which must outlive it.
RunView view_of(const LegacyInline& run) {
    if (const auto* t = std::get_if<TextRun>(&run))
        return {RunKind::Text, t->text, {}, link_view(t->link), t->format};
    if (const auto* b = std::get_if<BreakRun>(&run))
        return {RunKind::Break, {}, {}, link_view(b->link), b->format};
    if (const auto* a = std::get_if<AnchorRun>(&run)) return {RunKind::Anchor, a->name, {}, std::nullopt, {}};
    const auto& image = std::get<ImageRun>(run);
    return {RunKind::Image, image.alt, image.src, std::nullopt, {}};
}

LegacyInline value_of(const RunView& run) {
    switch (run.kind) {
        case RunKind::Text:
            return TextRun{std::string(run.text), link_value(run.link), run.format};
        case RunKind::Break:
            return BreakRun{link_value(run.link), run.format};
        case RunKind::Anchor:
            return AnchorRun{std::string(run.text)};
        case RunKind::Image:
            break;
    }
    // An ImageRun takes its src first, so the source goes before the text, which is the alt.
    return ImageRun{std::string(run.source), std::string(run.text)};
}

RunList::RunList(std::initializer_list<LegacyInline> runs) {
    for (const LegacyInline& run : runs) push_back(run);
}

RunList RunList::of_text(std::string text) {
    RunList list;
    const std::string_view whole = text;
    // Checked before the move, because the record below holds the size in 32 bits.
    if (whole.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("a text of more than 4 GiB in one paragraph");
    list.m_text = std::move(text);
    list.m_runs.push_back(Stored{0, static_cast<uint32_t>(list.m_text.size()), 0, 0, RunKind::Text, 0});
    return list;
}

RunView RunList::view(const Stored& s) const {
    const std::string_view text = (s.flags & kFront) ? std::string_view(*m_front) : std::string_view(m_text);
    RunView v;
    v.kind = s.kind;
    v.text = text.substr(s.at, s.size);
    // The link fields of an image hold its src, so it returns before they could be read as a link.
    if (s.kind == RunKind::Image) {
        v.source = text.substr(s.link_at, s.link_size);
        return v;
    }
    if (s.flags & kHasLink) v.link = text.substr(s.link_at, s.link_size);
    v.format = format_of(s.flags);
    return v;
}

RunView RunList::operator[](size_t i) const {
    // Not bounds-checked, unlike at(), which throws std::out_of_range.
    return view(m_runs[i]);
}

RunView RunList::at(size_t i) const {
    return view(m_runs.at(i));
}

// The offsets of a list are 32-bit: a record is 20 bytes rather than 32. No paragraph of a page
// comes near 4 GiB, and one that did could not be written into any document.
uint32_t RunList::put(std::string_view text) {
    // Written as a subtraction so that the sum cannot overflow. With 4294967290 bytes held, 5 more
    // fit and 6 throw.
    if (text.size() > std::numeric_limits<uint32_t>::max() - m_text.size())
        throw std::length_error("a text of more than 4 GiB in one paragraph");
    const auto at = static_cast<uint32_t>(m_text.size());
    m_text.append(text);
    return at;
}

// Must run before `s` is added to m_runs, since it takes the last record there for the run before.
// An absent link leaves the flag unset.
void RunList::put_link(Stored& s, std::optional<std::string_view> link) {
    if (!link) return;
    s.flags |= kHasLink;
    s.link_size = static_cast<uint32_t>(link->size());
    // Runs in one link (a bold word inside it, a break) share its text.
    if (!m_runs.empty()) {
        const Stored& last = m_runs.back();
        // An inserted run is ruled out because its offsets count in m_front, not in the buffer
        // compared here. Only the last run is looked at, so the same link after an unlinked run is
        // stored again.
        if ((last.flags & kHasLink) && !(last.flags & kFront) && last.kind != RunKind::Image &&
            std::string_view(m_text).substr(last.link_at, last.link_size) == *link) {
            s.link_at = last.link_at;
            return;
        }
    }
    s.link_at = put(*link);
}

bool RunList::holds(std::string_view text) const {
    // std::less orders pointers into unrelated buffers too, which the built-in < does not promise.
    const std::less<const char*> before;
    return !text.empty() && !before(text.data(), m_text.data()) &&
           before(text.data(), m_text.data() + m_text.size());
}

void RunList::push_back(const RunView& run) {
    // A run of this very list: its texts would move with the buffer while they are copied.
    if (holds(run.text) || holds(run.source) || (run.link && holds(*run.link))) {
        // Recurses once at most: the value owns its strings, so its views lie outside the buffer.
        push_back(value_of(run));
        return;
    }
    Stored s;
    s.kind = run.kind;
    if (run.kind == RunKind::Image) {
        s.link_at = put(run.source);
        s.link_size = static_cast<uint32_t>(run.source.size());
    } else {
        s.flags = flags_of(run.format);
        if (run.kind != RunKind::Anchor) put_link(s, run.link);
    }
    s.size = static_cast<uint32_t>(run.text.size());
    // The text goes in after the link, so it ends the buffer and append_text can extend it in
    // place. On an empty list, "ab" with link "x" gives "xab" with the text at 1; adding "c" only
    // makes the buffer "xabc" and the size 3. A text that is too long throws here, before its
    // record is stored.
    s.at = put(run.text);
    m_runs.push_back(s);
}

void RunList::insert(size_t at, const RunView& run) {
    // Copied first: the view may be of this list.
    const LegacyInline value = value_of(run);
    const RunView v = view_of(value);
    if (!m_front) m_front = std::make_unique<std::string>();
    std::string& front = *m_front;
    // The counterpart of put() for m_front, which has a 32-bit limit of its own.
    auto put_front = [&front](std::string_view text) {
        if (text.size() > std::numeric_limits<uint32_t>::max() - front.size())
            throw std::length_error("a text of more than 4 GiB in one paragraph");
        const auto put_at = static_cast<uint32_t>(front.size());
        front.append(text);
        return put_at;
    };
    Stored s;
    s.kind = v.kind;
    s.flags = kFront;
    if (v.kind == RunKind::Image) {
        s.link_at = put_front(v.source);
        s.link_size = static_cast<uint32_t>(v.source.size());
    } else {
        s.flags = static_cast<uint8_t>(s.flags | flags_of(v.format));
        if (v.kind != RunKind::Anchor && v.link) {
            s.flags |= kHasLink;
            s.link_at = put_front(*v.link);
            s.link_size = static_cast<uint32_t>(v.link->size());
        }
    }
    s.size = static_cast<uint32_t>(v.text.size());
    s.at = put_front(v.text);
    // Only records shift; offsets stay right because neither buffer is rearranged. Indexes of the
    // runs from `at` on grow by one.
    m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(at), s);
}

void RunList::append_text(std::string_view text, std::optional<std::string_view> link,
                          const LegacyFormat& format) {
    if (!m_runs.empty() && (m_runs.back().flags & kFront)) {
        // An inserted run, now last: into the main buffer, where text can join it.
        const LegacyInline moved = value_of(view(m_runs.back()));
        m_runs.pop_back();
        push_back(moved);
    }
    if (!m_runs.empty()) {
        Stored& last = m_runs.back();
        const RunView v = view(last);
        // Links are compared by content, and no link differs from an empty one.
        if (last.kind == RunKind::Text && v.format == format && v.link == link) {
            if (size_t{last.at} + last.size != m_text.size()) {
                // The run's text is not at the end of the buffer: it moves there first.
                const std::string moved(v.text);
                // Happens once a later run was removed. With "ab" and "cd" stored as "abcd" and
                // "cd" popped, adding "e" copies "ab" to offset 4 and leaves "abcdabe", the run
                // being 3 bytes at 4. The copy in `moved` is needed because put() may reallocate
                // the buffer the view points into.
                last.at = put(moved);
            }
            put(text);
            last.size += static_cast<uint32_t>(text.size());
            return;
        }
    }
    push_back(RunView{RunKind::Text, text, {}, link, format});
}

// The list must not be empty. A size at or above the present one changes nothing, and as bytes are
// counted, the caller must not cut inside a UTF-8 sequence.
void RunList::cut_back_text(size_t size) {
    Stored& last = m_runs.back();
    if (size >= last.size) return;
    // The buffer shrinks only when this text ends it; otherwise the bytes after the cut stay,
    // unused.
    if (!(last.flags & kFront) && size_t{last.at} + last.size == m_text.size()) m_text.resize(last.at + size);
    last.size = static_cast<uint32_t>(size);
}

void RunList::clear() {
    constexpr size_t kKeptTextRoom = 64 * 1024;
    constexpr size_t kKeptRuns = 4096;
    if (m_text.capacity() > kKeptTextRoom)
        m_text = {};
    else
        m_text.clear();
    if (m_runs.capacity() > kKeptRuns)
        m_runs = {};
    else
        m_runs.clear();
    m_front.reset();
}

// Adds up the bytes needed first, so that the buffer is reserved once. Two texts "ab" and "cd"
// sharing the link "x.htm" count 2 + 5 + 2 = 9.
RunList RunList::packed() const {
    size_t used = 0;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        const Stored& s = m_runs[i];
        used += s.size;
        // Equal offsets mean a shared link only when both runs are in the main buffer, so links of
        // inserted runs are counted in full.
        const bool shared_link = i > 0 && (s.flags & kHasLink) && (m_runs[i - 1].flags & kHasLink) &&
                                 !((s.flags | m_runs[i - 1].flags) & kFront) &&
                                 m_runs[i - 1].link_at == s.link_at;
        if ((s.flags & kHasLink || s.kind == RunKind::Image) && !shared_link) used += s.link_size;
    }
    RunList out;
    out.m_text.reserve(used);
    out.m_runs.reserve(m_runs.size());
    // Goes through push_back, which writes inserted runs to the main buffer too; the copy has no
    // m_front.
    for (const Stored& s : m_runs) out.push_back(view(s));
    return out;
}

std::string RunList::release_text(size_t i) {
    // A copy, as the records are emptied below. An index out of range throws before anything
    // changes.
    const Stored s = m_runs.at(i);
    std::string text;
    // Tested first, because offset 0 in m_front says nothing about where m_text begins.
    if (s.flags & kFront) {
        text = m_front->substr(s.at, s.size);
    } else if (s.at == 0) {
        // A text that starts the buffer, as of_text makes it, takes the buffer over and drops what
        // follows.
        text = std::move(m_text);
        text.resize(s.size);
    } else {
        text = m_text.substr(s.at, s.size);
    }
    m_text = {};
    m_runs = {};
    m_front.reset();
    return text;
}

bool RunList::operator==(const RunList& o) const {
    // Compares the runs as views, so lists with different buffer layouts, such as one and its
    // packed copy, are equal.
    return RunRange(*this) == RunRange(o);
}

bool RunRange::operator==(const RunRange& o) const {
    return std::equal(begin(), end(), o.begin(), o.end());
}

}  // namespace folvane::legacy
