/*
 * Opens a written document from its bytes and counts what it holds: records by kind, pages, links,
 * exported names, bookmarks and messages. `of` fills in the plain numbers first, then hands the
 * half-filled Report to the count functions, which add to it and depend on what is already there.
 * Once the document is open, the count functions turn a part they cannot parse into a line in
 * `read_errors` and go on. `json_line` runs `of`, adds what the conversion run knows and has
 * `Report::json` write it all in a fixed order. `link_targets` stands apart: it opens the bytes
 * itself and gives up at the first link record that does not parse.
 */
#include "report/report.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "base/ascii.hpp"
#include "base/json.hpp"
#include "format/read/cells.hpp"
#include "format/read/charset.hpp"
#include "format/read/link_names.hpp"
#include "format/read/messages.hpp"
#include "format/read/names.hpp"
#include "format/read/page.hpp"
#include "format/read/props.hpp"

namespace folvane::report {

namespace {

namespace fr = folvane_format::read;
using folvane_format::get_be16;

// The index into the header's section table of the records that both `count_exports` and
// `link_targets` walk; they tell their own records apart by the first two bytes.
constexpr size_t kNameSection = 16;
// Tested by itself because the comparison with the text length cannot catch it when that length is
// also 0xFFFFFFFF.
constexpr uint32_t kUnplacedBookmark = 0xFFFFFFFF;

// What a record of a dIzev document is, by where the document names it; a higher role is kept
// over a lower one.
enum class Role : uint8_t { other = 0, named = 1, closing = 2, image_table = 3, image = 4 };

// Gives the report strings that JSON can carry. `link_targets` does not use it, since its callers
// get the bytes as stored.
std::string as_text(const folvane_format::Bytes& bytes) {
    return fr::decode_utf8(bytes);
}

// Only a record still at `other` or `named` takes a new role. Closing, image table and image stay
// once set, so between those three the first call wins and the order of calls matters. Record
// numbers past the list are ignored, so callers may pass numbers straight from the document.
void set_role(std::vector<Role>& roles, uint64_t record, Role role) {
    if (record < roles.size() && roles[record] < Role::closing) roles[record] = role;
}

// The sum is made in 64 bits and cut to the list, so a run that claims too much is harmless to the
// loop: first 5 and count 10 in a document of 8 records mark 5, 6 and 7.
void set_roles(std::vector<Role>& roles, uint64_t first, uint64_t count, Role role) {
    const uint64_t end = std::min<uint64_t>(first + count, roles.size());
    for (uint64_t r = first; r < end; ++r) set_role(roles, r, role);
}

// Record 0 is the header whatever role it was given. A named record is called by its first two
// bytes when the first is 04, so one that starts 04 0F counts as "04 0f"; a named record that
// starts otherwise, is too short or cannot be fetched counts as "other".
std::string kind_name(const fr::Document& doc, size_t record, Role role) {
    if (record == 0) return "header";
    switch (role) {
        case Role::closing:
            return "closing";
        case Role::image_table:
            return "image table";
        case Role::image:
            return "image";
        case Role::named: {
            const auto bytes = doc.record(record);
            if (bytes && bytes->size() >= 2 && (*bytes)[0] == 0x04)
                return fmt::format("04 {:02x}", (*bytes)[1]);
            return "other";
        }
        case Role::other:
            break;
    }
    return "other";
}

// Gives each record one role from the places that name it, then counts the records by the kind
// that role yields. The weak role `named` is handed out freely, as a later, stronger role replaces
// it.
void count_records(const fr::Document& doc, Report& report) {
    const size_t n = doc.record_count();
    // A PalmDOC text gets no roles: with 5 records it reports 1 header and 4 others.
    if (doc.palmdoc_text()) {
        if (n > 0) report.records_by_kind["header"] = 1;
        if (n > 1) report.records_by_kind["other"] = static_cast<uint32_t>(n - 1);
        return;
    }
    std::vector<Role> roles(n, Role::other);
    const fr::Header& h = doc.header();
    for (const auto& s : h.sections) set_roles(roles, s.first, s.count, Role::named);
    set_role(roles, h.directory_record, Role::named);
    if (h.other_record != 0) set_role(roles, h.other_record, Role::named);
    if (const auto rec0 = doc.record(0)) {
        // The two-byte number at 0x84 ends at 0x85, so record 0 must hold at least 0x86 bytes; the
        // next one, at 0x86, needs 0x88.
        if (auto at = get_be16(*rec0, 0x84); at && rec0->size() >= 0x86) set_role(roles, *at, Role::named);
        if (auto at = get_be16(*rec0, 0x86); at && rec0->size() >= 0x88) set_role(roles, *at, Role::named);
    }
    if (const auto props = doc.properties()) {
        for (const auto& e : props->get().directory)
            set_roles(roles, e.first_record, e.record_count,
                      e.kind == static_cast<uint8_t>(fr::props::Kind::image_table) ? Role::image_table
                                                                                   : Role::named);
    } else {
        // Without the directory its records keep the roles found so far and the count goes on, so
        // the kinds still add up to the number of records.
        report.read_errors.push_back(fmt::format("directory: {}", props.error().text()));
    }
    const fr::page::ImageTable& images = fr::page::image_table(doc);
    constexpr uint8_t kImageRun = 0x01;
    // Kind 0 covers `record_count` records only when its run flag is set, otherwise just the
    // first; kind 2 covers one record. Entries of other kinds change no role.
    for (const auto& e : images.entries) {
        if (e.kind == 0)
            set_roles(roles, e.first_record, (e.flags & kImageRun) ? e.record_count : 1, Role::image);
        else if (e.kind == 2)
            set_role(roles, e.first_record, Role::image);
    }
    if (images.failure)
        report.read_errors.push_back(
            fmt::format("record {}: {}", images.failure->record, images.failure->error.text()));
    // Set last, the closing role replaces `named` but not an image role that a record already has.
    set_role(roles, h.closing_records[0], Role::closing);
    set_role(roles, h.closing_records[1], Role::closing);
    for (size_t r = 0; r < n; ++r) ++report.records_by_kind[kind_name(doc, r, roles[r])];
}

// Needs `pages` and `text_bytes` to be set already. Each link counted adds to exactly one of the
// object, internal, unresolved and external counts.
void count_links(const fr::Document& doc, Report& report) {
    uint32_t threshold = 0;
    for (uint32_t i = 0; i < report.pages; ++i) {
        auto page = fr::page::read_page(doc, i);
        if (!page) {
            report.read_errors.push_back(fmt::format("page {}: {}", i, page.error().text()));
            continue;
        }
        for (const auto& w : page->warnings)
            report.read_errors.push_back(fmt::format("page {}: {}", i, w.text()));
        // `threshold` is the end of the last page that was read. If that page ended at 500, a link
        // starting at 480 that shows up again on the next page is skipped. A page that fails
        // leaves the threshold alone, so a link reaching out of it is counted on the next page
        // that reads.
        for (size_t k = 0; k < page->links.size(); ++k) {
            const fr::page::TextLink& link = page->links[k];
            // A link that reaches over a page break was counted on the page where it starts.
            if (link.start < threshold) continue;
            // A link that belongs to an object on the page, matched by its index, counts as an
            // object link whatever its own kind, so this test comes before the kinds.
            const bool object = std::any_of(page->objects.begin(), page->objects.end(),
                                            [&](const auto& o) { return o.first == k; });
            if (object) {
                ++report.object_links;
            } else if (link.kind == fr::page::TextLink::Kind::position) {
                // A target equal to the text length still counts as internal: with 1000 bytes of
                // text, 1000 is internal and 1001 unresolved.
                ++(link.target > report.text_bytes ? report.unresolved_links : report.internal_links);
            } else if (link.kind == fr::page::TextLink::Kind::other) {
                ++report.unresolved_links;
            } else {
                ++report.external_links;
                // A link without a document name is counted under the empty string, so the counts
                // per target add up to `external_links`.
                ++report.external_targets[link.document ? as_text(*link.document) : std::string()];
            }
        }
        threshold = page->end;
    }
}

// Counts distinct names, not entries, so a page exported by several groups or records counts once.
// Anchors are kept together with their page: the same anchor name on two pages counts as two.
void count_exports(const fr::Document& doc, Report& report) {
    std::set<folvane_format::Bytes> pages;
    std::set<std::pair<folvane_format::Bytes, folvane_format::Bytes>> anchors;
    const fr::SectionPair pair = doc.header().sections[kNameSection];
    for (uint32_t i = 0; i < pair.count; ++i) {
        // Widened before adding, as the section's first number and count are 16 bits each and
        // their sum may not fit in 16.
        const uint32_t number = uint32_t{pair.first} + i;
        const auto rec = doc.record(number);
        if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0F) continue;
        auto groups = fr::names::parse_export_names(*rec);
        if (!groups) {
            report.read_errors.push_back(fmt::format("record {}: {}", number, groups.error().text()));
            continue;
        }
        for (const auto& g : *groups) {
            // Anchors with an empty name are not counted, but their group's page still is.
            for (const auto& a : g.anchors)
                if (!a.name.empty()) anchors.emplace(g.page, a.name);
            pages.insert(g.page);
        }
    }
    report.exported_pages = static_cast<uint32_t>(pages.size());
    report.exported_anchors = static_cast<uint32_t>(anchors.size());
}

// The mail and telephone forms carry no "://", so they are recognised by how they start.
bool is_url(const std::string& name) {
    return name.find("://") != std::string::npos || base::ascii::istarts_with(name, "mailto:") ||
           base::ascii::istarts_with(name, "tel:");
}

// Writes an array of name and count pairs, led by a comma, so another member must come before it.
// One kind "04 0f" counted twice gives ,"records_by_kind":[{"kind":"04 0f","count":2}]. The names
// are escaped; the keys are written as they are and must need no escaping.
void write_counted(std::string& out, std::string_view key, std::string_view name_key,
                   std::string_view count_key, const std::map<std::string, uint32_t>& counts) {
    out += fmt::format(",\"{}\":[", key);
    bool first = true;
    for (const auto& [name, count] : counts) {
        if (!first) out += ',';
        first = false;
        out += fmt::format("{{\"{}\":", name_key);
        base::json::write_str(out, name);
        base::json::write_key(out, count_key, count);
        out += '}';
    }
    out += ']';
}

// A missing value is written as null rather than left out, so the key is there in every line; an
// empty string stays distinct from null.
void write_optional_str(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    out += fmt::format(",\"{}\":", key);
    if (value)
        base::json::write_str(out, *value);
    else
        out += "null";
}

}  // namespace

// Fails only when the document does not open. The count functions come after the header's numbers
// because they read `pages` and `text_bytes` from the report.
std::expected<Report, std::string> of(base::ByteView bytes) {
    auto opened = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
    if (!opened) return std::unexpected(opened.error().text());
    // Refers to the document that `opened` owns, so `opened` must outlive every use of it; the
    // report keeps copies of its own.
    const fr::Document& doc = **opened;
    const fr::Header& h = doc.header();
    Report report;
    report.title = h.title;
    report.kind = doc.palmdoc_text() ? "palmdoc" : "dizev";
    report.records = static_cast<uint32_t>(doc.record_count());
    for (const auto& s : h.sections) report.sections.push_back({s.first, s.count});
    // On failure `pages` stays 0, and `count_links` then visits no page.
    if (auto starts = doc.page_starts()) report.pages = static_cast<uint32_t>(starts->get().size());
    report.text_bytes = h.text_length;
    report.charset = std::string(fr::charset_of(h.encoding_flags, h.charset_mib).name());
    report.charset_mib = h.charset_mib;
    report.tables = static_cast<uint32_t>(fr::cells::read_classes(doc).instances.size());
    report.images = static_cast<uint32_t>(fr::page::image_table(doc).entries.size());

    count_records(doc, report);
    count_links(doc, report);
    count_exports(doc, report);
    if (auto marks = fr::page::read_bookmarks(doc)) {
        report.bookmarks = static_cast<uint32_t>(marks->get().size());
        // Unresolved bookmarks are part of the `bookmarks` total as well, not taken out of it.
        for (const auto& b : marks->get())
            if (b.target == kUnplacedBookmark || b.target > report.text_bytes) ++report.unresolved_bookmarks;
    } else {
        report.read_errors.push_back(fmt::format("bookmarks: {}", marks.error().text()));
    }
    for (const auto& [record, error] : fr::names::link_names(doc).failures)
        report.read_errors.push_back(fmt::format("record {}: {}", record, error.text()));
    if (auto messages = fr::messages::read_messages(doc)) {
        // Three outcomes are kept apart: a failed read is reported, an absent messages record is
        // no error, and a present one gives only the slots that have a text.
        if (*messages) {
            for (size_t slot = 0; slot < (*messages)->texts.size(); ++slot)
                if (const auto& text = (*messages)->texts[slot])
                    report.messages.emplace_back(folvane_format::messages::slot_name(slot), as_text(*text));
        }
    } else {
        report.read_errors.push_back(fmt::format("messages: {}", messages.error().text()));
    }
    return report;
}

// A link record that does not parse fails the whole call, so a caller never mistakes a partial
// list for the full one.
std::expected<std::vector<LinkTarget>, std::string> link_targets(base::ByteView bytes) {
    auto opened = fr::doc::open_bytes(folvane_format::Bytes(bytes.begin(), bytes.end()));
    if (!opened) return std::unexpected(opened.error().text());
    const fr::Document& doc = **opened;
    std::vector<LinkTarget> out;
    std::set<std::tuple<std::string, std::string, std::string>> seen;
    const fr::SectionPair pair = doc.header().sections[kNameSection];
    for (uint32_t i = 0; i < pair.count; ++i) {
        const uint32_t number = uint32_t{pair.first} + i;
        const auto rec = doc.record(number);
        if (!rec || rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x10) continue;
        auto parsed = fr::names::parse_link_record(*rec);
        if (!parsed)
            return std::unexpected(fmt::format("04 10 record {}: {}", number, parsed.error().text()));
        for (const auto& a : parsed->anchors) {
            // A link entry refers to its document and page by index into the record's own lists.
            // Without a named document there is no target to give, so the entry is dropped.
            if (a.document >= parsed->documents.size() || parsed->documents[a.document].empty()) continue;
            const auto& d = parsed->documents[a.document];
            LinkTarget t{std::string(d.begin(), d.end()), {}, std::string(a.name.begin(), a.name.end())};
            // A page index past the list leaves `page` empty, and the target still stands with its
            // document and anchor.
            if (a.page < parsed->pages.size())
                t.page.assign(parsed->pages[a.page].begin(), parsed->pages[a.page].end());
            if (is_url(t.document)) continue;
            // `seen` copies the three strings, so `t` is still whole when it is moved into the
            // list; the set finds duplicates while the vector keeps the order.
            if (seen.emplace(t.document, t.page, t.anchor).second) out.push_back(std::move(t));
        }
    }
    return out;
}

// Builds the line by hand to fix the order of its keys. The pieces that follow the title bring
// their own leading comma, so a new member must do the same.
std::string Report::json() const {
    std::string out = "{\"type\":\"report\",\"title\":";
    base::json::write_str(out, title);
    out += ",\"kind\":";
    base::json::write_str(out, kind);
    base::json::write_key(out, "records", records);
    write_counted(out, "records_by_kind", "kind", "count", records_by_kind);
    out += ",\"sections\":[";
    // The section number is the index in the table, so empty sections are written too and the
    // numbers stay true.
    for (size_t s = 0; s < sections.size(); ++s) {
        if (s > 0) out += ',';
        out += fmt::format("{{\"section\":{},\"first\":{},\"records\":{}}}", s, sections[s].first,
                           sections[s].records);
    }
    out += ']';
    base::json::write_key(out, "pages", pages);
    base::json::write_key(out, "text_bytes", text_bytes);
    write_optional_str(out, "charset", charset);
    base::json::write_key(out, "charset_mib", charset_mib);
    base::json::write_key(out, "tables", tables);
    base::json::write_key(out, "images", images);
    base::json::write_key(out, "internal_links", internal_links);
    base::json::write_key(out, "unresolved_links", unresolved_links);
    base::json::write_key(out, "object_links", object_links);
    base::json::write_key(out, "external_links", external_links);
    write_counted(out, "external_targets", "document", "links", external_targets);
    base::json::write_key(out, "exported_pages", exported_pages);
    base::json::write_key(out, "exported_anchors", exported_anchors);
    base::json::write_key(out, "bookmarks", bookmarks);
    base::json::write_key(out, "unresolved_bookmarks", unresolved_bookmarks);
    out += ",\"read_errors\":[";
    for (size_t i = 0; i < read_errors.size(); ++i) {
        if (i > 0) out += ',';
        base::json::write_str(out, read_errors[i]);
    }
    out += ']';
    out += ",\"engine\":";
    base::json::write_str(out, conversion.engine_css ? "css" : "legacy");
    write_optional_str(out, "fallback_reason", conversion.fallback_reason);
    write_optional_str(out, "refusal", conversion.refusal);
    const auto& c = conversion.page_counts;
    // Without page counts the four keys get no value instead of 0, which would read as a run that
    // saw no pages.
    base::json::write_key(out, "pages_seen", c ? std::optional(c->seen) : std::nullopt);
    base::json::write_key(out, "pages_converted", c ? std::optional(c->converted) : std::nullopt);
    base::json::write_key(out, "pages_skipped", c ? std::optional(c->skipped) : std::nullopt);
    base::json::write_key(out, "pages_unopened", c ? std::optional(c->unopened) : std::nullopt);
    // Keys added after the first set come last, so that the earlier ones keep their order.
    out += ",\"messages\":{";
    for (size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += ',';
        base::json::write_str(out, messages[i].first);
        out += ':';
        base::json::write_str(out, messages[i].second);
    }
    out += '}';
    // A count past what the line's numbers hold is written as their greatest.
    const std::optional<uint64_t>& replaced = conversion.characters_replaced;
    base::json::write_key(
        out, "characters_replaced",
        replaced ? std::optional(static_cast<uint32_t>(std::min<uint64_t>(*replaced, UINT32_MAX)))
                 : std::nullopt);
    out += '}';
    return out;
}

std::string json_line(const std::string& title, const std::optional<base::ByteView>& bytes,
                      ConversionKeys keys) {
    Report report;
    if (bytes) {
        if (auto read = of(*bytes)) {
            report = std::move(*read);
        } else {
            // The caller's title is used only when the bytes give none through an opened document;
            // otherwise the header's title stands.
            report.title = title;
            report.read_errors.push_back(std::move(read.error()));
        }
    } else {
        report.title = title;
    }
    // Set last, since taking over the report from `of` replaces the whole object, `conversion`
    // included.
    report.conversion = std::move(keys);
    return report.json();
}

}  // namespace folvane::report
