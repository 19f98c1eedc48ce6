// Shared set-up of the fuzz targets.
#include "fuzzutil.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

void silencestdout() {
    // The GNU C library lets a program assign its stdout stream; the
    // library's messages follow it.
    FILE *devnull = std::fopen("/dev/null", "w");
    if (devnull == nullptr) std::abort();
    stdout = devnull;
}

namespace {

std::string scratch;

void removescratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

std::string scratchdir() {
    if (!scratch.empty()) return scratch;
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quorlen-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch = pattern;
    // A run that ends normally leaves nothing behind; one that crashes keeps
    // the folder, which holds the game it crashed on.
    std::atexit(removescratch);
    return scratch;
}

void writebytes(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

void copygamedata(const std::string &dir) {
    for (const quorlen_tablefile &table : QUORLENTABLES) {
        const std::filesystem::path target = std::filesystem::path(dir) / table.path;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(QUORLEN_DATA_DIR) / table.path, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}
