// Drives the text-record compressor and the Palm Doc compressor with arbitrary texts and checks
// that what they write decodes back: text records through zlib's raw inflate, Palm Doc records
// through a decoder of the published scheme.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>

#include "format/deflate.hpp"
#include "format/palmdoc.hpp"

using namespace folvane_format;

namespace {

[[noreturn]] void fail(const char* what) {
    __builtin_printf("round trip failed: %s\n", what);
    std::abort();
}

Bytes palmdoc_decode(ByteView in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = in[i++];
        if (b >= 1 && b <= 8) {
            for (size_t k = 0; k < b && i < in.size(); ++k) out.push_back(in[i++]);
        } else if (b < 0x80) {
            out.push_back(b);
        } else if (b >= 0xC0) {
            out.push_back(0x20);
            out.push_back(static_cast<uint8_t>(b ^ 0x80));
        } else {
            if (i >= in.size()) fail("palmdoc pair cut");
            const unsigned v = (unsigned{b} << 8) | in[i++];
            const size_t distance = (v >> 3) & 0x7FF;
            if (distance == 0 || distance > out.size()) fail("palmdoc distance");
            for (size_t k = 0; k < (v & 7) + 3; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    return out;
}

// A final dynamic block: header bits, the model's bits, then the block. The model's exact bit
// length is not stored, so the last byte's eight candidates are tried.
bool inflates_to(const Bytes& model, const Bytes& block, ByteView text) {
    for (size_t bits = model.size() * 8; bits + 8 > model.size() * 8 && bits > 0; --bits) {
        Bytes stream;
        uint64_t acc = 0;
        unsigned count = 0;
        auto put = [&](uint32_t v, unsigned n) {
            for (unsigned i = 0; i < n; ++i) {
                acc |= uint64_t{(v >> i) & 1u} << count;
                if (++count == 8) {
                    stream.push_back(static_cast<uint8_t>(acc));
                    acc = 0;
                    count = 0;
                }
            }
        };
        put(5, 3);
        for (size_t i = 0; i < bits; ++i) put(static_cast<uint32_t>(model[i / 8] >> (i % 8)) & 1u, 1);
        for (uint8_t b : block) put(b, 8);
        if (count) stream.push_back(static_cast<uint8_t>(acc));
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) return false;
        Bytes out(text.size() + 16);
        z.next_in = stream.data();
        z.avail_in = static_cast<uInt>(stream.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&z, Z_FINISH);
        out.resize(z.total_out);
        inflateEnd(&z);
        if (rc == Z_STREAM_END && out == Bytes(text.begin(), text.end())) return true;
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
        model.resize(model.size() - r[26]);
        for (size_t i = 0; i * deflate::TEXT_BLOCK_SIZE < text.size(); ++i) {
            const ByteView block = text.subspan(i * deflate::TEXT_BLOCK_SIZE,
                                                std::min(deflate::TEXT_BLOCK_SIZE, text.size() - i * deflate::TEXT_BLOCK_SIZE));
            Bytes piece(r.begin() + ends[i], r.begin() + ends[i + 1]);
            const uint8_t flag = r[27 + i];
            if ((flag & 4) == 0) deflate::reverse_words(piece);
            piece.resize(piece.size() - (flag & 3));
            if (flag & 4) {
                if (piece != Bytes(block.begin(), block.end())) fail("stored block");
            } else if (!inflates_to(model, piece, block)) {
                fail("coded block");
            }
        }
    }
    const ByteView record(data, std::min<size_t>(size, palmdoc::RECORD_SIZE));
    if (palmdoc_decode(palmdoc::compress(record)) != Bytes(record.begin(), record.end())) fail("palmdoc");
    return 0;
}
