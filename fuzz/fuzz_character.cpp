// Fuzzes the character file: the input is a character file, read against
// the game's own tables with and without the reader's diagnostics sink,
// completed by both calculations and written back. The two reads must give
// the same record, and every finding must name a line of the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzutil.h"
#include "quorlen/quorlen.h"

namespace {

quorlen_game game;
std::string characterpath;
FILE *sink;
constexpr uint32_t CAPACITY = 64;  // small, so that a full array is reached too
quorlen_finding findings[CAPACITY];

// Reads the input through the sink into character and checks the findings.
void readwithsink(const uint8_t *data, size_t size, quorlen_character *character) {
    FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (file == nullptr) std::abort();
    quorlen_charactersink diagnostics{findings, CAPACITY, 0, 0, 0, 0, {}};
    if (quorlen_readcharacter(&game, character, file, &diagnostics) != 0) std::abort();
    std::fclose(file);
    if (diagnostics.nfindings > CAPACITY) std::abort();
    if (diagnostics.nfindings < CAPACITY && diagnostics.nfindings != diagnostics.nerrors + diagnostics.nwarnings)
        std::abort();
    const uint32_t lastline = diagnostics.nlines > 0 ? diagnostics.nlines : 1;
    for (uint32_t i = 0; i < diagnostics.nfindings; i++) {
        const quorlen_finding &finding = findings[i];
        if (finding.line < 1 || finding.line > lastline || finding.column < 1) std::abort();
        if (finding.severity != QUORLENWARNING && finding.severity != QUORLENERROR) std::abort();
        if (std::memchr(finding.message, '\0', sizeof finding.message) == nullptr) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    characterpath = scratchdir() + "/fuzz.char";
    sink = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    writebytes(characterpath, data, size);
    auto character = std::make_unique<quorlen_character>();
    auto checked = std::make_unique<quorlen_character>();
    if (quorlen_loadcharacter(&game, character.get(), characterpath.c_str()) != 0) std::abort();
    readwithsink(data, size, checked.get());
    if (std::memcmp(character.get(), checked.get(), sizeof *character) != 0) std::abort();
    if (character->ncategories > 64 || character->nskills > 256) std::abort();
    quorlen_calculatestatbonuses(&game, character.get());
    quorlen_calculateskillbonuses(character.get());
    quorlen_writecharacter(&game, character.get(), sink);
    return 0;
}
