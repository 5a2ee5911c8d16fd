// The six texts of a document of init's list, each from the command line, a question on the
// keyboard (only when standard input is a console) or its default, named in a note.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.hpp"

namespace folvane::init {

struct InitValues {
    std::string name;
    std::string title;
    std::string author;
    std::string version;
    std::string year;
    std::string copyright;
    bool operator==(const InitValues&) const = default;
};

// Asks one value on the keyboard: (label, default) -> the answer, or the default.
using Asker = std::function<std::string(std::string_view label, std::string_view default_value)>;

// The asker of the process's console: the question on standard error, one line read from
// `keyboard` (standard input); nothing read, a line that is not UTF-8 or a blank one keep the
// default.
Asker console_asker(std::FILE* keyboard = stdin);
// Whether standard input is a console.
bool stdin_is_console();

// Why a text cannot be the document's name, which names the .pdb the list's command writes
// ("cannot name the document's file: it contains '/'"); nothing when it can.
std::optional<std::string> name_reason(std::string_view name);

// `why`: why the default is not the obvious one, an item of the note that names it.
std::string ask(const Asker* asker, const std::optional<std::string>& given, std::string_view option,
                std::string_view label, std::string_view default_value, std::vector<diag::Message>& notes,
                const std::optional<std::string>& why = std::nullopt);

// The document's name when none is given: the name of the site's folder, checked as --name is, or
// "document" where the folder's name cannot name a file, and why.
struct DefaultName {
    std::string name;
    std::optional<std::string> reason;
};
DefaultName default_name(std::string_view folder_name);

struct GivenValues {
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> version;
    std::optional<std::string> year;
    std::optional<std::string> copyright;
};

InitValues settle_values(const Asker* asker, const GivenValues& given, const DefaultName& default_name,
                         const std::optional<std::string>& start_title, uint16_t current_year,
                         std::vector<diag::Message>& notes);

// The text of a page's first <title>, references decoded and white space runs made one blank.
std::optional<std::string> page_title(std::string_view text);

// 1 to 4 ASCII digits once trimmed.
bool is_year(std::string_view text);

}  // namespace folvane::init
