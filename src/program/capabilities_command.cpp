/*
 * Turns the arguments after the command word into the text of one topic or of all of them. The
 * line is read in three passes: for a help option, for the format that early errors take, then
 * strictly, argument by argument. The chosen records are all built before any is written, so a
 * failure returns no partial text.
 */
#include "program/capabilities_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ascii.hpp"
#include "capabilities/output.hpp"
#include "cli/command_message.hpp"
#include "cli/help.hpp"
#include "cli/options.hpp"

namespace folvane::program {

namespace {

using capabilities::TopicId;
using cli::Keyword;
using cli::keyword_eq;

constexpr std::string_view kFormat = "--format";

// The position in TOPICS becomes the TopicId, so the table must keep the order of the enumerators.
// Case is ignored.
std::optional<TopicId> topic_named(std::string_view name) {
    for (size_t i = 0; i < capabilities::TOPICS.size(); ++i)
        if (base::ascii::iequal(capabilities::TOPICS[i].name, name)) return static_cast<TopicId>(i);
    return std::nullopt;
}

// The loop stops before the last entry, which has to be `all`, since that name is added after
// "or": three entries a, b and all give "a, b or all".
std::string topic_choices() {
    std::string out;
    for (size_t i = 0; i + 1 < capabilities::TOPICS.size(); ++i) {
        if (i) out.append(", ");
        out.append(capabilities::TOPICS[i].name);
    }
    return out + " or " + std::string(capabilities::topic_name(TopicId::all));
}

// A word of the command line that names nothing it takes.
diag::Message bad_value(std::string words) {
    return diag::Message::of("E0003", std::move(words));
}

}  // namespace

std::expected<std::string, CommandFailure> capabilities_command(std::span<const std::string> args) {
    // Help wins wherever it stands, even beside arguments that would be errors.
    if (std::ranges::any_of(args, [](const std::string& a) { return a == "-h" || a == "--help"; }))
        return capabilities::help_text();

    // The form of an error met before any --format value: the last one that matched anywhere.
    bool json = false;
    // A value is skipped with its option, as in the strict pass: in "--format --format json" the
    // second word is a bad value, so json stays false.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != kFormat) continue;
        if (const auto k = keyword_eq(args[i + 1])) json = *k == Keyword::Json;
        ++i;
    }

    std::optional<std::string_view> topic;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kFormat) {
            if (i + 1 == args.size())
                return std::unexpected(CommandFailure{cli::needs_a_value(kFormat), json});
            const std::string& value = args[++i];
            const auto k = keyword_eq(value);
            if (!k)
                return std::unexpected(CommandFailure{
                    bad_value(fmt::format("unknown format '{}' (use text or json)", value)), json});
            // From here on this value replaces the one found ahead, for errors as for the output.
            json = *k == Keyword::Json;
        } else if (arg.size() >= 2 && arg.front() == '-') {
            // A lone "-" is too short for this test and is taken as a topic.
            return std::unexpected(CommandFailure{
                bad_value(fmt::format("unknown option '{}'", arg)).with_help(capabilities::usage()), json});
        } else if (topic) {
            return std::unexpected(CommandFailure{cli::second_argument("capabilities", "topic", arg), json});
        } else {
            topic = arg;
        }
    }

    TopicId id = TopicId::index;
    if (topic) {
        const auto found = topic_named(*topic);
        if (!found)
            return std::unexpected(CommandFailure{
                bad_value(fmt::format("unknown topic '{}' (use {})", *topic, topic_choices())), json});
        id = *found;
    }

    std::vector<TopicId> ids;
    if (id == TopicId::all) {
        // Relies on `all` being numbered after every real topic.
        for (uint8_t n = 0; n < static_cast<uint8_t>(TopicId::all); ++n)
            ids.push_back(static_cast<TopicId>(n));
    } else {
        ids.push_back(id);
    }
    const capabilities::HelpTexts help{cli::kMainHelp, cli::kInitHelp, cli::kDirHelp};
    std::vector<capabilities::Topic> records;
    for (TopicId each : ids) {
        auto record = capabilities::build_topics(each, help);
        if (!record)
            return std::unexpected(
                CommandFailure{diag::Message::of("E0000", std::move(record.error())), json});
        records.push_back(std::move(*record));
    }

    std::string out;
    for (const capabilities::Topic& record : records) {
        if (json) {
            out += capabilities::write_json(record) + "\n";
        } else {
            // A blank line separates text records; JSON records follow one another without one.
            if (!out.empty()) out += "\n";
            out += capabilities::write_text(record) + "\n";
        }
    }
    return out;
}

}  // namespace folvane::program
