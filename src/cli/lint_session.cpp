#include "cli/lint_session.hpp"

#include <optional>
#include <utility>

#include "base/memory.hpp"
#include "base/thread.hpp"
#include "base/timing.hpp"
#include "cli/sinks.hpp"

namespace folvane::cli {

void ChannelSink::page(const image::Page& page) {
    send(lint::session::Message(lint::session::PageMessage::of(page)));
    m_last_read_alone = lint::session::read_alone(page);
    drain();
}

void ChannelSink::image_unloaded(std::string_view url, image::ImageCode code) {
    send(lint::session::Message(lint::session::ImageUnloaded{std::string(url), code}));
    drain();
}

void ChannelSink::conversion_ended(lint::links::VerdictsKept kept) {
    send(lint::session::Message(lint::session::ConversionEnded{kept}));
}

void ChannelSink::in_turn(const progress::RunEvent& event) {
    send(lint::session::Message(lint::session::InTurn::of(event)));
    drain();
}

void ChannelSink::close() {
    gone_past_page_read_alone();
    m_pages.close();
}

void ChannelSink::send(lint::session::Message message) {
    gone_past_page_read_alone();
    (void)m_pages.send(std::move(message));
}

// The session reads a page alone once the conversion has gone past it, and waits for what comes
// next (no reader of its has a page): what the conversion dropped of that page goes back to the
// system first, or the page's reading there comes on top of it.
void ChannelSink::gone_past_page_read_alone() {
    if (std::exchange(m_last_read_alone, false)) base::memory::release_free_memory();
}

void ChannelSink::pass_on(lint::session::Said said) {
    if (auto* d = std::get_if<diag::Diagnostic>(&said))
        m_out(std::move(*d));
    else
        m_in_turn_out(std::get<lint::session::InTurn>(said).shown());
}

void ChannelSink::drain() {
    while (auto said = m_diagnostics.try_receive()) pass_on(std::move(*said));
}

namespace session {

namespace {

// Where the runs whose conversion says nothing in turn send nothing.
const EventSink kNoInTurn = [](const progress::RunEvent&) {};

lint::externals::CapturedLinks judged(lint::session::SessionOptions options,
                                      const std::function<void(ChannelSink&)>& body,
                                      const DiagnosticSink& out, const EventSink& in_turn_out,
                                      const KeptVerdicts& kept, const std::function<void()>& meanwhile) {
    auto [page_sender, page_receiver] =
        base::make_channel<lint::session::Message>(lint::session::PAGE_CHANNEL_CAPACITY);
    auto [diagnostic_sender, diagnostic_receiver] = base::make_channel<lint::session::Said>();
    lint::externals::CapturedLinks captured;
    // A way out before the session ended (a failed write of what it said, a failed conversion) stops
    // it before the join: the session then says nothing more, and a send that waits for room
    // returns. The sink, made after the thread, has closed the page channel by then.
    auto thread = base::Thread::spawn(
        [pages = std::move(page_receiver), sender = std::move(diagnostic_sender),
         options = std::move(options), &captured]() mutable {
            // The channel closes as the session ends, however it ends: the run stops waiting then.
            base::Sender<lint::session::Said> judged = std::move(sender);
            captured = lint::session::judge_pages(std::move(pages), judged, std::move(options)).captured;
        },
        [&diagnostic_receiver] { diagnostic_receiver.close(); });
    // A thread the system refuses to start is a failure of the program, not of the input.
    if (!thread) throw std::system_error(thread.error(), std::generic_category(), "the lint session thread");

    ChannelSink sink(std::move(page_sender), diagnostic_receiver, out, in_turn_out);
    body(sink);
    if (kept) sink.conversion_ended(kept());
    // No page is sent from here on: what the session says waits for room, not in a growing queue,
    // when it says more than the run writes.
    diagnostic_receiver.bound(lint::session::SAID_CHANNEL_CAPACITY);
    // The session judges its last pages meanwhile; it ends (its verdicts, and the room it gives back
    // to the system) once the channel closes, when this thread only writes what it says.
    if (meanwhile) meanwhile();
    sink.close();
    std::expected<void, std::string> joined;
    {
        // What the session judges after the last page (the links of the document) is written as it
        // comes, not gathered first.
        base::TimingSpan wait(base::Phase::LintWait);
        while (auto said = diagnostic_receiver.receive()) sink.pass_on(std::move(*said));
        joined = thread->join();
    }
    if (!joined) out(lint::session::panic_diagnostic(std::string(), joined.error()));
    return captured;
}

}  // namespace

void run_with_session(bool judge, const RunHooks* hooks, const std::function<void(image::PageSink&)>& body,
                      const DiagnosticSink& out, Judged written) {
    if (!judge || written == Judged::All) {
        (void)run_with_session(judge, hooks, nullptr, {}, body, out);
        return;
    }
    lint::session::SessionOptions options = session_options(hooks);
    options.judge_links = false;
    (void)judged(std::move(options), body, out, kNoInTurn, {}, {});
}

void run_with_session(bool judge, const RunHooks* hooks,
                      const std::function<void(image::PageSink&, const EventSink&)>& body,
                      const DiagnosticSink& out, const EventSink& in_turn_out, Judged written) {
    if (!judge) {
        NullSink nothing;
        body(nothing, in_turn_out);
        return;
    }
    lint::session::SessionOptions options = session_options(hooks);
    options.judge_links = written == Judged::All;
    (void)judged(
        std::move(options),
        [&](ChannelSink& sink) { body(sink, [&](const progress::RunEvent& e) { sink.in_turn(e); }); }, out,
        in_turn_out, {}, {});
}

lint::externals::CapturedLinks run_with_session(bool judge, const RunHooks* hooks,
                                                const lint::emit::PastCap* past_cap,
                                                std::vector<lint::externals::ExternalDocument> specifications,
                                                const std::function<void(image::PageSink&)>& body,
                                                const DiagnosticSink& out, const KeptVerdicts& kept,
                                                const std::function<void()>& meanwhile) {
    if (!judge) {
        NullSink nothing;
        body(nothing);
        return {};
    }
    lint::session::SessionOptions options = session_options(hooks, past_cap);
    options.specifications = std::move(specifications);
    return judged(std::move(options), body, out, kNoInTurn, kept, meanwhile);
}

}  // namespace session
}  // namespace folvane::cli
