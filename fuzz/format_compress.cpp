// Drives the text-record compressor and the Palm Doc compressor with arbitrary texts and checks
// that what they write decodes back: text records through zlib's raw inflate, Palm Doc records
// through the tests' decoder of the scheme.
#include <cstdint>
#include <cstdlib>

#include "format/deflate.hpp"
#include "format/palmdoc.hpp"
#include "tests/format/oracle.hpp"

using namespace folvane_format;

namespace {

[[noreturn]] void fail(const char* what) {
    __builtin_printf("round trip failed: %s\n", what);
    std::abort();
}

// A final dynamic block: header bits, the model's bits, then the block. The model's exact bit
// length is not stored, so the last byte's eight candidates are tried.
bool inflates_to(const Bytes& model, const Bytes& block, ByteView text) {
    for (size_t bits = model.size() * 8; bits + 8 > model.size() * 8 && bits > 0; --bits) {
        const auto out = oracle::inflate_dynamic_block(model, bits, block, text.size() + 16);
        if (out && *out == Bytes(text.begin(), text.end())) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView text(data, std::min<size_t>(size, deflate::TEXT_RECORD_SPAN));
    if (!text.empty()) {
        const Bytes r = deflate::text_record(text);
        std::array<uint32_t, 9> ends{};
        for (size_t j = 0; j < 9; ++j) ends[j] = uint32_t{*get_be16(r, 8 + 2 * j)} * 4;
        if (ends[8] != r.size()) fail("text record length");
        Bytes model(r.begin() + 36, r.begin() + ends[0]);
        deflate::reverse_words(model);
        if (model.size() < r[26]) fail("model pad bytes");
        model.erase(model.end() - r[26], model.end());
        for (size_t i = 0; i * deflate::TEXT_BLOCK_SIZE < text.size(); ++i) {
            const ByteView block =
                text.subspan(i * deflate::TEXT_BLOCK_SIZE,
                             std::min(deflate::TEXT_BLOCK_SIZE, text.size() - i * deflate::TEXT_BLOCK_SIZE));
            Bytes piece(r.begin() + ends[i], r.begin() + ends[i + 1]);
            const uint8_t flag = r[27 + i];
            if ((flag & 4) == 0) deflate::reverse_words(piece);
            if (piece.size() < (flag & 3u)) fail("block pad bytes");
            piece.erase(piece.end() - (flag & 3), piece.end());
            if (flag & 4) {
                if (piece != Bytes(block.begin(), block.end())) fail("stored block");
            } else if (!inflates_to(model, piece, block)) {
                fail("coded block");
            }
        }
    }
    const ByteView record(data, std::min<size_t>(size, palmdoc::RECORD_SIZE));
    if (oracle::palmdoc_decode(palmdoc::compress(record)) != Bytes(record.begin(), record.end()))
        fail("palmdoc");
    return 0;
}
