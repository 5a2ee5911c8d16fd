// A message written in its text form where a test reports what it got.
#pragma once

#include <ostream>

#include "diag/diagnostic.hpp"
#include "diag/text.hpp"

namespace folvane::diag {

inline std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << text_block(message);
}

}  // namespace folvane::diag
