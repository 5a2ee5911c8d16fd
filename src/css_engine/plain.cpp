// Text pages: one block of plain paragraphs, styled by the list document's text options, with
// line ends, tabs and NUL characters treated by those options.
#include <algorithm>
#include <utility>
#include <vector>

#include "css_engine/page.hpp"
#include "format/try.hpp"

namespace folvane::css_engine::engine::plain {

namespace {

using base::Refusal;
using css_engine::Converter;

constexpr size_t kOutput = 511;

template <typename Unit>
int32_t encode(Converter& c, const std::vector<Unit>& units) {
    auto appended = [&] {
        if constexpr (sizeof(Unit) == 1) {
            return css_engine::builder::append_text(c.builder, units);
        } else {
            return css_engine::builder::append_wide_text(c.builder, units);
        }
    }();
    return appended ? 0 : std::to_underlying(appended.error());
}

// Held line ends of the single line-break rule.
enum Held : uint8_t { Nothing = 0, Cr = 1, LineEnd = 2, CrLf = 3, AfterBreak = 4 };

// The units of a text page on their way to the document text: each character is staged with the
// line ends and spaces the options make of it, then moved to a buffer encoded whenever it is full.
template <typename Unit>
struct TextFlow {
    TextFlow(Converter& converter, const css_engine::ConverterOptions& o)
        : c(converter),
          process((o.text_flags & css_engine::text_bit::kProcessLineBreaks) != 0),
          single((o.text_flags & css_engine::text_bit::kConvertSingleLineBreaks) != 0),
          tab(std::min<uint32_t>(o.tab_width, 80)) {
        out.reserve(kOutput);
    }

    Converter& c;
    const bool process;
    const bool single;
    const uint32_t tab;
    std::vector<Unit> out;
    std::vector<Unit> stage;
    uint32_t column = 0;
    Held held = Nothing;
    bool cr_pending = false;  // a CR that a following LF joins into one line end

    void put(std::initializer_list<Unit> units) { stage.insert(stage.end(), units); }

    bool emit_stage() {
        if (out.size() + stage.size() > kOutput) {
            if (encode(c, out) < 0) return false;
            out.clear();
        }
        out.insert(out.end(), stage.begin(), stage.end());
        stage.clear();
        return true;
    }

    // What a held line end becomes before a character: a space, or before a tab the held
    // characters themselves.
    void held_prefix(bool for_tab) {
        if (held == Nothing || held == AfterBreak) return;
        if (!for_tab) {
            put({Unit{0x20}});
        } else if (held == Cr) {
            put({Unit{0x0D}});
        } else if (held == LineEnd) {
            put({Unit{0x0A}});
        } else {
            put({Unit{0x0D}, Unit{0x0A}});
        }
    }

    // A line end (LF, or CR under ProcessLineBreaks, or CR LF).
    void line_end() {
        if (!single) {
            put({Unit{0x0A}});
            column = 0;
            return;
        }
        switch (held) {
            case Nothing:
                held = LineEnd;
                column = 0;
                break;
            case Cr:
                held = CrLf;
                column = 0;
                break;
            case LineEnd:
                put({Unit{0x0A}, Unit{0x0A}});
                held = AfterBreak;
                break;
            case CrLf:
                put({Unit{0x0D}, Unit{0x0D}, Unit{0x0A}});
                held = AfterBreak;
                break;
            case AfterBreak:
                put({Unit{0x0A}});
                column = 0;
                break;
        }
    }

    // A CR written as a character (ProcessLineBreaks clear).
    void bare_cr() {
        if (!single) {
            put({Unit{0x0D}});
            column = 0;
            return;
        }
        switch (held) {
            case Nothing:
                held = Cr;
                column = 0;
                break;
            case Cr:
                put({Unit{0x0D}, Unit{0x0D}});
                held = AfterBreak;
                break;
            case LineEnd:
                held = CrLf;
                column = 0;
                break;
            case CrLf:
                put({Unit{0x0D}, Unit{0x0A}, Unit{0x0D}});
                held = AfterBreak;
                break;
            case AfterBreak:
                put({Unit{0x0D}});
                column = 0;
                break;
        }
    }

    // Stages one unit of the page; false for a unit that stages nothing (a NUL, the LF of a
    // CR LF pair).
    bool take(Unit u) {
        const uint32_t ch = u;
        if (ch == 0) {
            cr_pending = false;
            return false;
        }
        if (ch == 0x0A) {
            if (cr_pending) {
                cr_pending = false;  // the LF of a CR LF pair: already one line end
                return false;
            }
            line_end();
        } else if (ch == 0x0D) {
            if (process) {
                line_end();
                cr_pending = true;
            } else {
                bare_cr();
            }
        } else if (ch == 0x09) {
            cr_pending = false;
            if (single) held_prefix(true);
            if (single) held = Nothing;
            if (tab != 0) {
                const uint32_t spaces = tab - column % tab;
                stage.insert(stage.end(), spaces, Unit{0x20});
                column += spaces;
            }
        } else {
            cr_pending = false;
            if (single) {
                held_prefix(false);
                held = Nothing;
            }
            put({u});
            column += 1;
        }
        return true;
    }
};

// The one block of a text page, in the style the text options give.
void open_text_block(Converter& c, size_t units) {
    css_engine::builder::Builder& b = c.builder;
    const css_engine::ConverterOptions& o = c.options;
    // A text page's characters come out about one byte each, a little more with its paragraph
    // ends: room for them at once spares a large page the copies of a growing text (and the
    // doubling that leaves half of it unused).
    if (const size_t wanted = b.text.size() + units + units / 64; wanted > b.text.capacity())
        b.text.reserve(std::max(wanted, b.text.capacity() * 2));
    css_engine::builder::push_block(b, 0);
    const bool pre = (o.text_flags & css_engine::text_bit::kPreformatted) != 0;
    const bool mono = (o.text_flags & css_engine::text_bit::kUseMonospaceFont) != 0;
    css_engine::builder::ParaFormat para{};
    if (pre)
        css_engine::builder::put_u32(para, css_engine::builder::para::flags,
                                     css_engine::builder::para::kPreformatted);
    css_engine::builder::CharFormat chr{};
    if (mono)
        css_engine::builder::put_u32(chr, css_engine::builder::chr::style_flags,
                                     css_engine::builder::chr::kMonospace);
    chr[css_engine::builder::chr::font_size] = mono ? o.monospace_size : uint8_t{10};
    css_engine::builder::push_style(b,
                                    pre ? css_engine::builder::tag::block | css_engine::builder::tag::pre
                                        : css_engine::builder::tag::block,
                                    &para, &chr);
}

std::expected<void, Refusal> close_text_block(css_engine::builder::Builder& b) {
    css_engine::builder::ElementStack& s = b.blocks;
    if (s.depth == 0)
        return std::unexpected(Refusal(std::to_underlying(css_engine::builder::BuildError::NoBlockOpen)));
    if (s.depth <= css_engine::builder::kMaxBlockDepth) {
        const int32_t at = s.slots[s.depth - 1];
        if (!css_engine::builder::read_block_record(b, at)) {
            return std::unexpected(Refusal(
                "FUN_1001b5e0", "a builder slot met a case whose code is not established (css/builder)"));
        }
    }
    css_engine::builder::pop_block(b);
    css_engine::builder::pop_style(b);
    return {};
}

template <typename Unit>
std::expected<void, Refusal> convert(Converter& c, std::span<const Unit> text) {
    const Refusal refused =
        sizeof(Unit) == 1
            ? Refusal("FUN_100199e0", "a builder slot met a case whose code is not established (css/builder)")
            : Refusal("FUN_10019a00",
                      "a builder slot met a case whose code is not established (css/builder)");
    open_text_block(c, text.size());
    TextFlow<Unit> flow(c, c.options);
    for (const Unit u : text) {
        if (!flow.take(u)) continue;
        if (!flow.emit_stage()) return std::unexpected(refused);
    }
    if (!flow.out.empty() && encode(c, flow.out) < 0) return std::unexpected(refused);
    return close_text_block(c.builder);
}

}  // namespace

std::expected<void, Refusal> convert_text(Converter& c, std::span<const uint8_t> text) {
    return convert(c, text);
}
std::expected<void, Refusal> convert_text(Converter& c, std::span<const uint16_t> text) {
    return convert(c, text);
}

}  // namespace folvane::css_engine::engine::plain

namespace folvane::css_engine::engine {

std::expected<void, base::Refusal> convert_text_page(css_engine::Converter& c, std::span<const uint8_t> bytes,
                                                     std::string_view url) {
    FOLVANE_TRY_MAP(c.open_page(url, 0), open_page_refusal);
    if (c.builder.page_title != css_engine::builder::kNone) {
        return std::unexpected(base::Refusal("FUN_1001d9a0",
                                             "a text/plain page whose title is set at its start: slot +0x174 "
                                             "reads it through the codec DAT_10132104"));
    }
    // The file name of the url: after the last separator, without a last extension of at most
    // four characters, at most 32 bytes.
    std::string_view name =
        url.substr(url.find_last_of("/\\") == std::string_view::npos ? 0 : url.find_last_of("/\\") + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string_view::npos && name.size() - dot - 1 <= 4) {
        name = name.substr(0, dot);
    }
    name = name.substr(0, std::min<size_t>(name.size(), 32));
    std::vector<uint16_t> units(name.begin(), name.end());
    for (size_t i = 0; i < name.size(); ++i) units[i] = static_cast<uint8_t>(name[i]);
    const auto n = static_cast<uint32_t>(units.size());
    title_length(c.builder, units, n, n);
    return plain::convert_text(c, bytes);
}

}  // namespace folvane::css_engine::engine
