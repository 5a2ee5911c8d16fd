/*
 * Extends the text of a css refusal with what was found about the page's charset, when that was
 * recorded.
 */
#include "diag/refusal.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "diag/diagnostic.hpp"

namespace folvane::diag {

std::string CssRefusal::reason() const {
    std::string text = refusal.text();
    if (!charset) return text;
    // The declared name may hold ill-formed bytes, so it is decoded lossily before it is cut.
    if (charset->declared)
        text += fmt::format(": the page declares the charset {}",
                            cut_long(base::utf8::decode_lossy(charset->declared->name)));
    if (charset->source == dom::charset::CharsetSource::Utf8Bytes)
        text += charset->declared ? ", and its bytes are UTF-8" : ": its bytes are UTF-8";
    return text;
}

}  // namespace folvane::diag
