// The plain Palm database parser and what `info` does with its records.
#include "format/pdb_parse.hpp"

#include <cstddef>
#include <cstdint>

#include "format/deflate_read.hpp"
#include "format/names_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto db = folvane_format::pdb::parse(folvane_format::ByteView(data, size));
    if (!db) return 0;
    for (const auto& record : db->records) {
        (void)folvane_format::deflate::read_text_record(record, 4096);
        (void)folvane_format::deflate::read_text_record(record, 33024);
        (void)folvane_format::names::list_chunk_names(record);
    }
    return 0;
}
