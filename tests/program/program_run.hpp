// A run of the program through its own entry, and the files a test writes and reads back.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.hpp"
#include "cli/program_outcome.hpp"
#include "program/main.hpp"

namespace folvane::test {

inline Outcome run_main(const std::vector<std::string>& args, const cli::RunHooks& hooks = {}) {
    base::CapturedConsole console;
    const int status = program::main(args, console, hooks);
    return {status, console.out, console.err};
}

// A run with the current folder set to `folder` when one is given, as a user starts it from there.
inline Outcome run_main_in(const std::string& folder, const std::vector<std::string>& args) {
    if (folder.empty()) return run_main(args);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    Outcome o = run_main(args);
    std::filesystem::current_path(before);
    return o;
}

// The lines of a text, split at each line feed: a text that ends with one ends with an empty line.
inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t nl = text.find('\n', start);
        lines.push_back(
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return lines;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The command init printed, as the shell reads it, without the program's name.
inline std::vector<std::string> printed_command(const std::string& report) {
    const size_t at = report.find("\n  folvane-builder ");
    if (at == std::string::npos) return {};
    const size_t from = at + 3;
    return shell_words(report.substr(from, report.find('\n', from) - from));
}

// The command init printed, run as the user pastes it with --force; nothing when init printed none.
inline std::optional<Outcome> run_printed_command(const std::string& report) {
    const std::vector<std::string> command = printed_command(report);
    if (command.size() != 3) return std::nullopt;
    return run_main({command[0], command[1], command[2], "--force"});
}

// Of each document a run wrote ("Wrote ... (N pages, ..."), its pages, in the order written.
inline std::vector<int> written_pages(const std::string& out) {
    const std::regex wrote(R"(\nWrote [^\n]*\((\d+) pages?, )");
    std::vector<int> pages;
    const std::string text = "\n" + out;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), wrote); m != std::sregex_iterator(); ++m)
        pages.push_back(std::stoi((*m)[1].str()));
    return pages;
}

// The text with each occurrence of `folder` (a test's folder, under TMPDIR) written "<dir>": what a
// test asserts absent from a text that names its files must not be found in the folder's own path.
inline std::string folder_shown_as_dir(std::string text, std::string_view folder) {
    if (folder.empty()) return text;
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 5))
        text.replace(at, folder.size(), "<dir>");
    return text;
}

// The text of a written document, as `info` prints it (its first 400 characters).
inline std::string document_text(const std::filesystem::path& pdb) {
    const Outcome info = run_main({"info", pdb.string()});
    const size_t body = info.out.find("\n---\n");
    return body == std::string::npos ? std::string() : info.out.substr(body + 5);
}

}  // namespace folvane::test
