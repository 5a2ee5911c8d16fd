// What another document exports, as the checks of links between the documents of a list need
// it: its exported page names in ASCII lower case, each with its anchor names; and the book in
// which the check run records the documents it converts in memory.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "format/bytes.hpp"

namespace folvane_format::read::names {

struct Unreadable {
    std::string message;
    bool operator==(const Unreadable&) const = default;
};
struct NoExportRecord {
    bool operator==(const NoExportRecord&) const = default;
};
// Lower-cased page name to its anchor names as stored (byte strings).
using ExportMap = std::unordered_map<std::string, std::unordered_set<std::string>>;
using ExportedNames = std::variant<Unreadable, NoExportRecord, ExportMap>;

ExportedNames lowercase_set(ByteView bytes);

// Output paths compared as paths: `\` and `/` both separate, repeated separators and `.`
// components other than a leading one do not count, components compare byte for byte.
std::string path_key(std::string_view path);

class ExportBook {
  public:
    void record(std::string_view path, ExportedNames names);
    // The answer recorded under a path equal to `path`, if any.
    const ExportedNames* find(std::string_view path) const;
    // The recorded paths, each in the order in which it was last recorded.
    const std::vector<std::string>& order() const { return m_order; }

  private:
    struct Entry {
        std::string path;  // as first recorded
        ExportedNames names;
    };
    std::unordered_map<std::string, Entry> m_entries;  // by path_key
    std::vector<std::string> m_order;
};

void book_exports(ExportBook& book, std::string_view path, ByteView bytes);

}  // namespace folvane_format::read::names
