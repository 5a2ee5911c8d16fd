#include "sdoc/assemble.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <tuple>

#include "base/thread.hpp"
#include "base/timing.hpp"
#include "format/deflate.hpp"
#include "format/names.hpp"
#include "format/try.hpp"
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

using Step = std::expected<void, AssemblyError>;

// Gives a list's memory back once a step has finished with it.
template <typename T>
void release(T& list) {
    T().swap(list);
}

// The work state of one call: the model it lays out (its own: each step frees what it has
// finished with), the record list, the section table, the directory entries, the store of the
// css engine's checks, and what one step hands to a later one.
struct Assembly {
    Assembly(AssemblyModel&& m, const AssemblyOptions& o) : model(std::move(m)), options(o) {}

    AssemblyModel model;
    const AssemblyOptions& options;
    std::vector<Bytes> records{Bytes{}};  // a placeholder for record 0
    std::vector<DirectoryEntry> directory;
    std::optional<ff::Store> store;
    Record0Fields head;  // filled in as the steps give its numbers

    ff::names::LinkRecords link_records;
    std::vector<ResolvedLink> links;                // the entries of section 5
    std::vector<std::pair<uint8_t, size_t>> flags;  // page flags and their counts, in class order
    std::vector<Bytes> instance_records;            // the css engine's table instances

    uint32_t count() const { return static_cast<uint32_t>(records.size()); }

    uint8_t charset() const { return static_cast<uint8_t>(options.charset); }

    void add(size_t section, std::vector<Bytes>&& group) {
        add_to_section(head.sections, section, std::move(group), records);
    }

    // Records in no section.
    void append(std::vector<Bytes>&& group) {
        for (Bytes& r : group) records.push_back(std::move(r));
        release(group);
    }

    // A record group listed by the directory under `kind`.
    void add_group(uint8_t kind, std::vector<Bytes>&& group) {
        directory.push_back(
            {static_cast<uint16_t>(records.size()), kind, static_cast<uint16_t>(group.size())});
        append(std::move(group));
    }

    // Checks a step's trace against the records it appended from `first` on.
    Step check(std::string_view function, const ff::StoreTrace& trace, size_t first) {
        if (!store) return {};
        return ff::store::check_trace(*store, function, trace, std::span<const Bytes>(records).subspan(first),
                                      static_cast<uint32_t>(first));
    }

    // Appends the records that `append` makes, then, with a store, checks the trace that
    // `trace` gives of them; without a store no trace is made.
    template <typename Append, typename Trace>
    Step checked(std::string_view function, Append&& append, Trace&& trace) {
        const size_t first = records.size();
        append();
        if (!store) return {};
        return check(function, trace(), first);
    }
};

AssemblyError too_many_groups(Engine engine, size_t groups) {
    if (engine == Engine::Css) return Refusal(fun::kParagraphGroups, kTooManyGroupsReason);
    // The legacy engine words it like its other field errors, prefix and fix included.
    return FieldError{std::string(kTooManyGroupsField),
                      FieldOverflow{std::string(kTooManyGroupsField), groups, kMaxGroups, 8}};
}

// External targets, in link order, duplicates included; ready records take the place of the
// built ones, the numbers of the targets stay in use.
void external_targets(Assembly& a, std::optional<std::vector<Bytes>>&& ready) {
    std::vector<ff::ExtTarget> targets;
    for (const ModelLink& l : a.model.links) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(l.target.data());
        if (auto t = ff::names::parse_ext_target({bytes, l.target.size()})) targets.push_back(std::move(*t));
    }
    a.link_records = ff::names::build_records(a.options.external_documents, targets, a.charset());
    if (ready) a.link_records.records = std::move(*ready);
}

// The link entries of section 5.
void collect_link_entries(Assembly& a) {
    a.links = link_entries(a.model.links, a.model.resolved_links, a.model.anchors, a.link_records.numbers);
    release(a.model.links);
    release(a.model.resolved_links);
}

// Page flags, the more frequent first; equal counts keep their first appearance.
void order_page_flags(Assembly& a) {
    for (const PageStart& p : a.model.page_starts) {
        auto it =
            std::find_if(a.flags.begin(), a.flags.end(), [&](const auto& f) { return f.first == p.flag; });
        if (it == a.flags.end())
            a.flags.push_back({p.flag, 1});
        else
            ++it->second;
    }
    std::stable_sort(a.flags.begin(), a.flags.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
}

// A store for the css engine's checks, when the model has images or writer tables.
Step open_store(Assembly& a) {
    if (!a.model.images && !a.model.writer_tables) return {};
    a.store.emplace();
    return ff::store::check_record0(*a.store);
}

// Text records of 32768 bytes each, section 0. The text is freed once compressed. Each record
// depends only on its own piece, so the pieces are compressed on all the processors; with a
// store, their traces are checked in record order a batch at a time, so that the traces (which
// copy every byte they write) are never held for the whole text.
Step text_records(Assembly& a) {
    if (a.options.writer_code_page == kRefusedCodePage)
        return std::unexpected(Refusal(fun::kCodePage, kCodePageReason));
    constexpr size_t kTracedBatch = 64;
    a.head.text_length = a.model.text.size();
    const ByteView all(a.model.text);
    const size_t pieces = (all.size() + ff::deflate::TEXT_RECORD_SPAN - 1) / ff::deflate::TEXT_RECORD_SPAN;
    std::vector<Bytes> text(pieces);
    const size_t batch = a.store ? kTracedBatch : std::max<size_t>(pieces, 1);
    for (size_t first = 0; first < pieces; first += batch) {
        const size_t count = std::min(batch, pieces - first);
        std::vector<ff::StoreTrace> traces(a.store ? count : 0);
        {
            base::TimingSpan deflate(base::Phase::Deflate);
            base::for_each_piece(count, 1, [&](size_t k) {
                const size_t at = (first + k) * ff::deflate::TEXT_RECORD_SPAN;
                const ByteView piece =
                    all.subspan(at, std::min(ff::deflate::TEXT_RECORD_SPAN, all.size() - at));
                text[first + k] = ff::deflate::text_record(piece, a.store ? &traces[k] : nullptr);
            });
        }
        for (size_t k = 0; k < traces.size(); ++k) {
            const size_t number = a.records.size() + first + k;
            FOLVANE_TRY(ff::store::check_trace(*a.store, fun::kText, traces[k],
                                               std::span<const Bytes>(&text[first + k], 1),
                                               static_cast<uint32_t>(number)));
        }
    }
    release(a.model.text);
    a.add(0, std::move(text));
    return {};
}

// The css engine's image records, numbered where its writer numbered them.
Step image_records(Assembly& a) {
    if (!a.model.images) return {};
    ImageBlock& images = *a.model.images;
    if (a.count() != images.first_number)
        return std::unexpected(Refusal(fun::kImageNumber, kImageNumberReason));
    if (a.store) FOLVANE_TRY(ff::store::take_checked(*a.store, fun::kImages, images.records, a.count()));
    a.append(std::move(images.records));
    return {};
}

// The class list of the page flags, section 13.
Step class_list(Assembly& a) {
    std::vector<Bytes> items;
    for (const auto& f : a.flags) items.push_back(Bytes{0x06, static_cast<uint8_t>(2 * f.first), 0, 0, 0, 0});
    const auto count = static_cast<uint16_t>(items.size());
    return a.checked(
        fun::kClassList,
        [&] {
            a.add(13, {type7_record(2, count), type8_record(2, items)});
        },
        [&] {
            const uint16_t values[] = {0};
            return ff::store::u16_record_trace(2, values, items, count);
        });
}

// Section 1, the page starts, each with the class of its flag.
Step page_starts(Assembly& a) {
    std::vector<uint32_t> keys, classes;
    for (const PageStart& p : a.model.page_starts) {
        keys.push_back(p.position);
        const auto flag =
            std::find_if(a.flags.begin(), a.flags.end(), [&](const auto& f) { return f.first == p.flag; });
        classes.push_back(static_cast<uint32_t>(flag - a.flags.begin()));
    }
    a.head.page_start_count = a.model.page_starts.size();
    release(a.model.page_starts);
    const auto length = static_cast<uint32_t>(a.head.text_length);
    return a.checked(
        fun::kPageStarts,
        [&] {
            a.add(1,
                  one_column_table(kKindPageStarts, keys, classes, false, NextKey::FollowingFirst, length));
        },
        [&] {
            ff::StoreTrace trace;
            one_column_trace(trace, kKindPageStarts, keys, classes, false, NextKey::FollowingFirst, length);
            return trace;
        });
}

// Sections 2 and 3, the two run lists, checked as one step.
Step run_lists(Assembly& a) {
    auto& runs = a.model.run_lists;
    FOLVANE_TRY(a.checked(
        fun::kRuns,
        [&] {
            a.add(2, run_table(kKindFirstRuns, runs[0]));
            a.add(3, run_table(kKindSecondRuns, runs[1]));
        },
        [&] {
            ff::StoreTrace trace;
            run_table_trace(trace, kKindFirstRuns, runs[0]);
            run_table_trace(trace, kKindSecondRuns, runs[1]);
            return trace;
        }));
    release(runs[0]);
    release(runs[1]);
    return {};
}

// The paragraph groups, kind 0, when there are any.
Step paragraph_groups(Assembly& a) {
    const std::vector<Group>& groups = a.model.paragraph_groups;
    if (groups.empty()) return {};
    if (groups.size() > kMaxGroups) return std::unexpected(too_many_groups(a.options.engine, groups.size()));
    if (a.store && a.store->record_count() != static_cast<uint16_t>(a.records.size()))
        return std::unexpected(Refusal(fun::kParagraphGroups, kGroupNumberReason));
    return a.checked(
        fun::kParagraphGroups, [&] { a.head.paragraph_groups = grouped_table(0, groups, a.records); },
        [&] {
            ff::StoreTrace trace;
            grouped_table_trace(trace, a.head.paragraph_groups, groups);
            return trace;
        });
}

// The property records, each listed by the directory; the second list only with links.
Step property_records(Assembly& a) {
    for (const PropertyItem* item :
         property_order(a.model.property_lists[0], a.model.property_lists[1], !a.links.empty())) {
        FOLVANE_TRY(a.checked(
            fun::kProperties,
            [&] {
                a.directory.push_back({static_cast<uint16_t>(a.records.size()), item->kind, 1});
                a.records.push_back(seal_property(*item));
            },
            [&] { return property_trace(*item); }));
    }
    return {};
}

// The map tables, section 17.
Step map_records(Assembly& a) {
    if (!a.model.maps || a.model.maps->count == 0) return {};
    FOLVANE_TRY_ASSIGN_MAP(auto maps, map_tables(*a.model.maps), AssemblyError);
    return a.checked(
        fun::kMaps, [&] { a.add(17, std::move(maps.records)); },
        [&]() -> const ff::StoreTrace& { return maps.trace; });
}

// Section 4.
Step section4(Assembly& a) {
    return a.checked(
        fun::kEntries, [&] { a.add(4, entry_table(a.model.section4)); },
        [&] {
            ff::StoreTrace trace;
            entry_table_trace(trace, a.model.section4);
            return trace;
        });
}

// Section 5, the link entries.
Step section5(Assembly& a) {
    return a.checked(
        fun::kLinks, [&] { a.add(5, link_table(a.links)); },
        [&] {
            ff::StoreTrace trace;
            link_table_trace(trace, a.links);
            return trace;
        });
}

// The css engine's tables: the class records of sections 11 and 12, the cell layouts that its
// writer makes through the store, and the groups of kind 1.
Step writer_tables(Assembly& a) {
    WriterTables& w = *a.model.writer_tables;
    FOLVANE_TRY(a.checked(
        fun::kClassRecords,
        [&] {
            for (auto [section, head, more] : {std::tuple{size_t{11}, &w.first11, &w.more11},
                                               std::tuple{size_t{12}, &w.first12, &w.more12}}) {
                std::vector<Bytes> group;
                if (*head) group.push_back(std::move(**head));
                for (Bytes& r : *more) group.push_back(std::move(r));
                a.add(section, std::move(group));
            }
        },
        [&]() -> const ff::StoreTrace& { return w.trace; }));
    if (a.store->record_count() != a.records.size())
        return std::unexpected(Refusal(fun::kCellLayout, kCellLayoutReason));
    if (w.cell_layout) {
        auto out = std::move(*w.cell_layout).write_cell_layout(a.count(), *a.store);
        if (!out) return std::unexpected(Refusal(static_cast<int32_t>(out.error())));
        a.append(std::move(out->cell_layouts));
        a.instance_records = std::move(out->instances);
    }
    if (!w.kind1_groups.empty()) {
        if (w.kind1_groups.size() > kMaxGroups)
            return std::unexpected(too_many_groups(a.options.engine, w.kind1_groups.size()));
        a.head.table_groups = grouped_table(1, w.kind1_groups, a.records);
    }
    return {};
}

// The tables of either engine, if the model has any.
Step tables(Assembly& a) {
    if (a.model.legacy_tables) {
        FOLVANE_TRY_ASSIGN_MAP(auto groups,
                               legacy_tables(*a.model.legacy_tables, a.records, a.head.sections, a.directory),
                               AssemblyError);
        a.head.table_groups = groups;
        return {};
    }
    if (a.model.writer_tables) return writer_tables(a);
    return {};
}

// Unless the legacy tables wrote section 6: the regions, then the record groups of the
// directory.
void regions_and_groups(Assembly& a) {
    if (a.model.legacy_tables) return;
    a.add(6, region_table(a.model.regions));
    if (a.model.section7 && !a.model.section7->records.empty()) {
        // The section-7 group is both a section and a group of the directory.
        std::vector<Bytes>& group = a.model.section7->records;
        a.directory.push_back({static_cast<uint16_t>(a.records.size()), a.model.section7->kind,
                               static_cast<uint16_t>(group.size())});
        a.add(7, std::move(group));
    }
    if (!a.model.image_table.empty()) a.add_group(kDirectoryImageTable, std::move(a.model.image_table));
    if (!a.instance_records.empty()) a.add_group(kDirectoryTableInstances, std::move(a.instance_records));
}

// The directory, its entries sorted by kind.
void directory_record(Assembly& a) {
    sort_directory(a.directory);
    a.head.directory = static_cast<uint16_t>(a.records.size());
    a.records.push_back(sdoc::directory_record(a.directory));
}

// Section 16: the name chunks (ready, or built from the page names when asked), then the
// link-target records.
void names(Assembly& a, std::optional<std::vector<Bytes>>&& ready) {
    std::vector<Bytes> chunks;
    if (ready)
        chunks = std::move(*ready);
    else if (a.options.build_name_chunks)
        chunks = ff::names::build_chunks(page_names(a.options.page_names, a.model.anchors), a.charset());
    a.head.name_chunk_records = static_cast<uint16_t>(chunks.size());
    a.head.link_target_records = static_cast<uint16_t>(a.link_records.records.size());
    a.add(16, std::move(chunks));
    a.add(16, std::move(a.link_records.records));
}

// The messages record, when the document has one, outside every section; then the two closing
// records.
void closing_records(Assembly& a) {
    if (a.options.messages_record) a.records.push_back(*a.options.messages_record);
    a.head.first_closing = static_cast<uint16_t>(a.records.size());
    a.records.push_back(closing_record());
    a.records.push_back(closing_record());
}

}  // namespace

std::expected<AssemblyResult, AssemblyError> assemble(AssemblyModel model, const AssemblyOptions& options,
                                                      PackedDate date,
                                                      std::optional<std::vector<Bytes>> ready_link_targets,
                                                      std::optional<std::vector<Bytes>> ready_name_chunks) {
    Assembly a(std::move(model), options);
    external_targets(a, std::move(ready_link_targets));
    collect_link_entries(a);
    order_page_flags(a);
    FOLVANE_TRY(open_store(a));
    FOLVANE_TRY(text_records(a));
    FOLVANE_TRY(image_records(a));
    FOLVANE_TRY(class_list(a));
    FOLVANE_TRY(page_starts(a));
    FOLVANE_TRY(run_lists(a));
    FOLVANE_TRY(paragraph_groups(a));
    FOLVANE_TRY(property_records(a));
    FOLVANE_TRY(map_records(a));
    FOLVANE_TRY(section4(a));
    FOLVANE_TRY(section5(a));
    FOLVANE_TRY(tables(a));
    regions_and_groups(a);
    directory_record(a);
    names(a, std::move(ready_name_chunks));
    closing_records(a);

    a.head.date = date;
    a.head.charset = options.charset;
    a.records[0] = record0(a.head);
    return AssemblyResult{std::move(a.records), {}, static_cast<uint32_t>(a.links.size())};
}

}  // namespace folvane::sdoc
