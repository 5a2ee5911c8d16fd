#include "sdoc/assemble.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <tuple>

#include "base/timing.hpp"
#include "format/deflate.hpp"
#include "format/names.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/links.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/positions.hpp"
#include "sdoc/record0.hpp"
#include "sdoc/seal.hpp"

namespace folvane::sdoc {

namespace ff = folvane_format;
using base::Refusal;

namespace {

constexpr uint32_t kRefusedCodePage = 0x3F7;

// The work state of one call: the record list, the section table, the directory entries and
// the store of the css engine's checks.
struct Assembly {
    std::vector<Bytes> records{Bytes{}};  // a placeholder for record 0
    SectionTable sections;
    std::vector<DirectoryEntry> directory;
    std::optional<ff::Store> store;

    uint32_t count() const { return static_cast<uint32_t>(records.size()); }

    // Checks a step's trace against the records it appended from `first` on.
    std::expected<void, AssemblyError> check(std::string_view function, const ff::StoreTrace& trace,
                                             size_t first) {
        if (!store) return {};
        auto r =
            ff::store::check_trace(*store, function, trace, std::span<const Bytes>(records).subspan(first),
                                   static_cast<uint32_t>(first));
        if (!r) return std::unexpected(AssemblyError(r.error()));
        return {};
    }
};

AssemblyError too_many_groups(Engine engine, size_t groups) {
    if (engine == Engine::Css) return Refusal(fun::kParagraphGroups, kTooManyGroupsReason);
    // The legacy engine words it like its other field errors, prefix and fix included.
    return FieldError{
        std::string(kTooManyGroupsField),
        fmt::format("{} is {}, over the {} its 8-bit field holds", kTooManyGroupsField, groups, kMaxGroups)};
}

std::vector<Bytes> copies(const std::vector<Bytes>& records) {
    return records;
}

}  // namespace

std::expected<AssemblyResult, AssemblyError> assemble(
    const AssemblyModel& model, const AssemblyOptions& options, PackedDate date,
    const std::optional<std::vector<Bytes>>& ready_link_targets,
    const std::optional<std::vector<Bytes>>& ready_name_chunks) {
    Assembly a;
    const auto charset = static_cast<uint8_t>(options.charset);

    // 1. External targets, in link order, duplicates included.
    std::vector<ff::ExtTarget> targets;
    for (const ModelLink& l : model.links) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(l.target.data());
        if (auto t = ff::names::parse_ext_target({bytes, l.target.size()})) targets.push_back(std::move(*t));
    }
    ff::names::LinkRecords link_records =
        ff::names::build_records(options.external_documents, targets, charset);
    if (ready_link_targets) link_records.records = *ready_link_targets;

    // 2. Link entries of section 5.
    const std::vector<ResolvedLink> links =
        link_entries(model.links, model.resolved_links, model.anchors, link_records.numbers);

    // 3. Page flags, the more frequent first; equal counts keep their first appearance.
    std::vector<std::pair<uint8_t, size_t>> flags;
    for (const PageStart& p : model.page_starts) {
        auto it = std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.first == p.flag; });
        if (it == flags.end())
            flags.push_back({p.flag, 1});
        else
            ++it->second;
    }
    std::stable_sort(flags.begin(), flags.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    auto class_of = [&](uint8_t flag) {
        return static_cast<uint32_t>(
            std::find_if(flags.begin(), flags.end(), [&](const auto& f) { return f.first == flag; }) -
            flags.begin());
    };

    // 4. A store for the css engine's checks.
    if (model.images || model.writer_tables) {
        a.store.emplace();
        if (auto r = ff::store::check_record0(*a.store); !r) return std::unexpected(AssemblyError(r.error()));
    }

    // 5. Text records, 32768 bytes each.
    if (options.writer_code_page == kRefusedCodePage)
        return std::unexpected(Refusal(fun::kCodePage, kCodePageReason));
    {
        base::TimingSpan deflate(base::Phase::Deflate);
        std::vector<Bytes> text;
        const ByteView all(model.text);
        for (size_t at = 0; at < all.size(); at += ff::deflate::TEXT_RECORD_SPAN) {
            const ByteView piece = all.subspan(at, std::min(ff::deflate::TEXT_RECORD_SPAN, all.size() - at));
            if (a.store) {
                ff::StoreTrace trace;
                Bytes record = ff::deflate::text_record(piece, &trace);
                const size_t number = a.records.size() + text.size();
                auto r =
                    ff::store::check_trace(*a.store, fun::kText, trace, std::span<const Bytes>(&record, 1),
                                           static_cast<uint32_t>(number));
                if (!r) return std::unexpected(AssemblyError(r.error()));
                text.push_back(std::move(record));
            } else {
                text.push_back(ff::deflate::text_record(piece));
            }
        }
        add_to_section(a.sections, 0, std::move(text), a.records);
    }

    // 6. Images.
    if (model.images) {
        if (a.count() != model.images->first_number)
            return std::unexpected(Refusal(fun::kImageNumber, kImageNumberReason));
        const size_t first = a.records.size();
        for (const Bytes& r : model.images->records) a.records.push_back(r);
        if (auto r = a.check(fun::kImages, model.images->trace, first); !r) return std::unexpected(r.error());
    }

    // 7. The class list of the page flags, section 13.
    {
        std::vector<Bytes> items;
        for (const auto& f : flags)
            items.push_back(Bytes{0x06, static_cast<uint8_t>(2 * f.first), 0, 0, 0, 0});
        const size_t first = a.records.size();
        add_to_section(a.sections, 13,
                       {type7_record(2, static_cast<uint16_t>(items.size())), type8_record(2, items)},
                       a.records);
        const uint16_t values[] = {0};
        if (auto r = a.check(
                fun::kClassList,
                ff::store::u16_record_trace(2, values, items, static_cast<uint16_t>(items.size())), first);
            !r)
            return std::unexpected(r.error());
    }

    // 8. Section 1, the page starts.
    {
        std::vector<uint32_t> keys, classes;
        for (const PageStart& p : model.page_starts) {
            keys.push_back(p.position);
            classes.push_back(class_of(p.flag));
        }
        const auto length = static_cast<uint32_t>(model.text.size());
        const size_t first = a.records.size();
        add_to_section(
            a.sections, 1,
            one_column_table(kKindPageStarts, keys, classes, false, NextKey::FollowingFirst, length),
            a.records);
        ff::StoreTrace trace;
        if (a.store)
            one_column_trace(trace, kKindPageStarts, keys, classes, false, NextKey::FollowingFirst, length);
        if (auto r = a.check(fun::kPageStarts, trace, first); !r) return std::unexpected(r.error());
    }

    // 9. Sections 2 and 3, the two run lists, checked as one step.
    {
        const size_t first = a.records.size();
        add_to_section(a.sections, 2, run_table(kKindFirstRuns, model.run_lists[0]), a.records);
        add_to_section(a.sections, 3, run_table(kKindSecondRuns, model.run_lists[1]), a.records);
        ff::StoreTrace trace;
        if (a.store) {
            run_table_trace(trace, kKindFirstRuns, model.run_lists[0]);
            run_table_trace(trace, kKindSecondRuns, model.run_lists[1]);
        }
        if (auto r = a.check(fun::kRuns, trace, first); !r) return std::unexpected(r.error());
    }

    // 10. Paragraph groups.
    uint16_t paragraph_groups = 0;
    if (!model.paragraph_groups.empty()) {
        if (model.paragraph_groups.size() > kMaxGroups)
            return std::unexpected(too_many_groups(options.engine, model.paragraph_groups.size()));
        const size_t first = a.records.size();
        if (a.store && a.store->record_count() != static_cast<uint16_t>(first))
            return std::unexpected(Refusal(fun::kParagraphGroups, kGroupNumberReason));
        paragraph_groups = grouped_table(0, model.paragraph_groups, a.records);
        ff::StoreTrace trace;
        if (a.store) grouped_table_trace(trace, paragraph_groups, model.paragraph_groups);
        if (auto r = a.check(fun::kParagraphGroups, trace, first); !r) return std::unexpected(r.error());
    }

    // 11. Property records, each listed by the directory.
    for (const PropertyItem* item :
         property_order(model.property_lists[0], model.property_lists[1], !links.empty())) {
        const size_t first = a.records.size();
        a.directory.push_back({static_cast<uint16_t>(first), item->kind, 1});
        a.records.push_back(seal_property(*item));
        if (a.store)
            if (auto r = a.check(fun::kProperties, property_trace(*item), first); !r)
                return std::unexpected(r.error());
    }

    // 12. Map tables, section 17.
    if (model.maps && model.maps->count > 0) {
        auto maps = map_tables(*model.maps);
        if (!maps) return std::unexpected(AssemblyError(maps.error()));
        const size_t first = a.records.size();
        add_to_section(a.sections, 17, std::move(maps->records), a.records);
        if (auto r = a.check(fun::kMaps, maps->trace, first); !r) return std::unexpected(r.error());
    }

    // 13. Section 4.
    {
        const size_t first = a.records.size();
        add_to_section(a.sections, 4, entry_table(model.section4), a.records);
        ff::StoreTrace trace;
        if (a.store) entry_table_trace(trace, model.section4);
        if (auto r = a.check(fun::kEntries, trace, first); !r) return std::unexpected(r.error());
    }

    // 14. Section 5.
    {
        const size_t first = a.records.size();
        add_to_section(a.sections, 5, link_table(links), a.records);
        ff::StoreTrace trace;
        if (a.store) link_table_trace(trace, links);
        if (auto r = a.check(fun::kLinks, trace, first); !r) return std::unexpected(r.error());
    }

    // 15. Tables.
    uint16_t table_groups = 0;
    std::vector<Bytes> instance_records;
    if (model.legacy_tables) {
        auto r = legacy_tables(*model.legacy_tables, a.records, a.sections, a.directory);
        if (!r) return std::unexpected(AssemblyError(r.error()));
        table_groups = *r;
    } else if (model.writer_tables) {
        const WriterTables& w = *model.writer_tables;
        const size_t first = a.records.size();
        for (auto [section, head, more] :
             {std::tuple{size_t{11}, &w.first11, &w.more11}, std::tuple{size_t{12}, &w.first12, &w.more12}}) {
            std::vector<Bytes> group;
            if (*head) group.push_back(**head);
            for (const Bytes& r : *more) group.push_back(r);
            add_to_section(a.sections, section, std::move(group), a.records);
        }
        if (auto r = a.check(fun::kClassRecords, w.trace, first); !r) return std::unexpected(r.error());
        if (a.store->record_count() != a.records.size())
            return std::unexpected(Refusal(fun::kCellLayout, kCellLayoutReason));
        if (w.cell_layout) {
            ff::RecordWriter writer = *w.cell_layout;
            auto out = std::move(writer).write_cell_layout(a.count(), *a.store);
            if (!out) return std::unexpected(Refusal(static_cast<int32_t>(out.error())));
            for (Bytes& r : out->cell_layouts) a.records.push_back(std::move(r));
            instance_records = std::move(out->instances);
        }
        if (!w.kind1_groups.empty()) {
            if (w.kind1_groups.size() > kMaxGroups)
                return std::unexpected(too_many_groups(options.engine, w.kind1_groups.size()));
            table_groups = grouped_table(1, w.kind1_groups, a.records);
        }
    }

    // 16. Regions and the record groups of the directory.
    if (!model.legacy_tables) {
        add_to_section(a.sections, 6, region_table(model.regions), a.records);
        if (model.section7 && !model.section7->records.empty()) {
            a.directory.push_back({static_cast<uint16_t>(a.records.size()), model.section7->kind,
                                   static_cast<uint16_t>(model.section7->records.size())});
            add_to_section(a.sections, 7, copies(model.section7->records), a.records);
        }
        if (!model.image_table.empty()) {
            a.directory.push_back({static_cast<uint16_t>(a.records.size()), kDirectoryImageTable,
                                   static_cast<uint16_t>(model.image_table.size())});
            for (const Bytes& r : model.image_table) a.records.push_back(r);
        }
        if (!instance_records.empty()) {
            a.directory.push_back({static_cast<uint16_t>(a.records.size()), kDirectoryTableInstances,
                                   static_cast<uint16_t>(instance_records.size())});
            for (Bytes& r : instance_records) a.records.push_back(std::move(r));
        }
    }

    // 17. The directory.
    sort_directory(a.directory);
    const auto directory = static_cast<uint16_t>(a.records.size());
    a.records.push_back(directory_record(a.directory));

    // 18. Names: the name chunks, then the link-target records, section 16.
    std::vector<Bytes> chunks;
    if (ready_name_chunks)
        chunks = *ready_name_chunks;
    else if (options.build_name_chunks)
        chunks = ff::names::build_chunks(page_names(options.page_names, model.anchors), charset);
    const auto chunk_count = static_cast<uint16_t>(chunks.size());
    const auto target_count = static_cast<uint16_t>(link_records.records.size());
    add_to_section(a.sections, 16, std::move(chunks), a.records);
    add_to_section(a.sections, 16, std::move(link_records.records), a.records);

    // The messages record, when the document has one, outside every section.
    if (options.messages_record) a.records.push_back(*options.messages_record);

    // 19. The closing records.
    const auto first_closing = static_cast<uint16_t>(a.records.size());
    a.records.push_back(closing_record());
    a.records.push_back(closing_record());

    // 20. Record 0.
    Record0Fields f;
    f.date = date;
    f.text_length = model.text.size();
    f.page_start_count = model.page_starts.size();
    f.first_closing = first_closing;
    f.charset = options.charset;
    f.name_chunk_records = chunk_count;
    f.link_target_records = target_count;
    f.directory = directory;
    f.paragraph_groups = paragraph_groups;
    f.table_groups = table_groups;
    f.sections = a.sections;
    a.records[0] = record0(f);

    return AssemblyResult{std::move(a.records), {}, static_cast<uint32_t>(links.size())};
}

}  // namespace folvane::sdoc
