// A page through the page checks on any bytes: the reader's passes with every checker (elements and
// nesting, attributes and their values, the bytes and references of its encoding, the sheets of its
// <style> elements and style attributes, its links and anchors, the desktop converter's notes), then
// the judgement of the links at the document's end. A check that throws is a fault of the checks,
// not of the page: it aborts here where a run would have made it a note.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "lint/session.hpp"

namespace {

std::vector<folvane::diag::Diagnostic> checks_or_abort(folvane::lint::session::Session& session,
                                                       const folvane::conv::Page& page,
                                                       const std::string& key) {
    try {
        return folvane::lint::session::check_html(session, page, key);
    } catch (...) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace folvane;
    lint::session::Session session;
    session.html_checks = &checks_or_abort;
    conv::Page page;
    page.kind = conv::PageKind::Html;
    page.bytes = std::span<const uint8_t>(data, size);
    page.url = "file:///fuzz/page.htm";
    lint::session::check_page(session, page);
    lint::session::end(session);
    (void)lint::session::finish(std::move(session));
    return 0;
}
