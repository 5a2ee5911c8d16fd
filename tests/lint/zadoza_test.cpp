/*
 * Checks the X notes, which tell where zAdozA treats a page otherwise than the markup says. The
 * helper notes wraps a body in a Transitional page and keeps only the X codes, and summary reduces
 * each note to its code and the item it concerns. One table covers which notes appear and in what
 * order; the second test reads the cause, severity and function of the first note.
 */
#include "lint/zadoza.hpp"

#include <gtest/gtest.h>

#include "lint/session.hpp"
#include "page_checks.hpp"

namespace folvane::lint::zadoza {
namespace {

using diag::Diagnostic;

std::vector<Diagnostic> notes(std::string_view body) {
    auto all = pagetest::judge_page(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><title>t</title>" +
        std::string(body));
    // The bodies are often incomplete HTML and may draw other diagnostics, which must not disturb
    // the expected lists.
    std::erase_if(all, [](const Diagnostic& d) { return !d.code.starts_with('X'); });
    return all;
}

// "code:field" per note, the field being the attribute or, without one, the element or entity.
std::string summary(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) {
        // The fields are tried in a fixed order, so a note that has an attribute is always shown
        // by it. X0104 has none of the three and appears as a bare code.
        const std::string* f = d.field("attribute");
        if (!f) f = d.field("element");
        if (!f) f = d.field("entity");
        out += (out.empty() ? "" : " ") + d.code + (f ? ":" + *f : std::string());
    }
    return out;
}

// Neighbouring rows mark the limits of a note. An empty http-equiv gives none while a missing one
// does; 'utf-8' is known and 'utf8' is not; an unclosed comment is noted only when a '>' follows.
// A reference written without its semicolon is still reported as &apos; with one.
TEST(ZadozaNotes, WhatTheReaderDoesOtherwise) {
    const struct {
        std::string_view body;
        std::string_view expected;
    } cases[] = {
        {"<form action=\"x.cgi\" method=\"post\"><p>x</form>", "X0101:form X0102:action X0102:method"},
        {"<p><textarea data-x=\"1\" cols=1 rows=1></textarea>", "X0101:textarea X0102:cols X0102:rows"},
        {"<p><TEXTAREA cols=1 rows=1></TEXTAREA>", "X0101:textarea X0102:cols X0102:rows"},
        {"<html><head></head><body><p>x</body></html>", ""},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", ""},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">", "X0103:content"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GB_1988-80\">", "X0103:content"},
        {"<meta http-equiv=\"\" content=\"text/html; charset=utf-8\">", ""},
        {"<meta http-equiv=\"Content-Type; x\" content=\"text/html; charset=utf-8\">", "X0103:content"},
        {"<meta content=\"text/html; charset=utf-8\">", "X0103:content"},
        {"<meta charset=\"utf-8\">", "X0103:charset"},
        {"<meta http-equiv=\"Content-Type\" content=\"charset=utf-8\">", "X0103:content"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", ""},
        {"<meta charset=\"utf-8\" content=\"text/html\">", "X0103:charset"},
        {"<p>it&apos;s &apos x &#39;", "X0105:&apos; X0105:&apos;"},
        {"<p>a<!-- b > c", "X0104"},
        {"<p>a<!-- b -- c", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(summary(notes(c.body)), c.expected);
    }
}

TEST(ZadozaNotes, CausesNameTheCase) {
    const auto cause = [](std::string_view body) {
        const auto list = notes(body);
        return list.empty() ? std::string("<none>") : list.front().cause.value_or("");
    };
    EXPECT_EQ(cause("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf8\">"),
              "zAdozA knows no charset of that name");
    EXPECT_EQ(cause("<meta http-equiv=\"Content-Type; x\" content=\"text/html; charset=utf-8\">"),
              "http-equiv is not Content-Type: the meta is not read");
    // X0103:content stands for several causes, which the table above cannot tell apart; these
    // checks do.
    EXPECT_EQ(cause("<meta content=\"text/html; charset=utf-8\">"),
              "a content is read only by a <meta> that also has http-equiv=\"Content-Type\"");
    EXPECT_EQ(cause("<meta http-equiv=\"Content-Type\" content=\"charset=utf-8\">"),
              "FUN_10039300 skips what precedes the first ';': write text/html; charset=\u2026");
    EXPECT_EQ(cause("<form action=x><p>y</form>"),
              "a form is only its content: action, method, enctype, accept-charset and target are lost");
    // The notes are taken again in full because the lambda hands back only the cause. The first
    // one concerns the form element, before that of its action attribute.
    const auto form = notes("<form action=x><p>y</form>");
    EXPECT_EQ(form.front().severity, diag::Severity::Note);
    EXPECT_EQ(*form.front().field("function"), "FUN_10077110");
}

}  // namespace
}  // namespace folvane::lint::zadoza
