// Reading a historic message ("error: input file not found" and its item lines) back into a coded
// diagnostic, for the JSON form of the run's failures and warnings.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "base/console.hpp"
#include "cli/engine.hpp"
#include "conv/document/convert.hpp"
#include "diag/diagnostic.hpp"
#include "legacy/document.hpp"
#include "lint/emit.hpp"
#include "sdoc/legacy_tables.hpp"

namespace folvane::cli {

// How one rule looks at a message.
enum class MessageMatch : uint8_t {
    StartsWith,         // the message starts with `first`
    StartsAndContains,  // starts with `first` and contains `second`
    StartsAndEnds,      // starts with `first` and ends with `second`
    OptionNeeds,        // its first word is an option ("--x", no ":"), and "needs " follows it
    CountThen,          // a whole number, then `first`
};

struct CodeRule {
    std::string_view code;
    MessageMatch match;
    std::string_view first;
    std::string_view second;
};

// The rules in the order they are tried; the first that holds gives the code, and a message that
// none takes is E0000. Each message family of the program has its row; a new family needs a row.
inline constexpr std::array<CodeRule, 52> kCodeRules = {{
    {"E0001", MessageMatch::StartsWith, "input file not found", {}},
    {"E0002", MessageMatch::StartsWith, "no input file given", {}},
    {"E0003", MessageMatch::StartsWith, "unknown option '", {}},
    {"E0003", MessageMatch::StartsWith, "unknown topic '", {}},
    {"E0003", MessageMatch::StartsWith, "capabilities takes one topic (", {}},
    {"E0003", MessageMatch::StartsWith, "unknown format '", {}},
    {"E0003", MessageMatch::StartsWith, "unknown charset '", {}},
    {"E0003", MessageMatch::StartsWith, "unknown engine '", {}},
    {"E0003", MessageMatch::StartsWith, "unknown diagnostics format '", {}},
    {"E0003", MessageMatch::StartsWith, "unknown report format '", {}},
    {"E0003", MessageMatch::StartsWith, "bad pattern '", {}},
    {"E0003", MessageMatch::OptionNeeds, {}, {}},
    {"E0004", MessageMatch::StartsWith, "command-line argument is not valid UTF-8", {}},
    {"E0005", MessageMatch::StartsWith, "output file already exists", {}},
    {"E0006", MessageMatch::StartsWith, "cannot write ", {}},
    {"E0006", MessageMatch::StartsWith, "cannot create ", {}},
    {"E0007", MessageMatch::StartsWith, "cannot read page (", {}},
    {"E0008", MessageMatch::StartsWith, "no page to convert", {}},
    {"E0009", MessageMatch::StartsWith, "cannot read the list (", {}},
    {"E0010", MessageMatch::StartsWith, "the list cannot be read as an zAdozA list", {}},
    {"E0011", MessageMatch::StartsWith, "no output folder given", {}},
    {"E0012", MessageMatch::StartsAndContains, "document '", " would replace the file of document '"},
    {"E0013", MessageMatch::StartsWith, "the title of document '", {}},
    {"E0014", MessageMatch::StartsWith, "source file of document '", {}},
    {"E0015", MessageMatch::StartsWith, "source file of the list not found", {}},
    {"E0016", MessageMatch::StartsWith, "the document needs ", {}},
    {"E0016", MessageMatch::StartsWith, "the document is too large", {}},
    {"E0017", MessageMatch::StartsWith, "the document's data ends past", {}},
    {"E0018", MessageMatch::StartsWith, "--engine css writes dIzev documents only", {}},
    {"E0018", MessageMatch::StartsWith, "--engine css: --", {}},
    {"E0019", MessageMatch::StartsAndContains, "the document has ", " table instances, more than the "},
    {"E0021", MessageMatch::StartsWith, "page left out of the list: ", {}},
    {"E0035", MessageMatch::StartsWith, "standard output cannot be written", {}},
    {"P0002", MessageMatch::StartsWith, "--engine css: the DLL code ", {}},
    {"P0002", MessageMatch::StartsWith, "the css engine stopped with the DLL code ", {}},
    {"P0002", MessageMatch::StartsAndContains, "the conversion of the ", " stopped with the DLL code "},
    {"P0006", MessageMatch::StartsWith, kTextPageMessage, {}},
    {"P0001",
     MessageMatch::StartsWith,
     "the css engine does not port this document, and the legacy engine finds no text",
     {}},
    {"P0001", MessageMatch::StartsWith, "--engine css: ", {}},
    {"P0001", MessageMatch::StartsAndEnds, "the ", " cannot be converted"},
    {"P0003", MessageMatch::StartsWith, "legacy engine chosen: the css engine does not port", {}},
    {"P0004", MessageMatch::StartsAndEnds, "legacy engine chosen: ", " is not ported to the css engine"},
    {"P0005", MessageMatch::StartsWith, "Unsupported content type", {}},
    {"P0010", MessageMatch::StartsWith, legacy::kLostCharactersHead, {}},
    {"P0020", MessageMatch::StartsWith, legacy::kNoText, {}},
    {"P0021", MessageMatch::StartsWith, sdoc::kLegacyChosenPrefix, {}},
    {"P0021", MessageMatch::StartsWith, sdoc::kLegacyPrefix, {}},
    {"P0013", MessageMatch::StartsWith, conv::out::kInUtf8Head, {}},
    {"P0014", MessageMatch::StartsWith, legacy::kForcedCharsetHead, {}},
    {"L0001", MessageMatch::StartsWith, "broken link in ", {}},
    {"E0022", MessageMatch::CountThen, " folder", {}},
    // Its message starts with the file's path: last, so that another family's message that holds
    // ": skipped, " (E0015's, a name's) keeps its code.
    {"E0020", MessageMatch::StartsAndContains, {}, ": skipped, "},
}};

// The code that a message stands for ("E0000" when no rule takes it).
std::string_view code_of_message(std::string_view message);

// The message of a failure that still travels as a text: its code the one its head carries
// ("error[E0006]: ", diag::historic_text), else the one its words stand for; its items the lines
// of two blanks, a label and ": "; its help what follows an empty line. Never fails: a text without
// a severity word is E0000 with the whole text as its words.
diag::Message message_of_text(std::string_view text);

// The message of a run's failure that still travels as a text: message_of_text of the text with the
// "error: " head, added when it is missing.
diag::Message as_message(std::string_view text);

// A step's result with its failure text made a message (as_message).
std::expected<void, diag::Message> failure_as_message(std::expected<void, std::string> result);

// A message of a command's own, as main writes a failure: its text block on standard error, or its
// JSON line on standard output when the emitter writes JSON.
void write_message(base::Console& console, lint::Emitter& emitter, const diag::Message& message);

// E0002, with the command's help after it.
diag::Message no_input_given();

// The coded diagnostic of such a text (message_of_text).
diag::Diagnostic error_diagnostic(std::string_view text);

// The text with the "error: " head the historic form starts with, added when it has none (neither
// "error: " nor a coded "error[E0006]: ").
std::string with_error_head(std::string_view text);

// A historic message as the text form writes it: in its words, its head carrying the code its
// message has (diag::text_block), each line (with the lines a name's line breaks made of it) cut as
// the diagnostics cut their texts (a message may quote a whole title or path) and its names shown
// safely.
std::string message_block(std::string_view text);

// A run's failure as its line on standard error: the message_block of the text with the "error: "
// head, and a line break.
std::string error_line(std::string_view text);

}  // namespace folvane::cli
