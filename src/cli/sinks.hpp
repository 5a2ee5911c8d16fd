// The page sinks of the runs, stacked outermost first: the counter of pages for the report, the
// filter that lets each page be judged once in a document, and what lies below (the channel to
// the lint session, or nothing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "image/page.hpp"

namespace folvane::cli {

// The identity of a page named by a url: the file a file URL leads to (its device and inode), so
// that a page is judged once however many paths reach it; else the absolute path of a file URL
// (so that a source the css loop names by a relative URL and the same file read by its path
// meet), any other url standing for itself; "\" written "/", in full Unicode lower case.
std::string page_identity(std::string_view url);

// The page identities already let through in the conversion of one document.
using SeenPages = std::unordered_set<std::string>;

class NullSink final : public image::PageSink {
  public:
    void page(const image::Page&) override {}
    void image_unloaded(std::string_view, image::ImageCode) override {}
};

// Lets each Html or Text page through once by its identity; pages of the other kinds always pass
// and are not recorded (a page the css engine skipped is judged when the legacy engine reads it).
class Once final : public image::PageSink {
  public:
    Once(image::PageSink& inner, SeenPages& seen) : m_inner(inner), m_seen(seen) {}
    void page(const image::Page& page) override;
    void image_unloaded(std::string_view url, image::ImageCode code) override {
        m_inner.image_unloaded(url, code);
    }

  private:
    image::PageSink& m_inner;
    SeenPages& m_seen;
};

// Counts every page shown, by kind, before passing it on.
class PageCounter final : public image::PageSink {
  public:
    explicit PageCounter(image::PageSink& inner) : m_inner(inner) {}
    void page(const image::Page& page) override;
    void image_unloaded(std::string_view url, image::ImageCode code) override {
        m_inner.image_unloaded(url, code);
    }

    uint32_t seen = 0;
    uint32_t converted = 0;  // Html and Text
    uint32_t skipped = 0;    // Untyped and Skipped
    uint32_t unopened = 0;

  private:
    image::PageSink& m_inner;
};

}  // namespace folvane::cli
