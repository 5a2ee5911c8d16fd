// The lint session around a conversion: the session thread judges the pages that the conversion
// shows while the conversion goes on, fed through a bounded channel, and sends its diagnostics back
// to the converting thread, which alone writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "cli/options.hpp"
#include "cli/run_hooks.hpp"
#include "diag/diagnostic.hpp"
#include "image/image.hpp"
#include "image/page.hpp"
#include "lint/session.hpp"
#include "progress/event.hpp"

namespace folvane::cli {

// Where the diagnostics of a session go on the converting thread.
using DiagnosticSink = std::function<void(diag::Diagnostic)>;
// What a conversion says of its pages itself, and where it is written once its turn has come.
using EventSink = std::function<void(const progress::RunEvent&)>;

// The bottom of a conversion's page sinks: puts each page into the page channel (sharing its bytes
// when the page has an owner, copying them otherwise), then passes on what the session judged
// since. When the session is gone the pages are dropped silently.
class ChannelSink final : public image::PageSink {
  public:
    ChannelSink(base::Sender<lint::session::Message> pages, base::Receiver<lint::session::Said>& diagnostics,
                const DiagnosticSink& out, const EventSink& in_turn_out)
        : m_pages(std::move(pages)), m_diagnostics(diagnostics), m_out(out), m_in_turn_out(in_turn_out) {}

    void page(const image::Page& page) override;
    void image_unloaded(std::string_view url, image::ImageCode code) override;
    // An event of the conversion about the pages shown so far: it goes to `in_turn_out` after what
    // the session says of those pages, and before what it says of the next.
    void in_turn(const progress::RunEvent& event);
    // Passes on one thing the session said.
    void pass_on(lint::session::Said said);
    // Tells the session which verdicts on links the run keeps; after the last page.
    void conversion_ended(lint::links::VerdictsKept kept);
    // Closes the page channel: the session ends once it has judged every queued page.
    void close();

  private:
    void send(lint::session::Message message);
    void gone_past_page_read_alone();
    void drain();

    base::Sender<lint::session::Message> m_pages;
    base::Receiver<lint::session::Said>& m_diagnostics;
    const DiagnosticSink& m_out;
    const EventSink& m_in_turn_out;
    bool m_last_read_alone = false;  // the last page shown is one the session reads alone
};

namespace session {

// What a run writes of its session's diagnostics.
enum class Judged : uint8_t {
    All,
    PageChecks,  // the checks of each page alone: the session judges no link and no image
};

// Runs `body` with a page sink under a lint session on a thread of its own, then waits for the
// session, passes what is left to `out`, and turns a failure of the session thread into the note
// P0008. With `judge` false no session runs and the body gets a sink that drops every page. The
// session reads as `hooks` say.
void run_with_session(bool judge, const RunHooks* hooks, const std::function<void(image::PageSink&)>& body,
                      const DiagnosticSink& out, Judged written = Judged::All);

// The same for a conversion that says things of its pages itself (the legacy engine): the body
// also gets where to send them, and they reach `in_turn_out` in page order with the session's
// diagnostics, which go to `out` (without a session, straight to `in_turn_out`).
void run_with_session(bool judge, const RunHooks* hooks,
                      const std::function<void(image::PageSink&, const EventSink&)>& body,
                      const DiagnosticSink& out, const EventSink& in_turn_out, Judged written);

// Which verdicts on links the run keeps of a conversion that has ended.
using KeptVerdicts = std::function<lint::links::VerdictsKept()>;

// The same for a list document with ExternalDocuments specifications: the session gets them and
// gives back what it captured of the links they match (nothing when `judge` is false). Once the
// body has ended, `kept` tells the session which verdicts on links the run keeps, and `meanwhile`
// runs while the session finishes (with a session only): what the session sends in that time is
// passed to `out` after it. `past_cap`: the codes the run shows no more of (its emitter's), whose
// verdicts the session makes without what only a reader sees (unless `hooks` say not to).
lint::externals::CapturedLinks run_with_session(bool judge, const RunHooks* hooks,
                                                const lint::emit::PastCap* past_cap,
                                                std::vector<lint::externals::ExternalDocument> specifications,
                                                const std::function<void(image::PageSink&)>& body,
                                                const DiagnosticSink& out, const KeptVerdicts& kept = {},
                                                const std::function<void()>& meanwhile = {});

}  // namespace session
}  // namespace folvane::cli
