/*
 * Splits the document into work items that the calling thread and its workers take from one shared
 * atomic counter. Each thread fills its own result list, and the lists are merged by item index
 * after the joins, so they need no lock. If the names together pass the byte budget, the names
 * gathered so far are dropped and the records are read again in order on one thread. Names and
 * positions are sorted last, side by side when a second thread can be started.
 */
#include "format/read/name_scan.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace folvane_format::read::names {

namespace {

constexpr size_t kNameSection = 16;
constexpr size_t kWorkerStack = size_t{2} << 20;

using Results = std::vector<std::pair<size_t, ItemResult>>;

// A thread with the program's stack size whose exceptions are kept for the joining thread.
class Worker {
  public:
    // The worker lives on the heap because the new thread keeps its address while the owning
    // pointer moves. Returns null when the thread cannot be created. A started worker must be
    // joined before it is destroyed, as the destructor does not wait.
    template <class Body>
    static std::unique_ptr<Worker> start(Body body) {
        auto worker = std::unique_ptr<Worker>(new Worker);
        worker->m_body = std::move(body);
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return nullptr;
        pthread_attr_setstacksize(&attr, kWorkerStack);
        const int e = pthread_create(&worker->m_handle, &attr, &Worker::main, worker.get());
        pthread_attr_destroy(&attr);
        if (e != 0) return nullptr;
        return worker;
    }
    // Waits for the thread; its exception, if it ended with one.
    std::exception_ptr join() {
        pthread_join(m_handle, nullptr);
        return m_failure;
    }

  private:
    Worker() = default;
    static void* main(void* self) {
        auto* w = static_cast<Worker*>(self);
        try {
            w->m_body();
        } catch (...) {
            // An exception leaving a thread's start function would end the program, so it is
            // stored here and read only after pthread_join.
            w->m_failure = std::current_exception();
        }
        return nullptr;
    }
    std::function<void()> m_body;
    pthread_t m_handle{};
    std::exception_ptr m_failure;
};

unsigned thread_count(unsigned asked) {
    // hardware_concurrency may return 0 when it cannot tell; the clamp then gives one thread.
    const unsigned n = asked != 0 ? asked : std::thread::hardware_concurrency();
    return std::clamp(n, 1u, kMaxScanThreads);
}

// The second pass after the budget was passed: the records in order on this thread, names taken
// while they fit in the limit.
void ordered_names(const Document& doc, uint64_t limit, NameScan& scan) {
    const SectionPair pair = doc.header().sections[kNameSection];
    auto first_error = [&](const Error& e) {
        if (!scan.error) scan.error = e;
    };
    for (uint32_t i = 0; i < pair.count; ++i) {
        const auto rec = doc.record(size_t{pair.first} + i);
        if (!rec || rec->size() <= 1 || (*rec)[0] != 0x04 || (*rec)[1] != 0x0f) continue;
        auto groups = parse_export_names(*rec);
        if (!groups) {
            first_error(groups.error());
            continue;
        }
        // Set for this record alone: once a name does not fit, the rest of the record is dropped,
        // but later records are still tried and may add shorter names.
        bool full = false;
        for (const auto& g : *groups) {
            for (const auto& a : g.anchors) {
                if (a.name.empty()) continue;
                if (scan.name_bytes.size() + a.name.size() > limit) {
                    first_error(Error::damaged("04 0f names larger than the file"));
                    full = true;
                    break;
                }
                const auto start = static_cast<uint32_t>(scan.name_bytes.size());
                scan.name_bytes.insert(scan.name_bytes.end(), a.name.begin(), a.name.end());
                scan.names.push_back({a.value, start, static_cast<uint32_t>(scan.name_bytes.size())});
            }
            if (full) break;
        }
    }
}

}  // namespace

std::vector<WorkItem> work_items(const Document& doc) {
    std::vector<WorkItem> items;
    const SectionPair pair = doc.header().sections[kNameSection];
    for (uint32_t i = 0; i < pair.count; ++i)
        items.push_back({WorkItem::Kind::Record, uint32_t{pair.first} + i, 0, 0});
    const uint32_t length = doc.header().text_length;
    uint32_t at = 0;
    // The body runs once even for an empty text, giving the range [0, 0), so the list is never
    // empty. With 2.5 MiB of text the ranges end at 1, 2 and 2.5 MiB.
    do {
        const uint32_t end = length - at > kTextItemBytes ? at + kTextItemBytes : length;
        items.push_back({WorkItem::Kind::TextRange, 0, at, end});
        at = end;
    } while (at < length);
    return items;
}

NameScan scan_names(const Document& doc, unsigned threads_asked) {
    const unsigned threads = thread_count(threads_asked);
    const std::vector<WorkItem> items = work_items(doc);
    Budget budget;
    // Name bytes are indexed by 32-bit offsets.
    budget.limit = std::min<uint64_t>(kBudgetPerFileByte * doc.bytes().size(), UINT32_MAX);
    std::atomic<size_t> next{0};

    Results results;
    const size_t w = std::min<size_t>(threads, items.size());
    if (w <= 1) {
        results = scan_worker(doc, budget, items, next);
    } else {
        // Sized before any thread starts, so each worker writes only its own element and none of
        // them moves.
        std::vector<Results> lists(w - 1);
        std::vector<std::unique_ptr<Worker>> workers;
        for (size_t k = 0; k + 1 < w; ++k) {
            auto worker = Worker::start([&, k] { lists[k] = scan_worker(doc, budget, items, next); });
            // A thread that fails to start costs only speed: the others take its items from the
            // counter.
            if (worker) workers.push_back(std::move(worker));
        }
        std::exception_ptr failure;
        try {
            results = scan_worker(doc, budget, items, next);
        } catch (...) {
            failure = std::current_exception();
            // Makes the workers stop after their current item. They must be joined before this
            // frame unwinds, because they hold references to its locals.
            next.store(items.size());
        }
        for (size_t k = 0; k < workers.size(); ++k) {
            if (auto e = workers[k]->join(); e && !failure) failure = e;
        }
        if (failure) std::rethrow_exception(failure);
        for (auto& list : lists)
            for (auto& r : list) results.push_back(std::move(r));
        std::sort(results.begin(), results.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    NameScan scan;
    auto first_error = [&](const Error& e) {
        if (!scan.error) scan.error = e;
    };
    // Whether the budget is passed depends only on the total size of the names, but which items
    // report it depends on timing, so a single OverBudget discards the names of all items.
    const bool over = std::any_of(results.begin(), results.end(),
                                  [](const auto& r) { return std::holds_alternative<OverBudget>(r.second); });
    if (over) {
        ordered_names(doc, budget.limit, scan);
    } else {
        for (auto& [index, result] : results) {
            if (auto* names = std::get_if<ScanNames>(&result)) {
                // Entry offsets are relative to the item's own text: with 100 bytes already
                // merged, an entry from 0 to 5 becomes 100 to 105.
                const auto shift = static_cast<uint32_t>(scan.name_bytes.size());
                scan.name_bytes.insert(scan.name_bytes.end(), names->text.begin(), names->text.end());
                for (const auto& n : names->entries)
                    scan.names.push_back({n.value, n.start + shift, n.end + shift});
            } else if (auto* error = std::get_if<Error>(&result)) {
                first_error(*error);
            }
        }
    }
    // Positions are kept whether or not the budget was passed. Their errors come after those of
    // the records, so a failed text range is reported only when no record gave an error.
    for (auto& [index, result] : results) {
        auto* positions = std::get_if<Positions>(&result);
        if (!positions) continue;
        if (!*positions) {
            first_error(positions->error());
            continue;
        }
        scan.positions.insert(scan.positions.end(), (*positions)->begin(), (*positions)->end());
    }
    auto sort_positions = [&scan] {
        std::sort(scan.positions.begin(), scan.positions.end());
        scan.positions.erase(std::unique(scan.positions.begin(), scan.positions.end()), scan.positions.end());
    };
    std::unique_ptr<Worker> sorter;
    // Runs beside the sort of the names; the two touch different members of scan, so they need no
    // lock.
    if (threads > 1) sorter = Worker::start(sort_positions);
    std::stable_sort(scan.names.begin(), scan.names.end(),
                     [](const NameEntry& a, const NameEntry& b) { return a.value < b.value; });
    if (sorter) {
        if (auto e = sorter->join()) std::rethrow_exception(e);
    } else {
        sort_positions();
    }
    return scan;
}

}  // namespace folvane_format::read::names
