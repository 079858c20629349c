// Zip archives and their entry names (bundles and the Android package are downloaded or
// shipped archives). The first byte picks the mode: arbitrary bytes opened as an archive and
// every entry read; or one entry per input line written to an archive in memory, which must
// then list and read back every name it accepts (refusing those that could climb out).
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/AssetKinds.h"
#include "engine/archive/ZipArchive.h"

namespace {
constexpr size_t kMaxRead = 1 << 20;

void ReadAll(const engine::ZipArchive& archive) {
    for (const std::string& name : archive.names()) {
        engine::ClassifyEntry(name);
        std::string error;
        auto bytes = archive.Read(name, &error, [](size_t done, size_t) { return done < kMaxRead; });
        if (!bytes && error.empty()) std::abort();
        if (bytes && !engine::ZipArchive::SafeEntryName(name)) std::abort();
    }
}

std::vector<uint8_t> ArchiveOf(const std::vector<std::string>& names) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    std::vector<uint8_t> out;
    if (!src) return out;
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
    if (z) {
        for (const std::string& name : names) {
            zip_source_t* body = zip_source_buffer(z, name.data(), name.size(), 0);
            const zip_int64_t index = body ? zip_file_add(z, name.c_str(), body, 0) : -1;
            if (index >= 0)
                zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);  // names matter here
            else if (body)
                zip_source_free(body);
        }
        if (zip_close(z) != 0) zip_discard(z);
        zip_stat_t st;
        if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
            out.resize(st.size);
            if (zip_source_read(src, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) out.clear();
            zip_source_close(src);
        }
    }
    zip_source_free(src);
    zip_error_fini(&ze);
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        if (auto archive = engine::ZipArchive::OpenMemory(std::vector<uint8_t>(rest.begin(), rest.end())))
            ReadAll(*archive);
        return 0;
    }
    std::vector<std::string> names;
    for (size_t at = 0; at <= rest.size() && names.size() < 64;) {
        const size_t end = std::min(rest.find('\n', at), rest.size());
        std::string name = rest.substr(at, end - at);
        if (!name.empty() && name.find('\0') == std::string::npos) names.push_back(std::move(name));
        at = end + 1;
    }
    std::vector<uint8_t> bytes = ArchiveOf(names);
    if (bytes.empty()) return 0;
    auto archive = engine::ZipArchive::OpenMemory(std::move(bytes));
    if (!archive) std::abort();  // libzip's own archive
    ReadAll(*archive);
    const std::set<std::string> listed(archive->names().begin(), archive->names().end());
    for (const std::string& name : names) {
        if (name.back() == '/' || !listed.count(name)) continue;  // folders; names libzip refused
        auto body = archive->Read(name);
        if (engine::ZipArchive::SafeEntryName(name) != body.has_value()) std::abort();
        if (body && std::string(body->begin(), body->end()) != name) std::abort();
    }
    return 0;
}
