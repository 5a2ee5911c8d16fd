// The rewriting of the links and anchors of one page of a legacy page set into the document's
// own notation: an anchor of page k is named "p", k, ":" and its name; a link to a page of the
// set becomes "#p", the page's number, ":" and the anchor when the page has it; a link to a
// document named in the ExternalDocuments entries becomes "ext:s", the entry's number,
// U+0001, the key, U+0001 and the fragment. Links are resolved as the link walk resolves them,
// so a page that the walk followed into the set is found in it here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crawl/identity.hpp"
#include "crawl/patterns.hpp"
#include "dom/charset/page.hpp"
#include "legacy/document.hpp"
#include "legacy/page.hpp"

namespace folvane::legacy {

// What every page's rewriting shares, complete before the first page is rewritten.
struct LinkContext {
    // Per page, in set order, its anchor names as the page wrote them.
    std::vector<std::unordered_set<std::string>> anchors;
    // page_identity of each page's path to its number: the page of a link typed in another
    // letter case, the first of the set when several match.
    std::unordered_map<std::string, uint64_t> pages;
    // Each page's absolute path, exactly as the set names it, to its number: a link whose exact
    // spelling names a page of the set goes to that page, even when another page's name
    // differs from it only in letter case.
    std::unordered_map<std::string, uint64_t> exact_pages;
    // The folder of the first page (keys of links that leave the set are relative to it).
    std::optional<std::string> base_folder;
    crawl::ExternalPrefixes externals;
    // Of each of `externals`: whether a link was sent into its document.
    std::vector<bool> externals_applied;

    // The page of the set that an absolute path names: by its exact spelling first, then as
    // the disk holds it, then by the file it leads to, then without regard to letter case. Each
    // path is looked up once: a large page holds hundreds of thousands of links to a few hundred
    // files, and the lookup on disk stats every folder of the path.
    std::optional<uint64_t> page_of(const std::string& path);

    // A link's rewriting as far as the folder of its page decides it: a link to an anchor of
    // the linking page itself (`own_anchor`, `text` its name), else the link as rewritten, or
    // nothing when it stays as written.
    struct Resolved {
        bool own_anchor = false;
        std::optional<std::string> text;
    };
    // Looked up by a view of the link, without a copy.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using ResolvedLinks = std::unordered_map<std::string, Resolved, TextHash, std::equal_to<>>;
    // The links resolved so far from the folder of a page, read in its charset: the pages of a
    // folder link the same few targets again and again.
    ResolvedLinks& resolved_from(std::string_view page_path, dom::charset::EncodingId charset);

  private:
    std::optional<uint64_t> look_up(const std::string& path);
    std::unordered_map<std::string, std::optional<uint64_t>> m_found;
    // file_identity of each page's path to its number: a link through another path to the file
    // (a folder link back into the site) goes to that page. Made from exact_pages when a link
    // first needs it: most links name a page as the set does, and each identity stats a file.
    std::optional<std::unordered_map<crawl::FileIdentity, uint64_t, crawl::FileIdentityHash>> m_files;
    std::unordered_map<std::string, ResolvedLinks> m_resolved;
};

// Rewrites the runs of one page in place. Nothing fails: a link that cannot be placed keeps its
// text. Every page number it meets must have an anchor set in the context.
class LinkVisitor {
  public:
    // `charset`: the one the page is read in (`crawl::resolve_href`).
    LinkVisitor(uint64_t page, std::string_view page_path, dom::charset::EncodingId charset,
                LinkContext& context)
        : m_page(page),
          m_page_path(page_path),
          m_charset(charset),
          m_context(context),
          m_resolved(context.resolved_from(page_path, charset)) {}
    void operator()(legacy::RunList& runs) const;
    std::optional<std::string> rewrite(std::string_view link) const;

  private:
    LinkContext::Resolved resolve(std::string_view link) const;

    uint64_t m_page;
    std::string_view m_page_path;
    dom::charset::EncodingId m_charset;
    LinkContext& m_context;
    LinkContext::ResolvedLinks& m_resolved;
};

inline LinkVisitor link_visitor(uint64_t page, std::string_view page_path, dom::charset::EncodingId charset,
                                LinkContext& context) {
    return LinkVisitor(page, page_path, charset, context);
}

}  // namespace folvane::legacy
