/*
 * Tests how a session judges the pages of one document, from the key of a single file up to the
 * loop that takes messages from a channel. Pages reach the checks either directly, through
 * check_page, or wrapped in a PageMessage that judge_pages receives; diagnostics then collect in
 * the session or leave through a second channel. The last tests hold these roads to the same order
 * of output, whether pages are read ahead on threads or in turn. Some tests put failing_reading in
 * place of the HTML reading to see what a checker that throws does to its own page and to the
 * next.
 */
#include "lint/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/fixture_pages.hpp"

namespace folvane::lint::session {
namespace {

using diag::Diagnostic;

// The page refers to `bytes` and does not copy them, so the vector must outlive it. No owner is
// set, which makes the page a lent one for PageMessage::of.
image::Page page_of(image::PageKind kind, std::string_view url, const std::vector<uint8_t>& bytes,
                    uint32_t depth = 0) {
    return image::Page{kind, bytes, url, 0, depth, image::kNoReferrer};
}

// A reading that stops on the pages named "bad", wherever it runs, and finds one defect in any other.
PageReading failing_reading(const image::Page& page, const std::string& key, bool) {
    // The choice rests on the url alone, so a test can give the same bytes to good and bad pages.
    if (page.url.find("bad") != std::string_view::npos) throw std::runtime_error("a checker stopped");
    Diagnostic d = Diagnostic::of("H0014", "a '<' that opens no tag");
    d.at(key, diag::Position{1, 1});
    return PageReading{{d}, css::CssChecker(key), {}, nullptr};
}

TEST(FileKey, TheFilePathAUrlNamesOrTheUrlItself) {
    // For a file url the escapes are decoded, the query is dropped and the scheme matches in
    // either case. The slashes decide the rest: three before a drive leave "C:/…", and a server
    // name keeps two in front.
    EXPECT_EQ(file_key("file:///C:/dir/a%20b.htm"), "C:/dir/a b.htm");
    EXPECT_EQ(file_key("FILE:////home/x/a.htm?q=1"), "/home/x/a.htm");
    EXPECT_EQ(file_key("file://server/share/x.htm"), "//server/share/x.htm");
    // A url of another scheme is its own key, so its %20 stays as written.
    EXPECT_EQ(file_key("http://example.org/a%20b"), "http://example.org/a%20b");
    // Its bytes kept: the console shows one that is not UTF-8 as "\xFF", the JSON form as U+FFFD.
    EXPECT_EQ(file_key("file:///\xff.htm"), "/\xff.htm");
    // A path without a drive is the rooted path it spells.
    EXPECT_EQ(file_key("file:///home/x/a.htm"), "/home/x/a.htm");
}

TEST(CheckPage, EachKindOfPage) {
    Session s;
    const std::vector<uint8_t> none;
    // These first three pages say nothing: text, skipped, and an untyped page at depth 0. The same
    // untyped kind at depth 1, reached through a link, gives P0005 below.
    check_page(s, page_of(image::PageKind::Text, "file:///t.txt", none));
    check_page(s, page_of(image::PageKind::Skipped, "file:///s.htm", none));
    check_page(s, page_of(image::PageKind::Untyped, "file:////u.zip", none, 0));
    EXPECT_TRUE(s.output.outbox.empty());
    check_page(s, page_of(image::PageKind::Untyped, "file:////u\xff.zip", none, 1));
    check_page(s, page_of(image::PageKind::Unopened, "file:///gone.htm", none));
    ASSERT_EQ(s.output.outbox.size(), 2u);
    const Diagnostic& untyped = s.output.outbox[0];
    EXPECT_EQ(untyped.code, "P0005");
    EXPECT_EQ(untyped.message, "Unsupported content type: the linked page is not converted");
    EXPECT_EQ(*untyped.field("url"), "/u\xff.zip");  // the file, not the page key
    EXPECT_EQ(untyped.location, (diag::Location{"/u\xff.zip", std::nullopt}));
    const Diagnostic& unopened = s.output.outbox[1];
    EXPECT_EQ(unopened.code, "P0007");
    EXPECT_EQ(unopened.severity, diag::Severity::Warning);
    EXPECT_EQ(unopened.fix, "restore the file, or correct the link to it");
    // The silent pages are registered too, so the count is five and gone.htm, shown last, has
    // number 4.
    EXPECT_EQ(s.pages.size(), 5u);
    for (uint32_t page = 0; page < 5; ++page)  // no diagnostic names a page after it but an HTML one
        EXPECT_FALSE(s.pages.named(page)) << page;

    // A url shown again keeps its number and its first kind; as HTML, it has the key its links name.
    check_page(s, page_of(image::PageKind::Html, "file:///gone.htm", none));
    EXPECT_EQ(s.pages.size(), 5u);
    EXPECT_EQ(s.pages.find("file:///gone.htm"), 4u);
    EXPECT_EQ(s.pages.kind(4), image::PageKind::Unopened);
    EXPECT_EQ(s.pages.file(4), file_key("file:///gone.htm"));
}

TEST(CheckPage, AFailingCheckerGivesOneNoteAndTheNextPageIsJudged) {
    Session s({.html_reading = &failing_reading});
    const std::vector<uint8_t> bytes = {'<', 'p', '>'};
    check_page(s, page_of(image::PageKind::Html, "file:////site/bad.htm", bytes));
    check_page(s, page_of(image::PageKind::Html, "file:////site/good.htm", bytes));
    // One diagnostic for each page: the exception does not leave check_page, and the session stays
    // fit to judge good.htm.
    ASSERT_EQ(s.output.outbox.size(), 2u);
    const Diagnostic& note = s.output.outbox[0];
    EXPECT_EQ(note.code, "P0008");
    EXPECT_EQ(note.severity, diag::Severity::Note);
    EXPECT_EQ(note.message, "the diagnostics of the page stopped on an internal error");
    // The text of the exception is kept as the cause, while the message stays the same general
    // sentence.
    EXPECT_EQ(note.cause, "a checker stopped");
    EXPECT_EQ(note.location, (diag::Location{"/site/bad.htm", std::nullopt}));
    EXPECT_TRUE(note.fields.empty());
    EXPECT_EQ(s.output.outbox[1].code, "H0014");
}

TEST(ImageUnloaded, ShowsTheLoadersCodeOnce) {
    Session s;
    // The message quotes the url as given, with its four slashes, while the location holds the
    // file path made from it.
    image_unloaded(s, "file:////site/pic.bmp", image::ImageCode::NotAnImage);
    ASSERT_EQ(s.output.outbox.size(), 1u);
    const Diagnostic& d = s.output.outbox[0];
    EXPECT_EQ(d.code, "L0103");
    EXPECT_EQ(d.message,
              "the image 'file:////site/pic.bmp' could not be loaded (0x84020004): zAdozA writes the "
              "document without "
              "it (FUN_00425120 'Unable to open')");
    EXPECT_EQ(*d.field("code"), "0x84020004");
    EXPECT_EQ(d.location, (diag::Location{"/site/pic.bmp", std::nullopt}));
}

TEST(PageMessage, SharesAnOwnedPageCopiesALentOneAndCarriesOnlyHtmlBytes) {
    const auto held = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'<', 'p', '>'});
    image::Page shown = page_of(image::PageKind::Html, "file:///a.htm", *held);
    shown.owner = held;
    const PageMessage shared = PageMessage::of(shown);
    EXPECT_EQ(shared.bytes.data(), held->data());
    EXPECT_EQ(held.use_count(), 3);  // here, the page shown, the message

    // Without an owner nothing promises that the bytes outlive the page, so the message has to
    // take a copy and own it.
    shown.owner.reset();
    const PageMessage copied = PageMessage::of(shown);
    EXPECT_NE(copied.bytes.data(), held->data());
    EXPECT_TRUE(std::equal(copied.bytes.begin(), copied.bytes.end(), held->begin(), held->end()));
    ASSERT_TRUE(copied.owner);

    // The owner is set again, yet the message holds neither bytes nor owner: for a text page just
    // the description, such as the url, travels.
    shown.kind = image::PageKind::Text;
    shown.owner = held;
    const PageMessage text = PageMessage::of(shown);
    EXPECT_TRUE(text.bytes.empty());
    EXPECT_FALSE(text.owner);
    EXPECT_EQ(text.view().url, "file:///a.htm");
}

// Both roads, pages read ahead or each in its turn, with a reading that stops on a page: pages large
// enough for reader threads to start, so that the stop may be met on one of them and told in its turn.
TEST(JudgePages, SendsEachPagesDiagnosticsInPageOrderThenEnds) {
    // 128 << 10 is 131072 bytes for each page.
    const std::vector<uint8_t> page_bytes(size_t{128} << 10, 'x');
    for (const bool read_ahead : {true, false}) {
        SCOPED_TRACE(read_ahead ? "read ahead" : "read in turn");
        // Nothing receives until judge_pages is called below, so nine messages wait in this
        // channel: four pages, four texts said after them, and one image.
        auto [page_sender, page_receiver] = base::make_channel<Message>(PAGE_CHANNEL_CAPACITY);
        auto [diagnostic_sender, diagnostic_receiver] = base::make_channel<Said>();
        for (const char* url : {"file:////a.htm", "file:////bad.htm", "file:////c.htm", "file:////d.htm"}) {
            (void)page_sender.send(Message(PageMessage::of(page_of(image::PageKind::Html, url, page_bytes))));
            // What the conversion says of the page it has shown leaves after that page's checks.
            const diag::Message said = diag::Message::of("P0003", std::string("said after ") + url);
            (void)page_sender.send(Message(InTurn::of(progress::Message{said})));
        }
        (void)page_sender.send(Message(ImageUnloaded{"file:///i.gif", image::ImageCode::TooLarge}));
        // judge_pages runs on this thread, so the channel is closed first: that is how it learns
        // that no more pages come and can return.
        page_sender.close();
        const SessionResult result =
            judge_pages(std::move(page_receiver), diagnostic_sender,
                        {.html_reading = &failing_reading, .read_ahead = read_ahead});
        // Closed before the loop below, which ends when receive() gives nothing; with the sender
        // still open it would wait after the last message.
        diagnostic_sender.close();
        std::vector<std::string> seen;
        while (auto said = diagnostic_receiver.receive()) {
            if (const auto* d = std::get_if<Diagnostic>(&*said)) {
                seen.push_back(d->code + " " + d->location->file);
                continue;
            }
            // What is not a diagnostic here is an InTurn, passed through unjudged; shown() gives
            // back the event that was wrapped.
            const progress::RunEvent event = std::get<InTurn>(*said).shown();
            seen.emplace_back(std::get<progress::Message>(event).message.words);
        }
        // Each text follows the diagnostic of its own page, also after bad.htm, whose P0008 takes
        // the place that H0014 has for the others.
        EXPECT_EQ(seen, (std::vector<std::string>{"H0014 /a.htm", "said after file:////a.htm",
                                                  "P0008 /bad.htm", "said after file:////bad.htm",
                                                  "H0014 /c.htm", "said after file:////c.htm", "H0014 /d.htm",
                                                  "said after file:////d.htm", "L0103 /i.gif"}));
        // The diagnostics have already left through the channel, so the result holds none of them.
        EXPECT_TRUE(result.remaining.empty());
        EXPECT_TRUE(result.withheld.empty());
    }
}

// Pages read ahead on several threads are judged in their order: the same diagnostics, in the same
// order, as when each page is read and judged in turn (links to anchors of later pages, sheets judged
// once per document, an image between pages).
TEST(JudgePages, PagesReadAheadSayWhatPagesReadInTurnSay) {
    // The links run both ways: a.htm names an anchor of b.htm, which is shown later, and b.htm
    // names an anchor that a.htm lacks. A link forward cannot be settled until the later page has
    // been read.
    std::vector<std::pair<std::string, std::string>> pages = {
        {"file:///nowhere/a.htm",
         "<p><a href=\"b.htm#later\">b</a> <a href=\"gone.htm\">x</a> <a href=\"#none\">y</a><img "
         "src=no.png>"},
        {"file:///nowhere/b.htm",
         "<style>p { colour: red }</style><p id=later>&nbsp <a href=\"a.htm#x\">a</a>"},
        {"file:///nowhere/c.htm",
         "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"><body>"
         "<p style=\"font-size: 1q\">\xC3\xA9 <a name=x href=\"b.htm#later\">"},
    };
    for (const char* name : folvane::testing::FIXTURE_PAGE_NAMES)
        pages.emplace_back(
            std::string("file:///nowhere/") + name + ".html",
            folvane::testing::read_fixture(folvane::testing::FIXTURE_PAGES / (std::string(name) + ".html")));
    // Pages large enough for reader threads to start.
    for (const std::string name : {"big1.html", "big2.html"}) {
        std::string big;
        // big1 joins every page before it, and big2 joins those and big1 as well, so it is twice
        // as long. The text is built in full before it is added to the list being read.
        for (const auto& [url, text] : pages) big += text;
        pages.emplace_back("file:///nowhere/" + name, std::move(big));
    }
    // The page points into the strings of `pages`, so that list must not change once pages are
    // made from it.
    const auto page = [](const std::pair<std::string, std::string>& p) {
        return image::Page{image::PageKind::Html,
                           {reinterpret_cast<const uint8_t*>(p.second.data()), p.second.size()},
                           p.first,
                           0,
                           0,
                           image::kNoReferrer};
    };
    // Code, message, excerpt and place are compared; a difference in fields, cause or fix would
    // not show.
    const auto shown = [](const Diagnostic& d) {
        std::string line = d.code + " " + d.message + " " + d.excerpt.value_or("");
        if (d.location) line += " " + d.location->file;
        if (d.location && d.location->position)
            line += ":" + std::to_string(d.location->position->line) + ":" +
                    std::to_string(d.location->position->column);
        return line;
    };

    // The reference run: pages are checked one by one without channels, then end() and finish()
    // are called in that order and the diagnostics are taken from `remaining`.
    Session in_turn;
    for (size_t i = 0; i < pages.size(); ++i) {
        check_page(in_turn, page(pages[i]));
        if (i == 1) image_unloaded(in_turn, "file:///nowhere/i.gif", image::ImageCode::TooLarge);
    }
    end(in_turn);
    std::vector<std::string> expected;
    for (const Diagnostic& d : finish(in_turn).remaining) expected.push_back(shown(d));

    auto [page_sender, page_receiver] = base::make_channel<Message>(PAGE_CHANNEL_CAPACITY);
    auto [diagnostic_sender, diagnostic_receiver] = base::make_channel<Said>();
    for (size_t i = 0; i < pages.size(); ++i) {
        (void)page_sender.send(Message(PageMessage::of(page(pages[i]))));
        // The image goes in after the second page, as in the reference run; at another place the
        // two lists could differ in order.
        if (i == 1)
            (void)page_sender.send(
                Message(ImageUnloaded{"file:///nowhere/i.gif", image::ImageCode::TooLarge}));
    }
    page_sender.close();
    (void)judge_pages(std::move(page_receiver), diagnostic_sender);
    diagnostic_sender.close();
    std::vector<std::string> seen;
    while (auto said = diagnostic_receiver.receive()) seen.push_back(shown(std::get<Diagnostic>(*said)));
    // Guards the comparison below, which two empty lists would also pass.
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace folvane::lint::session
