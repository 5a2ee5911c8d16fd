// A page through the page checks on any bytes: the reader's passes with every checker (elements and
// nesting, attributes and their values, the bytes and references of its encoding, the sheets of its
// <style> elements and style attributes, its links and anchors, the desktop converter's notes), then
// the judgement of the links at the document's end. A check that throws is a fault of the checks,
// not of the page: the note a run makes of it (P0008) aborts here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lint/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane;
    lint::session::Session session;
    image::Page page;
    page.kind = image::PageKind::Html;
    page.bytes = std::span<const uint8_t>(data, size);
    page.url = "file:///fuzz/page.htm";
    lint::session::check_page(session, page);
    lint::session::end(session);
    const lint::session::SessionResult result = lint::session::finish(session);
    const bool stopped = std::any_of(result.remaining.begin(), result.remaining.end(),
                                     [](const diag::Diagnostic& d) { return d.code == "P0008"; }) ||
                         std::any_of(result.withheld.begin(), result.withheld.end(),
                                     [](const auto& c) { return c.first == "P0008"; });
    if (stopped) std::abort();
    return 0;
}
