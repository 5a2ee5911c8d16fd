// The inline runs of one legacy block or cell. A large page has hundreds of thousands of runs,
// most of a few words, so a list keeps the texts of all its runs in one buffer and each run as a
// small fixed record pointing into it, rather than one heap string (and an optional link string)
// per run. Runs are read back as views; the value types below are for building a list by hand
// and for reading one run as a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace folvane::legacy {

// Five flags, in this order: bold, italic, underline, strike, monospace.
struct LegacyFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool monospace = false;
    bool operator==(const LegacyFormat&) const = default;
};

// A piece of text (never empty), with the href of the innermost open `a` as written.
struct TextRun {
    std::string text;
    std::optional<std::string> link;
    LegacyFormat format;
    bool operator==(const TextRun&) const = default;
};

// A `br`, with the link and format in force there.
struct BreakRun {
    std::optional<std::string> link;
    LegacyFormat format;
    bool operator==(const BreakRun&) const = default;
};

// A link target: the name of an `a name` or of an `id` (never empty).
struct AnchorRun {
    std::string name;
    bool operator==(const AnchorRun&) const = default;
};

struct ImageRun {
    std::string src;
    std::string alt;
    bool operator==(const ImageRun&) const = default;
};

using LegacyInline = std::variant<TextRun, BreakRun, AnchorRun, ImageRun>;

enum class RunKind : uint8_t { Text, Break, Anchor, Image };

// One run of a list, its texts viewed in the list's buffer: valid until the list changes.
struct RunView {
    RunKind kind = RunKind::Text;
    std::string_view text;                 // a Text's text, an Anchor's name, an Image's alt
    std::string_view source;               // an Image's src
    std::optional<std::string_view> link;  // a Text's or a Break's link
    LegacyFormat format;                   // a Text's or a Break's format
    bool operator==(const RunView&) const = default;
};

RunView view_of(const LegacyInline& run);
LegacyInline value_of(const RunView& run);

class RunList {
  public:
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = RunView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RunView;

        const_iterator() = default;
        const_iterator(const RunList* list, size_t at) : m_list(list), m_at(at) {}
        RunView operator*() const { return (*m_list)[m_at]; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const const_iterator& o) const { return m_at == o.m_at; }

      private:
        const RunList* m_list = nullptr;
        size_t m_at = 0;
    };
    using iterator = const_iterator;
    using value_type = RunView;

    RunList() = default;
    RunList(std::initializer_list<LegacyInline> runs);
    RunList(const RunList& o) : m_text(o.m_text), m_runs(o.m_runs) {
        if (o.m_front) m_front = std::make_unique<std::string>(*o.m_front);
    }
    RunList(RunList&&) noexcept = default;
    RunList& operator=(const RunList& o) {
        if (this != &o) *this = RunList(o);
        return *this;
    }
    RunList& operator=(RunList&&) noexcept = default;
    // One text run that takes the whole of `text`, without copying it.
    static RunList of_text(std::string text);

    size_t size() const { return m_runs.size(); }
    bool empty() const { return m_runs.empty(); }
    RunView operator[](size_t i) const;
    RunView at(size_t i) const;
    RunView back() const { return (*this)[m_runs.size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_runs.size()}; }

    // A new run, never joined to the one before it.
    void push_back(const RunView& run);
    void push_back(const LegacyInline& run) { push_back(view_of(run)); }
    // A new run at index `at` (at most size()); the texts of the others stay where they are.
    void insert(size_t at, const RunView& run);
    void push_front(const RunView& run) { insert(0, run); }
    // Text in the given link and format: added to the last run when that is a text of the same
    // link and format, else a run of its own.
    void append_text(std::string_view text, std::optional<std::string_view> link, const LegacyFormat& format);

    void pop_back() { m_runs.pop_back(); }
    // Shortens the text of the last run to its first `size` bytes.
    void cut_back_text(size_t size);
    // Removes the runs for which `remove` holds; their texts stay in the buffer until `packed`.
    template <typename Remove>
    void erase_if(Remove remove) {
        std::erase_if(m_runs, [&](const Stored& s) { return remove(view(s)); });
    }
    // Removes every run. The room stays for the next runs of a list built again and again, up
    // to a bound: one long paragraph does not keep its room to the end of the page.
    void clear();
    // A copy holding only what its runs use, in exactly the room it needs: the form a list is
    // kept in to the end of the page.
    RunList packed() const;
    // The list in exactly the room it holds: of a list built with push_back alone, what `packed`
    // gives, without a copy run by run.
    void shrink_to_fit() {
        m_text.shrink_to_fit();
        m_runs.shrink_to_fit();
    }
    // The text of run `i` (a Text), taken rather than copied where the buffer allows; the list is
    // left empty.
    std::string release_text(size_t i);

    bool operator==(const RunList& o) const;

  private:
    // `link_*` are an Image's src for an Image.
    struct Stored {
        uint32_t at = 0;
        uint32_t size = 0;
        uint32_t link_at = 0;
        uint32_t link_size = 0;
        RunKind kind = RunKind::Text;
        uint8_t flags = 0;
    };

    RunView view(const Stored& s) const;
    bool holds(std::string_view text) const;
    uint32_t put(std::string_view text);
    void put_link(Stored& s, std::optional<std::string_view> link);

    std::string m_text;
    // The texts of runs inserted (`insert`): a list holding a whole text file would otherwise copy
    // it into a larger buffer for a few bytes. Rare, so held apart.
    std::unique_ptr<std::string> m_front;
    std::vector<Stored> m_runs;
};

// Runs `first` to `first + count` of a list, read as views: the runs of one table cell, or a
// whole list. Valid until the list changes.
class RunRange {
  public:
    // A whole list is a range of itself.
    RunRange(const RunList& list) : RunRange(list, 0, list.size()) {}
    RunRange(const RunList& list, size_t first, size_t count)
        : m_list(&list), m_first(first), m_count(count) {}

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    RunView operator[](size_t i) const { return (*m_list)[m_first + i]; }
    RunList::const_iterator begin() const { return {m_list, m_first}; }
    RunList::const_iterator end() const { return {m_list, m_first + m_count}; }

    bool operator==(const RunRange& o) const;

  private:
    const RunList* m_list;
    size_t m_first;
    size_t m_count;
};

}  // namespace folvane::legacy
