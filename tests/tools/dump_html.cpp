// Prints what the HTML reader makes of a page: every token of every pass, then the tree.
//   dump_html [--with-root] page.html
// --with-root reads the bytes in one 8-bit pass, as the bookmark page and the checks' re-reading do.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dom/dump.hpp"
#include "dom/reader.hpp"

namespace {

class Printer : public folvane::dom::Observer {
  public:
    void begin(std::span<const uint8_t> text, bool wide) override {
        std::printf("begin length=%zu wide=%d\n", text.size(), wide ? 1 : 0);
    }
    void token(const folvane::dom::Token& token) override {
        std::printf("%s\n", folvane::dom::describe(token).c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool with_root = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--with-root")
            with_root = true;
        else
            path = argv[i];
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: dump_html [--with-root] page.html\n");
        return 2;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "dump_html: cannot open %s\n", path);
        return 1;
    }
    const std::vector<uint8_t> page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Printer printer;
    using folvane::dom::Reading;
    auto tree = folvane::dom::read_page(
        page, {.reading = with_root ? Reading::Root : Reading::Tree, .observer = &printer});
    if (!tree) {
        const auto& refusal = tree.error();
        if (refusal.is_function())
            std::printf("refused: %s\n", refusal.text().c_str());
        else
            std::printf("refused: code 0x%08X\n", static_cast<uint32_t>(refusal.code()));
        return 1;
    }
    std::printf("%s", folvane::dom::describe(*tree).c_str());
    return 0;
}
