// Every command run on names of every awkward shape: what it says of them, in the text form and in
// JSON lines, has each line coded and each item its own, and the text form holds no character a
// terminal would act on.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help.hpp"
#include "program/program_run.hpp"

namespace folvane::program {
namespace names_scan {

using test::Folder;
using test::lines_of;
using test::run_main;

// The first character of the text that a terminal acts on or that reorders its line: a C0 control
// but the line feed, DEL, a C1 control, U+202E, U+2028 or U+2029. Empty when there is none.
std::string raw_control(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return std::string(1, text[i]);
        const std::string_view rest = text.substr(i);
        if (b == 0xC2 && rest.size() > 1 && static_cast<unsigned char>(rest[1]) >= 0x80 &&
            static_cast<unsigned char>(rest[1]) <= 0x9F)
            return std::string(rest.substr(0, 2));
        for (const std::string_view c : {"\u202E", "\u2028", "\u2029"})
            if (rest.starts_with(c)) return std::string(c);
    }
    return {};
}

// A line that a message starts with no code ("error: ", the form of E0000).
bool uncoded(std::string_view line) {
    for (const std::string_view head : {"error: ", "warning: ", "note: "})
        if (line.starts_with(head) || line.find(": " + std::string(head)) != std::string_view::npos)
            return true;
    return false;
}

struct Shape {
    std::string name;
    std::string bytes;
    bool utf8 = true;  // the console's showing of invalid UTF-8 is judged elsewhere
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    for (int c = 1; c < 0x20; ++c) {
        if (c == '/') continue;
        out.push_back({"C0 " + std::to_string(c), std::string(1, static_cast<char>(c))});
    }
    out.push_back({"DEL", "\x7F"});
    out.push_back({"C1 U+0085", "\u0085"});
    out.push_back({"C1 U+009B", "\u009B"});
    out.push_back({"U+202E", "\u202E"});
    out.push_back({"U+2028", "\u2028"});
    out.push_back({"invalid UTF-8", "\xFF", false});
    out.push_back({"a forged fix", "\n  fix: forged"});
    return out;
}

// The options a help text lists with a value ("-o, --output <file.pdb>", "--report json"), each
// spelling.
std::vector<std::string> valued_options(std::string_view help) {
    static const std::regex row(R"(^ +(?:(-[a-zA-Z]), )?(--[a-z-]+) (?:<[^>]*>|[a-z]+)(?:  |$))");
    std::vector<std::string> out;
    for (const std::string_view line : lines_of(help)) {
        std::match_results<std::string_view::const_iterator> m;
        if (!std::regex_search(line.begin(), line.end(), m, row)) continue;
        if (m[1].matched) out.push_back(m[1].str());
        out.push_back(m[2].str());
    }
    return out;
}

// Every command given each of its options without the value it takes, last on the line.
std::vector<std::vector<std::string>> valueless_runs(const std::string& page, const std::string& index,
                                                     const std::string& site) {
    std::vector<std::vector<std::string>> out{{"info"}, {"capabilities", "--format"}};
    for (const std::string& option : valued_options(cli::kMainHelp)) {
        out.push_back({page, option});
        out.push_back({"check", page, option});
        out.push_back({"crawl", index, option});
    }
    for (const std::string& option : valued_options(cli::kInitHelp)) out.push_back({"init", index, option});
    for (const std::string& option : valued_options(cli::kDirHelp)) out.push_back({"dir", site, option});
    return out;
}

// The runs of every command on a site whose folder, pages, links and outputs hold the shape.
std::vector<std::vector<std::string>> runs(const Folder& f, const std::string& s) {
    const std::string site = "site" + s;
    const std::string index =
        f.write(site + "/index.htm", "<title>T" + s + "</title><p><a href=\"p" + s +
                                         ".htm\">p</a> <a href=\"gone" + s + ".htm\">g</a>\n");
    const std::string page = f.write(site + "/p" + s + ".htm", "<title>P" + s + "</title><p>text\n");
    f.write(site + "/notes" + s + ".txt", "text\n");
    const std::string blocker = f.write("blocker" + s, "a file where a folder would be made\n");
    return {
        {page, "-o", f.path("css" + s + ".pdb")},
        {index, "--engine", "legacy", "--follow", "-o", f.path("legacy" + s + ".pdb")},
        {page, "-t", "T" + s, "-o", f.path("titled.pdb")},
        {"check", index, "--follow"},
        {"crawl", index, "--follow", "-o", f.path("crawl" + s + ".ixl")},
        {f.path("crawl" + s + ".ixl"), "-o", f.path("list" + s + "/")},
        {"init", index, "-o", f.path("init" + s + ".ixl")},
        {"init", index, "--name", "n" + s, "-o", f.path("named.ixl")},
        {"dir", f.path(site), "-o", f.path("dir" + s + ".pdb")},
        {"info", f.path("css" + s + ".pdb")},
        {"info", f.path("none" + s + ".pdb")},
        {page, "--exclude", "RE::(" + s, "-o", f.path("pattern.pdb")},
        {page, "-o", "/proc/nope" + s + "/out.pdb"},
        {page, "--format", "f" + s, "-o", f.path("format.pdb")},
        {"capabilities", "t" + s},
        {"--screenshot", blocker + "/shot.png"},
    };
}

// The outputs every command refuses: one that exists (without --force), the input itself (even
// with --force), one inside the folder dir reads; and a document given to convert.
std::vector<std::vector<std::string>> refused_outputs(const Folder& f, const std::string& s) {
    const std::string site = f.path("site" + s);
    const std::string index = site + "/index.htm";
    const std::string page = site + "/p" + s + ".htm";
    const std::string taken = f.write("taken" + s + ".pdb", "a file in the way\n");
    return {
        {page, "-o", taken},
        {page, "-o", page, "--force"},
        {"crawl", index, "-o", taken},
        {"crawl", index, "-o", index, "--force"},
        {"init", index, "-o", taken},
        {"dir", site, "-o", taken},
        {"dir", site, "-o", site + "/in" + s + ".pdb"},
        {f.path("css" + s + ".pdb")},
        {"--screenshot", taken},
    };
}

// One run in one form: each line it says is coded, forges no item and, for a name of valid UTF-8,
// holds no character a terminal acts on.
void judge(std::vector<std::string> args, bool json, bool utf8) {
    // Before an option left without its value, which would take it as one.
    if (json)
        args.insert(args.size() > 1 && args.back().starts_with("-") ? args.end() - 1 : args.end(),
                    {"--diagnostics", "json"});
    const test::Outcome o = run_main(args);
    const std::string said = args.front().starts_with("/") ? "convert" : args.front();
    SCOPED_TRACE(said + " " + args.back() + (json ? " json" : " text"));
    EXPECT_LT(o.status, 3) << o.err;
    // The shell command that init's report ends with (on standard error under JSON) quotes its paths
    // for the shell to read: it is judged elsewhere.
    const auto shown = [](std::string_view text) { return text.substr(0, text.find("Convert it with:")); };
    // info's description of a document goes to standard output in either form.
    const bool info = args.front() == "info";
    for (const std::string_view line : lines_of(shown(o.err))) {
        EXPECT_FALSE(uncoded(line)) << o.err;
        EXPECT_FALSE(line.starts_with("  fix: forged")) << o.err;
        if (utf8) {
            EXPECT_EQ(raw_control(line), "") << o.err;
        }
    }
    for (const std::string_view line : lines_of(shown(o.out))) {
        EXPECT_FALSE(uncoded(line)) << o.out;
        EXPECT_FALSE(line.starts_with("  fix: forged")) << o.out;
        if (!json && utf8) {
            EXPECT_EQ(raw_control(line), "") << o.out;
        }
        if (!json || info || line.empty()) continue;
        EXPECT_TRUE(line.starts_with("{")) << o.out;
        EXPECT_EQ(line.find(R"("code":"E0000")"), std::string_view::npos) << line;
        EXPECT_EQ(line.find(R"("fix":"forged)"), std::string_view::npos) << line;
    }
}

TEST(NamesScan, EveryCommandCodesEachLineAndForgesNoItem) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        for (const bool json : {false, true}) {
            Folder f(json ? "scan-json" : "scan-text");
            for (const std::vector<std::string>& args : runs(f, shape.bytes)) judge(args, json, shape.utf8);
            for (const std::vector<std::string>& args : refused_outputs(f, shape.bytes))
                judge(args, json, shape.utf8);
        }
    }
}

// Every option of every command given last, without its value: the failure says so with its code,
// whatever the option's spelling. Its words quote no name, so two shapes stand for all.
TEST(NamesScan, EveryOptionWithoutItsValueIsCoded) {
    for (const Shape& shape : shapes()) {
        if (shape.name != "C0 27" && shape.name != "a forged fix") continue;
        SCOPED_TRACE(shape.name);
        for (const bool json : {false, true}) {
            Folder f(json ? "scan-valueless-json" : "scan-valueless-text");
            (void)runs(f, shape.bytes);
            const std::string site = f.path("site" + shape.bytes);
            const auto valueless =
                valueless_runs(site + "/p" + shape.bytes + ".htm", site + "/index.htm", site);
            EXPECT_GT(valueless.size(), 40u);
            for (const std::vector<std::string>& args : valueless) judge(args, json, shape.utf8);
        }
    }
}

// A value the command line refuses is the message's own item of text: JSON holds it raw, as given.
TEST(NamesScan, ARefusedValueIsHeldRawInJson) {
    Folder f("scan-raw");
    const std::string page = f.write("p.htm", "<p>text\n");
    const test::Outcome o = run_main({page, "--format", "f\n  fix: forged", "--diagnostics", "json"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(R"("code":"E0003")"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(R"x("message":"unknown format 'f\n  fix: forged' (use dizev or doc)")x"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(R"("fix":null)"), std::string::npos) << o.out;
}

}  // namespace names_scan
}  // namespace folvane::program
