// The tab-separated data tables (resource maps, localization, shapes, ...) on arbitrary bytes.
// Besides not crashing: a table that reads has every cell of every record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/core/Debug.h"
#include "src/storage/TableUtil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    game::TableUtil table;
    if (!table.OpenFromMemory(std::span<const uint8_t>(data, size))) return 0;
    const int32_t records = table.GetRecordsNum(), fields = table.GetFieldsNum();
    if (records < 0 || fields <= 0) std::abort();
    for (int32_t r = 0; r < records; ++r)
        for (int32_t c = 0; c < fields; ++c)
            if (!table.TryGetValue(r, c)) std::abort();
    if (table.TryGetValue(records, 0) || table.TryGetValue(-1, 0)) std::abort();
    for (int32_t c = -1; c <= fields; ++c) table.GetColumn(c);
    return 0;
}
