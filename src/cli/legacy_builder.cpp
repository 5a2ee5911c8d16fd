#include "cli/legacy_builder.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_set>
#include <vector>

#include "base/console.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"
#include "crawl/broken_links.hpp"
#include "diag/messages.hpp"
#include "format/try.hpp"
#include "legacy/pages.hpp"
#include "link/kind.hpp"
#include "link/source_url.hpp"
#include "lint/emit.hpp"
#include "lint/link_diagnostic.hpp"
#include "progress/progress.hpp"

namespace folvane::cli {
namespace {

// The warning on the characters a legacy document's charset cannot hold, with the fix each document
// has on the command line: a Palm Doc text (--format doc) is in Windows-1252 whatever its pages hold,
// and a dIzev document's charset is the engine's own choice unless --charset forces one.
diag::Message lost_characters_warning(const legacy::LostCharacters& lost) {
    const bool palm_doc = lost.kind == legacy::LostCharacters::Kind::PalmDocText;
    const std::string_view charset = legacy::charset_name(lost.charset);
    std::string first;
    for (const legacy::LostCharacter& c : lost.first) {
        if (!first.empty()) first += ", ";
        first += diag::shown_character(c.character);
        std::vector<std::string> where;
        if (c.page) where.push_back(*c.page);
        if (c.line) where.push_back(fmt::format("line {}", *c.line));
        if (!where.empty()) first += fmt::format(" ({})", fmt::join(where, ", "));
    }
    diag::Message m = diag::Message::of(
        palm_doc ? "P0010" : "P0014", fmt::format("{} writes \"?\" for {} {} that {} cannot hold",
                                                  palm_doc ? "the Palm Doc text" : "the document", lost.count,
                                                  lost.count == 1 ? "character" : "characters", charset));
    if (palm_doc) {
        m.item("cause", fmt::format("a Palm Doc text is in {}; the first: {}", charset, first));
        return std::move(m.fix("drop --format doc: a dIzev document keeps every character"));
    }
    m.item("cause", fmt::format("--charset writes the document in {}; the first: {}", charset, first));
    return std::move(
        m.fix("drop --charset, whose automatic choice keeps every character, or pass --charset utf8"));
}

class RequestRun final : public legacy::PagesRun {
  public:
    explicit RequestRun(const LegacyRequest& request) : m_request(request) {
        m_known.walked = request.page_links;
    }

    void event(const progress::RunEvent& event) override {
        if (m_request.in_turn)
            m_request.in_turn(event);
        else
            m_request.output.send(event);
    }

    void show_page(std::span<const uint8_t> bytes, std::string_view absolute_path, uint64_t number, bool text,
                   std::shared_ptr<const void> owner) override {
        // The checks read the page's sheets and judge its links from its address: a path that is not
        // UTF-8 has one too, its bytes escaped. A path past the longest address keeps its bytes, as
        // every message of the run shows it: decoded, it would be another spelling of the file.
        const auto url = link::file_address(absolute_path);
        const std::string shown = url ? *url : base::paths::display_form(absolute_path);
        // A text file is shown as the css engine would show it, a Text page: no page check reads it.
        const auto kind = text ? image::PageKind::Text : image::PageKind::Html;
        m_request.sink.page(image::Page{kind, bytes, shown, static_cast<uint32_t>(number), 0,
                                        image::kNoReferrer, std::move(owner)});
    }

    std::vector<diag::Diagnostic> broken_links(const std::optional<std::string>& start_folder,
                                               std::string_view path, std::string_view text,
                                               dom::charset::EncodingId charset,
                                               const crawl::PlaceOf& place) override {
        std::vector<diag::Diagnostic> out;
        for (const diag::BrokenLink& link :
             crawl::broken_links(start_folder, path, text, m_request.filters, m_known, charset, place)) {
            out.push_back(lint::links::link_diagnostic(link));
        }
        return out;
    }

    void lost_characters(const legacy::LostCharacters& lost) override {
        event(progress::Message{lost_characters_warning(lost)});
    }

  private:
    const LegacyRequest& m_request;
    crawl::KnownTargets m_known;  // for the whole document
};

// What the engine is asked of the request's document; the pages' paths are those it reads.
legacy::PagesOptions pages_options_of(const LegacyRequest& request) {
    const Options& options = request.options;
    legacy::PagesOptions pages_options;
    pages_options.build.format_doc = options.format_doc;
    pages_options.build.show_urls = options.show_urls;
    pages_options.build.export_names = options.export_names;
    if (options.charset) pages_options.build.charset = *options.charset;
    pages_options.build.run_date = options.run_date;
    pages_options.build.messages_record = request.messages_record;
    pages_options.quiet = options.quiet;
    pages_options.json = options.diagnostics_json;
    return pages_options;
}

}  // namespace

std::expected<ConvertedFile, legacy::Failure> build_legacy(const LegacyRequest& request) {
    const legacy::PagesOptions pages_options = pages_options_of(request);

    RequestRun run(request);
    FOLVANE_TRY_ASSIGN(auto outcome, legacy::build_pages(request.pages, request.title, request.externals,
                                                         pages_options, run));
    ConvertedFile file;
    file.bytes = std::move(outcome.bytes);
    file.write_error = outcome.write_error;
    file.images = std::move(outcome.images);
    file.charset = std::move(outcome.charset);
    file.records = outcome.records;
    file.pages = outcome.pages;
    file.blocks = outcome.blocks;
    file.links = outcome.links;
    file.characters_replaced = outcome.characters_replaced;
    file.externals_applied = std::move(outcome.externals_applied);
    session::name_document(file, std::move(outcome.title));
    return file;
}

}  // namespace folvane::cli
