// Shared set-up of the fuzz targets.
#include "fuzzutil.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

const char *const GAMETABLES[10] = {
    "tesoros/tesoro.table", "tesoros/composicion.table", "tesoros/tamanno.table",        "tesoros/propiedades.table",
    "tesoros/tipo.table",   "tesoros/dintamanno.table",  "tesoros/dincomposicion.table", "tesoros/adicionales.table",
    "stats.table",          "statbonus.table",
};

void silencestdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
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
    for (const char *table : GAMETABLES) {
        const std::filesystem::path target = std::filesystem::path(dir) / table;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(QUORLEN_DATA_DIR) / table, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

void newgamein(quorlen_game *game, const std::string &dir) {
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    quorlen_newgame(game);
    std::filesystem::current_path(home);
}
