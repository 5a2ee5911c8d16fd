// UTF-8 reading and writing for diagnostics: texts reach the record from pages, lists and paths
// that may hold any bytes, and every written form must stay valid UTF-8. The helpers are base's.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace folvane::diag::utf8 {

using base::utf8::append;
using base::utf8::decode;
using base::utf8::Decoded;
using base::utf8::is_valid;

// Characters and bytes appended to a string through a small buffer: the checks read a page's text a
// unit at a time, and most of its units are ASCII, which only the buffer sees. The string holds them
// once `flush` is called: no destructor appends, since a destructor that cannot allocate when memory
// runs out ends the process instead of failing the page's checks.
class Appender {
  public:
    explicit Appender(std::string& out) : m_out(out) {}
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    void byte(char b) {
        if (m_size == m_buffer.size()) flush();
        m_buffer[m_size++] = b;
    }
    // A surrogate or a value past U+10FFFF is written U+FFFD. The bytes written.
    std::size_t character(char32_t c) {
        if (c < 0x80) {
            byte(static_cast<char>(c));
            return 1;
        }
        flush();
        const std::size_t before = m_out.size();
        append(m_out, c);
        return m_out.size() - before;
    }
    // The string holds all that was appended.
    void flush() {
        m_out.append(m_buffer.data(), m_size);
        m_size = 0;
    }

  private:
    std::string& m_out;
    std::array<char, 64> m_buffer;
    std::size_t m_size = 0;
};

// The text with every ill-formed sequence replaced by U+FFFD.
inline std::string lossy(std::string_view text) {
    return base::utf8::decode_lossy(text);
}

}  // namespace folvane::diag::utf8
