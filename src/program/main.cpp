#include "program/main.hpp"

#include <fmt/format.h>

#include <new>
#include <optional>
#include <vector>

#include "base/errors.hpp"
#include "base/output.hpp"
#include "base/paths.hpp"
#include "base/run_state.hpp"
#include "cli/cmdline.hpp"
#include "cli/command_message.hpp"
#include "cli/help.hpp"
#include "cli/options.hpp"
#include "cli/output_file.hpp"
#include "cli/paths.hpp"
#include "cli/run.hpp"
#include "cli/run_context.hpp"
#include "cli/run_date.hpp"
#include "diag/messages.hpp"
#include "diag/text.hpp"
#include "dir/command.hpp"
#include "init/command.hpp"
#include "lint/emit.hpp"
#include "lint/render.hpp"
#include "program/capabilities_command.hpp"

namespace folvane::program {
namespace {

using namespace cli;

constexpr int kUnrecovered = 101;

// A command's own error, written as main writes every fatal error: a text block on standard error,
// or the coded JSON line on standard output.
void write_failure(base::Console& console, const diag::Message& message, bool json) {
    lint::Emitter emitter(lint::emit::Flags{.json = json, .grouping = true, .report = false});
    write_message(console, emitter, message);
}

// The E0035 failure: standard output refused a write, and the files the command had written.
diag::Message output_lost(int os_code, const std::vector<base::output::WrittenFile>& files,
                          size_t taken_back) {
    return diag::standard_output_lost(
        base::paths::FileError{base::paths::FileError::Kind::Os, os_code}.text(), left_files(files),
        taken_back);
}

// A failure that stopped the command where nothing could take it as a value: its words may quote a
// name, so they are shown as every message's are.
std::string unrecovered(std::string words) {
    return diag::text_block(diag::Message::of("E0000", std::move(words))) + "\n";
}

// An argument that is not valid UTF-8: no command runs.
int refuse_argument(std::span<const std::string> raw, const diag::Message& failure, base::Console& console) {
    std::vector<std::string> as_text;
    for (const std::string& arg : raw) as_text.push_back(args_utf8(arg).value_or(std::string()));
    write_failure(console, failure, diagnostics_json(as_text));
    return 1;
}

int capabilities(std::span<const std::string> args, base::Console& console) {
    auto out = capabilities_command(args);
    if (!out) {
        write_failure(console, out.error().message, out.error().json);
        return 1;
    }
    base::write_out_or_stop(console, *out);
    return 0;
}

enum class Conversion { convert, check };

// The options read before the line is parsed (the form of a parse error, the grouping, the report)
// are looked for over the whole line, a command word included.
int conversion(std::span<const std::string> command_line, Conversion kind, base::Console& console,
               const RunHooks& hooks, base::output::Journal& journal) {
    const bool json_asked = diagnostics_json(command_line);
    const bool grouping = !grouping_off(command_line);
    const bool report = report_json(command_line);

    const bool check = kind == Conversion::check;
    const std::span<const std::string> rest = check ? command_line.subspan(1) : command_line;

    std::optional<diag::Message> failure;
    auto parsed = parse_args(rest);
    if (parsed && parsed->shown != Shown::Nothing) {
        base::write_out_or_stop(console,
                                fmt::format("{}\n", parsed->shown == Shown::Help ? kMainHelp : kVersion));
        return 0;
    }
    lint::Emitter emitter(lint::emit::Flags{.json = parsed ? parsed->options.diagnostics_json : json_asked,
                                            .grouping = grouping,
                                            .report = report});
    if (parsed) {
        parsed->options.run_date = run_date_from_environment();
        const RunContext context{&journal, &hooks};
        auto result = check ? run_check(std::move(parsed->options), context, emitter, console)
                            : run(std::move(parsed->options), context, emitter, console);
        if (!result) failure = std::move(result.error());
    } else {
        failure = std::move(parsed.error());
    }

    if (emitter.json()) {
        std::optional<std::string> held;
        if (failure) held = lint::emit::emit(emitter, diag::diagnostic_of(*failure));
        std::string out;
        if (held) out += *held + "\n";
        for (const std::string& line : lint::render::render(emitter)) out += line + "\n";
        base::write_out_or_stop(console, out);
    } else {
        std::string err;
        for (const std::string& line : lint::render::render(emitter)) err += line + "\n";
        base::write_err_or_stop(console, err);
        if (failure) base::write_err_or_stop(console, diag::text_block(*failure) + "\n");
    }

    if (check) {
        if (failure || emitter.run_errors() > 0) return 2;
        return emitter.run_warnings() > 0 ? 1 : 0;
    }
    return failure ? 1 : 0;
}

int check(std::span<const std::string> line, base::Console& console, const RunHooks& hooks,
          base::output::Journal& journal) {
    return conversion(line, Conversion::check, console, hooks, journal);
}

// A command that reads only the arguments after its word, runs no step a hook replaces and writes no
// file.
template <int (*command)(std::span<const std::string> args, base::Console& console)>
int after_word(std::span<const std::string> line, base::Console& console, const RunHooks&,
               base::output::Journal&) {
    return command(line.subspan(1), console);
}

// A command that reads only the arguments after its word and runs no step a hook replaces, but
// notes what it writes in the run's journal.
template <int (*command)(std::span<const std::string> args, base::Console& console,
                         base::output::Journal& journal)>
int writing_after_word(std::span<const std::string> line, base::Console& console, const RunHooks&,
                       base::output::Journal& journal) {
    return command(line.subspan(1), console, journal);
}

// The commands chosen by their first word, each given the whole line as UTF-8, that word first, and
// the journal of the run, which notes what it writes; any other first word is the conversion's.
struct Command {
    std::string_view word;
    int (*run)(std::span<const std::string> line, base::Console& console, const RunHooks& hooks,
               base::output::Journal& journal);
};
constexpr Command kCommands[] = {
    {"capabilities", after_word<capabilities>},
    {"check", check},
    {"dir", writing_after_word<dir::command>},
    {"init", writing_after_word<init::command>},
};

int dispatch(std::span<const std::string> raw, base::Console& console, const RunHooks& hooks,
             base::output::Journal& journal) {
    std::vector<std::string> args;
    args.reserve(raw.size());
    for (const std::string& arg : raw) {
        auto text = args_utf8(arg);
        if (!text) return refuse_argument(raw, text.error(), console);
        args.push_back(std::move(*text));
    }
    if (args.empty()) {
        base::write_out_or_stop(console, fmt::format("{}\n", kMainHelp));
        return 0;
    }
    const std::string& word = args.front();
    for (const Command& command : kCommands)
        if (word == command.word) return command.run(args, console, hooks, journal);
    return conversion(args, Conversion::convert, console, hooks, journal);
}

// The command's run, and what escapes it as an exception turned into its failure; what the command
// made is left as the run's journal says (`leave`), before the files that stay are named.
int run_command(std::span<const std::string> args, base::Console& console, const RunHooks& hooks,
                base::output::Journal& journal) {
    try {
        return dispatch(args, console, hooks, journal);
    } catch (const base::StandardStreamLost& lost) {
        // What went to standard output ("Wrote", the report lines, the JSON lines) is lost with it:
        // standard error says why the command failed and which files it left, whole. With standard
        // error gone too, nothing is left to say it on.
        const std::vector<base::output::WrittenFile> left = journal.leave(base::output::Ending::failed);
        if (lost.stream == base::StandardStreamLost::Stream::Output)
            (void)console.write_err(diag::text_block(output_lost(lost.os_code, left, journal.taken_back())) +
                                    "\n");
        return kUnrecovered;
    } catch (const base::InternalDefect& defect) {
        (void)console.write_err(unrecovered(fmt::format("internal defect: {}", defect.what())));
        return kUnrecovered;
    } catch (const std::bad_alloc&) {
        (void)console.write_err("error: out of memory\n");  // nothing more is allocated to say it
        return kUnrecovered;
    } catch (const std::exception& failure) {
        // A failure of a library or a worker thread that no part of the run turned into a value.
        (void)console.write_err(unrecovered(failure.what()));
        return kUnrecovered;
    }
}

}  // namespace

int main(std::span<const std::string> args, base::Console& console, const RunHooks& hooks) {
    // What the run read and the folders it listed, for its threads too (`base::RunState`); what it
    // wrote, for each step that writes and for the way out.
    const base::RunState run;
    base::output::Journal journal;
    const int status = run_command(args, console, hooks, journal);
    (void)journal.leave(status == 0 ? base::output::Ending::done : base::output::Ending::failed);
    return status;
}

}  // namespace folvane::program
