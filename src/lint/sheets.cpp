#include "lint/sheets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "base/ascii.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "css/lex.hpp"
#include "diag/lint_pos.hpp"
#include "diag/utf8.hpp"
#include "dom/names.hpp"
#include "link/url.hpp"
#include "lint/collect.hpp"
#include "lint/css_checks.hpp"

namespace folvane::lint::css {
namespace {

// The engine reads no link of 2049 bytes or more, nor any after it in the page.
constexpr std::size_t kLongestHref = 2048;
constexpr std::size_t kPathLimit = 2048;
// Units a character reference of a style attribute may hold between '&' and ';'.
constexpr std::size_t kReferenceUnits = 10;
// The bytes of page texts whose findings a document keeps, each text counted with what its entry
// takes besides: the <style> texts a site's pages repeat fit many times over.
constexpr std::size_t kTextsKept = std::size_t{256} << 10;
constexpr std::size_t kTextOverhead = 128;

bool is_surrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

using diag::lint_pos::unit_at;

struct Attribute {
    const dom::TagAttribute* attribute = nullptr;
    bool present() const { return attribute != nullptr; }
    bool has_value() const {
        return attribute != nullptr && attribute->value_state != dom::ValueState::NoValue;
    }
};

Attribute first_named(const dom::StartTag& tag, std::string_view name) {
    for (const dom::TagAttribute& a : tag.attributes)
        if (base::ascii::iequal(a.name, name)) return {&a};
    return {};
}

// The numeric or named reference in `name` (what stands between '&' and ';'), if it decodes.
std::optional<char32_t> decode_reference(std::u32string_view name) {
    constexpr std::array<std::pair<std::u32string_view, char32_t>, 5> kNamed{
        {{U"lt", U'<'}, {U"gt", U'>'}, {U"amp", U'&'}, {U"quot", U'"'}, {U"apos", U'\''}}};
    for (const auto& [n, c] : kNamed)
        if (name == n) return c;
    if (name.empty() || name.front() != U'#') return std::nullopt;
    name.remove_prefix(1);
    bool hex = false;
    if (!name.empty() && (name.front() == U'x' || name.front() == U'X')) {
        hex = true;
        name.remove_prefix(1);
    }
    if (!name.empty() && name.front() == U'+') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char32_t c : name) {
        const int digit = base::ascii::hex_value(c);
        if (digit < 0 || (!hex && digit > 9)) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    if (is_surrogate(static_cast<uint32_t>(value)) || value > 0x10FFFF) return U'\uFFFD';
    return static_cast<char32_t>(value);
}

// The characters of a style text read from the page units [start, end): `put(c, at)` for a
// character that the unit at `at`, or the reference that begins there, gives, and `put_byte(b,
// at)` for a byte of an 8-bit page, which is not re-encoded.
template <typename Put, typename PutByte>
void read_style(const html::PageText& text, std::size_t start, std::size_t end, bool decode, Put put,
                PutByte put_byte) {
    const std::size_t width = text.wide ? 2 : 1;
    end = std::min(end, text.length);
    const std::size_t count = end > start ? (end - start) / width : 0;
    const auto offset = [&](std::size_t k) { return start + k * width; };
    for (std::size_t k = 0; k < count;) {
        const std::size_t at = offset(k);
        const uint32_t unit = unit_at(text, at);
        if (decode && unit == '&') {
            std::array<char32_t, kReferenceUnits> name;
            std::size_t length = 0;
            std::size_t next = k + 1;
            while (next < count && length < kReferenceUnits) {
                const uint32_t u = unit_at(text, offset(next));
                if (u == ';' || is_surrogate(u)) break;
                name[length++] = u;
                ++next;
            }
            if (next < count && unit_at(text, offset(next)) == ';') {
                if (const auto c = decode_reference(std::u32string_view(name.data(), length))) {
                    put(*c, at);
                    k = next + 1;
                    continue;
                }
            }
            put(U'&', at);
            ++k;
            continue;
        }
        if (text.wide) {
            put(is_surrogate(unit) ? U'\uFFFD' : static_cast<char32_t>(unit), at);
        } else {
            put_byte(static_cast<char>(unit), at);
        }
        ++k;
    }
}

void complete(diag::Diagnostic& d, const SheetFinding& f) {
    for (const diag::Field& field : f.fields) d.set_field(field.key, field.value);
    d.cause = f.cause;
    d.fix = f.fix;
}

// The local file a resolved sheet url names, or nothing when it names none the engine would open.
// The engine reads the path as UTF-8, so a byte that is none names another file. `bytes_kept`: the
// page's own path is not UTF-8, a page the engine does not take: the sheet is the file its address
// names, byte for byte.
std::optional<std::string> sheet_path(std::string_view resolved, bool bytes_kept) {
    const auto parts = link::split_url(resolved);
    if (!parts) return std::nullopt;
    std::string_view url = resolved;
    if (parts->has_fragment) url = url.substr(0, parts->fragment.start - 1U);
    // The engine reads "style.css?v=2" as the file style.css.
    if (parts->has_query) url = url.substr(0, std::min<std::size_t>(url.size(), parts->query.start - 1U));
    auto copy = link::capped_copy(url, kPathLimit);
    if (!copy) return std::nullopt;
    if (bytes_kept) return std::move(*copy);
    return base::utf8::decode_lossy(*copy);
}

bool local_host(std::string_view resolved) {
    const auto parts = link::split_url(resolved);
    return parts && base::paths::is_local_file_host(resolved.substr(parts->host.start, parts->host.length));
}

std::string shown_path(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

void CssChecker::begin(std::shared_ptr<const html::PageText> text) {
    m_text = std::move(text);
    m_style = StyleState::None;
    m_sources.clear();
    m_links.clear();
    m_references.clear();
}

void CssChecker::token(const dom::Token& token) {
    if (const auto* entity = std::get_if<dom::Entity>(&token)) {
        m_references.push_back({entity->start, entity->end, entity->character});
        return;
    }
    if (m_text) {
        if (const auto* tag = std::get_if<dom::StartTag>(&token)) {
            start_tag(*tag);
        } else if (const auto* raw = std::get_if<dom::RawText>(&token)) {
            if (raw->element == dom::element::style) {
                if (m_style == StyleState::Accepted && raw->content_end > raw->content_start) {
                    CssSource source = style_attribute(*m_text, raw->content_start, raw->content_end, false);
                    source.declarations = false;
                    m_sources.push_back(std::move(source));
                }
                m_style = StyleState::None;
            }
        }
    }
    m_references.clear();
}

void CssChecker::start_tag(const dom::StartTag& tag) {
    const auto value = [&](Attribute a) {
        if (!a.has_value()) return std::string();
        return engine_value(*m_text, a.attribute->value_start, a.attribute->value_end, m_references);
    };
    // The engine reads a sheet only of type text/css and for all, handheld or screen.
    const auto accepted = [&] {
        const Attribute type = first_named(tag, "type");
        const Attribute media = first_named(tag, "media");
        if (type.present() && !base::ascii::iequal(value(type), "text/css")) return false;
        if (!media.present()) return true;
        const std::string m = value(media);
        return base::ascii::iequal(m, "all") || base::ascii::iequal(m, "handheld") ||
               base::ascii::iequal(m, "screen");
    };
    if (tag.element == dom::element::style) {
        m_style = accepted() ? StyleState::Accepted : StyleState::Refused;
    } else if (tag.element == dom::element::link) {
        const Attribute rel = first_named(tag, "rel");
        const Attribute href = first_named(tag, "href");
        if (rel.present() && href.has_value() && base::ascii::iequal(value(rel), "stylesheet") && accepted())
            m_links.push_back({value(href), href.attribute->value_start});
    }
    const Attribute style = first_named(tag, "style");
    if (style.has_value() && style.attribute->value_end > style.attribute->value_start) {
        CssSource source =
            style_attribute(*m_text, style.attribute->value_start, style.attribute->value_end, true);
        source.declarations = true;
        m_sources.push_back(std::move(source));
    }
}

CssSource style_attribute(const html::PageText& text, std::size_t start, std::size_t end, bool decode) {
    CssSource out;
    const uint8_t width = text.wide ? 2 : 1;
    std::size_t written = 0;
    // The bytes just written came from the unit at `at`.
    const auto came_from = [&](std::size_t bytes, std::size_t at) {
        if (bytes > 1) {
            out.pieces.push_back({written, at, 0});
        } else if (out.pieces.empty() || out.pieces.back().step != width ||
                   out.pieces.back().page + width * (written - out.pieces.back().byte) != at) {
            out.pieces.push_back({written, at, width});
        }
        written += bytes;
    };
    diag::utf8::Appender put(out.text);
    read_style(
        text, start, end, decode, [&](char32_t c, std::size_t at) { came_from(put.character(c), at); },
        [&](char byte, std::size_t at) {
            put.byte(byte);
            came_from(1, at);
        });
    put.flush();
    return out;
}

uint64_t page_offset(const CssSource& source, uint64_t byte) {
    if (source.text.empty()) return 0;
    byte = std::min<uint64_t>(byte, source.text.size() - 1);
    const auto after =
        std::upper_bound(source.pieces.begin(), source.pieces.end(), byte,
                         [](uint64_t b, const CssSource::Piece& piece) { return b < piece.byte; });
    const CssSource::Piece& piece = *(after - 1);  // the first piece begins at byte 0
    return piece.page + piece.step * (byte - piece.byte);
}

const std::vector<SheetFinding>& JudgedSheets::findings(const std::string& text, bool declarations) {
    auto& texts = m_texts[declarations ? 1 : 0];
    if (const auto found = texts.find(text); found != texts.end()) return found->second;
    std::vector<SheetFinding> judged = judge_css(text, declarations);
    const std::size_t room = text.size() + kTextOverhead;
    if (room > kTextsKept - std::min(kTextsKept, m_kept)) {
        m_unkept = std::move(judged);
        return m_unkept;
    }
    m_kept += room;
    return texts.emplace(text, std::move(judged)).first->second;
}

std::string engine_value(const html::PageText& text, std::size_t start, std::size_t end,
                         const std::vector<Reference>& references) {
    const std::size_t width = text.wide ? 2 : 1;
    end = std::min(end, text.length);
    std::string out;
    bool after_wide = true;  // at the start, or after a character above U+00FF
    auto reference = references.begin();
    for (std::size_t at = start; at + width <= end;) {
        while (reference != references.end() && reference->start < at) ++reference;
        uint32_t c = 0;
        if (reference != references.end() && reference->start == at) {
            c = reference->code_point;
            at = std::max(reference->end, at + width);
        } else {
            c = unit_at(text, at);
            at += width;
        }
        if (c > 0xFF) {
            base::utf8::append(out, c);
            after_wide = true;
            continue;
        }
        const bool dropped = after_wide ? c == 0 : (c == 0 || c == '\n' || c == '\r');
        after_wide = false;
        if (!dropped) base::utf8::append(out, c);
    }
    return out;
}

void check_sheets(const CssChecker& checker, std::string_view page_url, JudgedSheets& judged,
                  std::vector<diag::Diagnostic>& page_result, std::vector<diag::Diagnostic>& sheet_result) {
    if (!checker.text()) return;
    html::PassDiagnostics page(checker.file(), checker.text());
    for (const CssSource& source : checker.sources()) {
        const std::vector<SheetFinding>& findings = judged.findings(source.text, source.declarations);
        for (const SheetFinding& f : findings) {
            diag::Diagnostic& d = html::push_located(page, f.code, page_offset(source, f.offset), f.message);
            complete(d, f);
        }
    }
    const auto page_path = link::capped_copy(page_url, SIZE_MAX);
    const bool bytes_kept = page_path && !base::utf8::is_valid(*page_path);
    for (const LinkedSheet& link : checker.links()) {
        if (link.href.size() > kLongestHref) break;
        const auto resolved = link::resolve(page_url, link.href);
        if (!resolved) break;
        const auto path = sheet_path(resolved->url, bytes_kept);
        if (!path) continue;
        if (!judged.first_time(base::ascii::lowered(resolved->url))) continue;
        // Only a regular file of this machine is read: a FIFO or a device is "not there", never a wait.
        std::optional<std::vector<uint8_t>> sheet;
        if (local_host(resolved->url)) {
            if (auto bytes = base::paths::read_file(*path)) sheet.emplace(bytes->begin(), bytes->end());
        }
        // A sheet read is named as the disk spells it; the path it resolves to is in lower case.
        const std::string shown = shown_path(sheet ? base::paths::disk_spelling(*path) : *path);
        if (!sheet) {
            const std::string href = base::utf8::decode_lossy(link.href);
            // A sheet that opens but fails in its reading stops the conversion, as the engine does
            // (FUN_1000ff80); only one that does not open is left out.
            const bool opens = local_host(resolved->url) && base::paths::read_file_head(*path, 0).has_value();
            std::string message = opens ? fmt::format("the linked style sheet '{}' cannot be read", href)
                                        : fmt::format("the linked style sheet '{}' is not there", href);
            diag::Diagnostic& d = html::push_located(page, "L0201", link.offset, std::move(message));
            d.set_field("link", href).set_field("target", shown);
            if (opens) {
                d.cause =
                    "the sheet opens but its reading fails: zAdozA stops the conversion of the document "
                    "(FUN_1000ff80)";
                d.fix = "make the sheet readable, or correct the href";
            } else {
                d.cause = "zAdozA skips a sheet it cannot open: the page is converted without it";
                d.fix = "restore the sheet, or correct the href";
            }
            continue;
        }
        const bool wide = folvane::css::wide_sheet(*sheet);
        const auto findings = judge_css(*sheet, false);
        if (findings.empty()) continue;
        auto index = std::make_shared<html::PageText>(diag::lint_pos::line_starts(std::move(*sheet), wide));
        html::PassDiagnostics own(shown, std::move(index));
        for (const SheetFinding& f : findings)
            complete(html::push_located(own, f.code, f.offset, f.message), f);
        session::cap_lines(std::move(own.page), sheet_result);
    }
    session::cap_lines(std::move(page.page), page_result);
}

}  // namespace folvane::lint::css
