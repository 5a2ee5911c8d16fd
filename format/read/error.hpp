// The one error of the reading side. Every fault of a file read back is one of these values,
// never a message printed or an exception thrown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace folvane_format::read {

class Error {
  public:
    enum class Kind : uint8_t { Truncated, Damaged, NotDizev, Unsupported, PageTooLarge };

    // The largest page of text that the page reader takes: 64 MiB.
    static constexpr uint32_t kPageLimit = 64u << 20;

    static constexpr Error truncated(std::string_view what) { return Error(Kind::Truncated, what); }
    static constexpr Error damaged(std::string_view what) { return Error(Kind::Damaged, what); }
    static constexpr Error unsupported(std::string_view what) { return Error(Kind::Unsupported, what); }
    static Error not_dizev(std::array<uint8_t, 8> type_creator) {
        Error e(Kind::NotDizev, {});
        e.m_type_creator = type_creator;
        return e;
    }
    static constexpr Error page_too_large(uint32_t bytes, uint32_t limit = kPageLimit) {
        Error e(Kind::PageTooLarge, {});
        e.m_bytes = bytes;
        e.m_limit = limit;
        return e;
    }

    Kind kind() const { return m_kind; }
    // The fixed text of a Truncated, Damaged or Unsupported error.
    std::string_view what() const { return m_what; }
    const std::array<uint8_t, 8>& type_creator() const { return m_type_creator; }

    // "truncated file: ...", "damaged file: ...", and so on: the text the user sees.
    std::string text() const;

    bool operator==(const Error& other) const {
        return m_kind == other.m_kind && m_what == other.m_what && m_type_creator == other.m_type_creator &&
               m_bytes == other.m_bytes && m_limit == other.m_limit;
    }

  private:
    constexpr Error(Kind kind, std::string_view what) : m_kind(kind), m_what(what) {}

    Kind m_kind;
    std::string_view m_what;  // always a string literal
    std::array<uint8_t, 8> m_type_creator{};
    uint32_t m_bytes = 0;
    uint32_t m_limit = 0;
};

}  // namespace folvane_format::read
