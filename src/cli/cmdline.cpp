#include "cli/cmdline.hpp"

#include "base/utf8.hpp"

namespace folvane::cli {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    // The program's name ends at the first blank outside quotes; a quote there only switches
    // quoting, and a backslash is an ordinary character.
    bool quoted = false;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (is_blank(c) && !quoted) {
            break;
        }
        ++i;
    }
    while (i < line.size() && is_blank(line[i])) ++i;

    std::string current;
    bool started = false;  // an argument is open (a quote counts, even when it gives no character)
    quoted = false;
    while (i < line.size()) {
        const char c = line[i];
        if (is_blank(c) && !quoted) {
            if (started) args.push_back(std::move(current));
            current.clear();
            started = false;
            while (i < line.size() && is_blank(line[i])) ++i;
            continue;
        }
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            started = true;
            if (i < line.size() && line[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
                // An even run leaves the quote to switch quoting below.
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            started = true;
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        started = true;
        ++i;
    }
    if (started || quoted) args.push_back(std::move(current));
    return args;
}

std::expected<std::string, diag::Message> args_utf8(std::string_view argument) {
    if (base::utf8::is_valid(argument)) return std::string(argument);
    diag::Message m = diag::Message::of("E0004", "command-line argument is not valid UTF-8");
    m.item("argument", std::string(argument));
    return std::unexpected(std::move(m.fix("rename the file or folder so that its name is valid UTF-8")));
}

}  // namespace folvane::cli
