/*
 * Builds the text of generated HTML pages and turns it into bytes. write_index_html assembles the
 * page as one UTF-8 string, passing titles and names through page_text and link targets through
 * href_escape, and hands the whole to encode_page last. That order matters: were the references
 * made first, xml_escape would turn the '&' of each one into text.
 */
#include "dir/page_text.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "diag/text.hpp"
#include "ixl/write.hpp"
#include "link/url.hpp"

namespace folvane::dir {

std::string href_escape(std::string_view href) {
    // A first name holding ':' would read as a scheme ("mailto:x.htm"): "./" keeps it a path.
    const bool reads_as_scheme = href.substr(0, href.find('/')).find(':') != std::string_view::npos;
    return ixl::xml_escape((reads_as_scheme ? "./" : "") + link::escaped_path(href));
}

std::string page_text(std::string_view text) {
    return ixl::xml_escape(diag::escape_controls(text));
}

base::Bytes encode_page(std::string_view text, uint8_t charset) {
    if (charset == kCharsetUtf8) return base::Bytes(text.begin(), text.end());
    base::Bytes out;
    out.reserve(text.size());
    std::string ref;
    for (size_t at = 0; at < text.size();) {
        const auto d = base::utf8::decode(text, at);
        if (d.code_point < 0x80) {
            out.push_back(static_cast<uint8_t>(d.code_point));
        } else {
            ref.clear();
            // The code point is written as digits: U+00E9 becomes the six ASCII bytes "&#233;".
            ixl::append_character_reference(ref, d.code_point, ixl::ReferenceForm::Decimal);
            out.insert(out.end(), ref.begin(), ref.end());
        }
        // The length counts source bytes, so a two-byte character is stepped over whole.
        at += d.length;
    }
    return out;
}

base::Bytes write_index_html(std::string_view title, std::string_view folder_name,
                             const std::vector<WalkEntry>& files) {
    const std::string t = page_text(title);
    std::string text = fmt::format("<html>\n<head>\n<title>{}</title>\n</head>\n<body>\n<h1>{}</h1>\n", t, t);
    for (const FolderGroup& group : folder_groups(files)) {
        // Files directly in the root have an empty folder, so their section is headed with the
        // root's own name.
        text +=
            fmt::format("<h2>{}</h2>\n<ul>\n", page_text(group.folder.empty() ? folder_name : group.folder));
        for (size_t k : group.positions) {
            text += fmt::format("<li><a href=\"{}\">{}</a></li>\n", href_escape(listed_from_root(files[k])),
                                page_text(files[k].name));
        }
        text += "</ul>\n";
    }
    text += "</body>\n</html>\n";
    // Charset 0 is not kCharsetUtf8, so non-ASCII characters become references; the page declares
    // no charset and needs none.
    return encode_page(text, 0);
}

}  // namespace folvane::dir
