// Legacy layout and assembly of block trees built from the input bytes: any tree, however
// deep, wide or odd its spans, must lay out to a document or end with a field error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "legacy/layout.hpp"
#include "sdoc/assemble.hpp"

namespace {

using namespace folvane::sdoc;
using namespace folvane::legacy::model;
using namespace folvane::legacy::layout;

// A cursor over the input that yields 0 once the bytes run out. The builders below need no end
// checks of their own for this: a count read there is 0 and its loop ends.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

Run run_of(Input& in) {
    const uint8_t op = in.next();
    std::string text;
    // Bit 0 asks for text, the top three bits give its length: op 0x21 gives 1 + 1 letters, 33 %
    // 26 = 7, so "hh".
    if (op & 1) text = std::string(1 + (op >> 5), static_cast<char>('a' + op % 26));
    if (op & 2) text += "\n";
    std::vector<std::string> anchors;
    if (op & 4) anchors.push_back(std::string(1, static_cast<char>('a' + (op >> 4))));
    std::optional<std::string> link;
    // "#a" has a matching anchor only if some run made one with its high four bits zero.
    if (op & 8) link = (op & 16) ? "ext:s0\x01p.htm" : "#a";
    return Run{std::move(text), std::move(anchors), std::move(link), static_cast<uint8_t>(op >> 5)};
}

// Declared ahead because blocks and cells build each other.
Block block_of(Input& in, int depth);

void add_cell_of(Input& in, int depth, TableBlock& table) {
    Cell c;
    const uint8_t op = in.next();
    // Spans run from 0 to 3, so a span of zero is tried too.
    c.colspan = op & 3;
    c.rowspan = (op >> 2) & 3;
    c.header = op & 16;
    c.width = Width{(op & 32) != 0, 1, in.next() * 7u};
    // The depth limit bounds the recursion; a cell at depth 40 holds runs only.
    if ((op & 64) && depth < 40) {
        std::vector<Block> blocks;
        for (int i = in.next() % 3; i > 0; --i) blocks.push_back(block_of(in, depth + 1));
        table.add_cell(c, std::move(blocks));
    } else {
        std::vector<Run> runs;
        for (int i = in.next() % 3; i > 0; --i) runs.push_back(run_of(in));
        table.add_cell(c, std::move(runs));
    }
}

Block block_of(Input& in, int depth) {
    const uint8_t op = in.next();
    if (op % 4 == 0) {
        TableBlock t;
        t.border = static_cast<uint8_t>(op >> 4);
        for (int r = in.next() % 4; r > 0 && in.more(); --r) {
            t.add_row();
            for (int c = in.next() % 4; c > 0; --c) add_cell_of(in, depth, t);
        }
        return Block{std::move(t)};
    }
    TextBlock b;
    // Multiples of 4 became tables above, yet all five values still occur: op 5 gives 0 and op 9
    // gives 4.
    b.kind = static_cast<BlockKind>(op % 5);
    b.heading_level = static_cast<uint8_t>(op >> 5);
    b.break_lines = op & 8;
    for (int l = in.next() % 3; l > 0; --l) {
        Line line;
        for (int i = in.next() % 3; i > 0; --i) line.push_back(run_of(in));
        b.lines.push_back(std::move(line));
    }
    return Block{std::move(b)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    Document doc;
    while (in.more() && doc.blocks.size() < 200) {
        // A start may lie up to two blocks past the next one, so starts can come out of order or
        // beyond the last block.
        if (in.next() == 0xFF) doc.page_starts.push_back(doc.blocks.size() + in.next() % 3);
        doc.blocks.push_back(block_of(in, 0));
    }
    auto model = layout_legacy(doc, DocCharset::Windows1252);
    if (!model) return 0;
    AssemblyOptions options;
    options.engine = Engine::Legacy;
    options.charset = DocCharset::Windows1252;
    options.page_names = {"a.htm", "b.htm"};
    options.build_name_chunks = true;
    (void)assemble(*model, options, 0);
    return 0;
}
