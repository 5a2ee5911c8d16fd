// The css engine's refusal of a document, kept as the engine gave it from where it refuses to the
// messages and the report line that name it: the css run's, the fall back's and the legacy
// engine's.
#pragma once

#include <optional>
#include <string>

#include "base/errors.hpp"
#include "dom/charset/page.hpp"

namespace folvane::diag {

struct CssRefusal {
    base::Refusal refusal;
    // For a page refused for its charset: how the page's charset was found (what it declares, and
    // whether its bytes are UTF-8), which is what the user can change.
    std::optional<dom::charset::PageCharset> charset = std::nullopt;

    // The reason the messages give: the refusal's text, then for a page refused for its charset the
    // charset that the page declares, or what its bytes are when they are UTF-8.
    std::string reason() const;
};

}  // namespace folvane::diag
