// Writes a text file as a Palm Doc text (TEXtREAd): record 0, then the text compressed in records
// of 4096 bytes. Timed beside txt2pdbdoc on the same file by palmdoc.sh.
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "format/palmdoc.hpp"
#include "format/pdb.hpp"

using namespace folvane_format;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: palmdoc_writer file.txt file.pdb\n";
        return 1;
    }
    // The text is read and compressed one record at a time, as a streaming converter would.
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 1;
    }
    PdbFile f;
    f.title = argv[1];
    f.type = pdb::TEXT_TYPE;
    f.creator = pdb::TEXT_CREATOR;
    f.fixed_dates = false;
    f.records.emplace_back();
    std::array<uint8_t, palmdoc::RECORD_SIZE> chunk;
    size_t total = 0;
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0; total += n)
        f.records.push_back(palmdoc::compress(ByteView(chunk.data(), n)));
    std::fclose(in);
    Bytes& r0 = f.records[0];
    put_be16(r0, 2);
    put_be16(r0, 0);
    put_be32(r0, static_cast<uint32_t>(total));
    put_be16(r0, static_cast<uint16_t>(f.records.size() - 1));
    put_be16(r0, palmdoc::RECORD_SIZE);
    put_be32(r0, 0);
    auto bytes = pdb::write(f);
    if (!bytes) {
        std::cerr << bytes.error().message() << "\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return 0;
}
