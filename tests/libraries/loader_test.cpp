// The table loader against a plain loader written here from the file format,
// byte by byte with fgetc and sshadd: on the hostile tables, the game's data
// and generated tables both must leave the same pool (bytes, slots, use),
// the same cells and the same messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

bool blank(int byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

// What a load gave: null or the table's counts and cells.
struct loaded {
    bool table;
    uint32_t ncols;
    uint32_t nrows;
    std::vector<uint32_t> cells;
};

// The reference: every token read with fgetc, interned with sshadd as the C
// string of its bytes (so a NUL ends its text), appended to a vector.
loaded referenceload(lexpool *pool, const char *path) {
    FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        std::printf("no se pudo abrir %s\n", path);
        return {};
    }
    std::vector<uint32_t> cells;
    int byte = std::fgetc(file);
    const auto skipblanks = [&](bool lineends) {
        while (byte == ' ' || byte == '\t' || (lineends && (byte == '\n' || byte == '\r'))) byte = std::fgetc(file);
    };
    const auto readtoken = [&] {
        std::string text;
        for (; byte != EOF && !blank(byte); byte = std::fgetc(file)) text += static_cast<char>(byte);
        cells.push_back(static_cast<uint32_t>(sshadd(pool, text.c_str())));
    };
    skipblanks(true);
    size_t ncols = 0;
    if (byte != EOF) {
        do {
            readtoken();
            ncols++;
            skipblanks(false);
        } while (byte != EOF && byte != '\n' && byte != '\r');
        skipblanks(true);
        while (byte != EOF) {
            readtoken();
            skipblanks(true);
        }
    }
    std::fclose(file);
    const size_t datacells = cells.size() - ncols;
    if (ncols == 0 || datacells % ncols != 0) {
        std::printf("No concuerda el número de elementos en %s (%d,%d)\n", path, static_cast<int>(datacells),
                    static_cast<int>(ncols));
        return {};
    }
    return {true, static_cast<uint32_t>(ncols), static_cast<uint32_t>(datacells / ncols), cells};
}

loaded libraryload(lexpool *pool, const char *path) {
    quorlen_table *table = quorlen_loadtable(pool, path);
    if (table == nullptr) return {};
    EXPECT_EQ(table->lex, pool);
    loaded result{true, table->ncols, table->nrows,
                  std::vector<uint32_t>(table->cells, table->cells + size_t{table->nrows + 1} * table->ncols)};
    std::free(table);
    return result;
}

// A pool's whole state: what it holds and where.
struct poolstate {
    uint32_t poolsize, poolused, nslots, flags;
    std::string bytes;
    std::vector<uint32_t> slots;

    bool operator==(const poolstate &) const = default;
};

poolstate stateof(const lexpool &pool) {
    return {pool.poolsize,
            pool.poolused,
            pool.nslots,
            pool.flags,
            std::string(pool.pool, pool.poolused),
            std::vector<uint32_t>(pool.slots, pool.slots + pool.nslots)};
}

// How the pools of a comparison are made.
struct poolshape {
    uint32_t bytes = LEXPOOL_DEFAULTBYTES;
    uint32_t slots = LEXPOOL_DEFAULTSLOTS;
    uint32_t flags = 0;
};

// Loads the paths in order into one pool with each loader and expects the
// same result of every load, the same messages and the same pool after each.
void expectsameloads(const std::vector<std::string> &paths, poolshape shape = {}) {
    lexpool reference, library;
    createlexpoolcustom(&reference, shape.bytes, shape.slots);
    createlexpoolcustom(&library, shape.bytes, shape.slots);
    sshsetflagis(&reference, shape.flags);
    sshsetflagis(&library, shape.flags);
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        stdoutcapture capture = startcapture();
        const loaded expected = referenceload(&reference, path.c_str());
        const std::string expectedprinted = endcapture(capture);
        capture = startcapture();
        const loaded got = libraryload(&library, path.c_str());
        const std::string printed = endcapture(capture);
        EXPECT_EQ(printed, expectedprinted);
        ASSERT_EQ(got.table, expected.table);
        EXPECT_EQ(got.ncols, expected.ncols);
        EXPECT_EQ(got.nrows, expected.nrows);
        EXPECT_TRUE(got.cells == expected.cells) << "cells differ";
        EXPECT_TRUE(stateof(library) == stateof(reference)) << "pools differ";
    }
    destroylexpool(&reference);
    destroylexpool(&library);
}

std::vector<std::string> tablesunder(const std::string &folder) {
    std::vector<std::string> paths;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".table") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(LoaderMatchesReference, GameAndHostileTables) {
    const std::vector<std::string> game = tablesunder(datadir());
    ASSERT_FALSE(game.empty());
    expectsameloads(game);
    const std::vector<std::string> hostile = tablesunder(datadir() + "/../tests/hostile/tables");
    ASSERT_FALSE(hostile.empty());
    for (const std::string &path : hostile) expectsameloads({path});
    // All of them into one pool, which fills: later texts overflow.
    std::vector<std::string> all = game;
    all.insert(all.end(), hostile.begin(), hostile.end());
    expectsameloads(all);
}

// A small generator, the same bytes for the same seed.
struct generator {
    uint64_t state;
    uint32_t below(uint32_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

// What a generated table is made of.
struct tableshape {
    const char *name;
    uint32_t bytes;     // about this many bytes of data
    uint32_t distinct;  // texts to draw from
    uint32_t longest;   // longest text
    bool odd;           // NULs, other control bytes and bytes above 0x7F in texts
    bool spaced;        // long runs of mixed blanks between tokens
};

std::string maketext(generator *random, const tableshape &shape) {
    // Short lengths most, all lengths at times: 15 and 16 bytes sit on the
    // memo's edge, 64 and beyond on the scanner's.
    const uint32_t length = random->below(4) != 0 ? 1 + random->below(15) : 1 + random->below(shape.longest);
    std::string text;
    for (uint32_t i = 0; i < length; i++) {
        if (shape.odd && random->below(8) == 0) {
            const char odd[] = {'\0', '\x01', '\x0b', '\x7f', '\x80', '\xe9', '\xff'};
            text += odd[random->below(sizeof odd)];
        } else {
            text += static_cast<char>('a' + random->below(26));
        }
    }
    return text;
}

std::string makeblanks(generator *random, const tableshape &shape) {
    const char blanks[] = {' ', '\t', '\n', '\r'};
    std::string run(1, blanks[random->below(4)]);
    if (shape.spaced)
        for (uint32_t extra = random->below(70); extra > 0; extra--) run += blanks[random->below(4)];
    return run;
}

std::string maketable(uint64_t seed, const tableshape &shape) {
    generator random{seed};
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < shape.distinct; i++) texts.push_back(maketext(&random, shape));
    const uint32_t ncols = 1 + random.below(12);
    std::string table = random.below(2) ? "\n \t\r\n" : "";
    for (uint32_t c = 0; c < ncols; c++) table += texts[random.below(shape.distinct)] + (c + 1 < ncols ? " \t" : "\n");
    while (table.size() < shape.bytes) table += texts[random.below(shape.distinct)] + makeblanks(&random, shape);
    // Most tables fit their header; some end a few tokens short.
    return table;
}

TEST(LoaderMatchesReference, GeneratedTables) {
    const tableshape shapes[] = {
        {"few short texts", 300000, 150, 15, false, false},
        {"many texts, more than the pool holds", 300000, 20000, 40, false, false},
        {"texts of every length", 300000, 400, 300, false, false},
        {"odd bytes", 300000, 300, 80, true, false},
        {"long blank runs", 300000, 200, 100, true, true},
        {"tiny tables", 200, 10, 70, true, true},
    };
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    for (const tableshape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        for (uint64_t seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE(seed);
            const std::string path = dir + "/generated.table";
            writefile(path, maketable(seed, shape));
            expectsameloads({path});
            // A pool sized for a large table, as a caller of its own may make.
            expectsameloads({path}, {1u << 22, 1u << 16, 0});
        }
    }
}

TEST(LoaderMatchesReference, FullPoolsAndTheLinkedFlag) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string path = dir + "/t.table";
    writefile(path, maketable(7, {"", 100000, 3000, 30, false, false}));
    const poolshape pools[] = {
        {64, 1024, 0},     // a block that fills at once
        {1u << 20, 8, 0},  // a slot array that fills at once
        {LEXPOOL_DEFAULTBYTES, LEXPOOL_DEFAULTSLOTS, HSS_LINKED},
    };
    for (const poolshape &shape : pools) {
        SCOPED_TRACE(shape.bytes);
        expectsameloads({path, path}, shape);
    }
}

TEST(LoaderMatchesReference, LargeHeadersAndTokens) {
    const scratchfolder scratch;
    const std::string &dir = scratch.path;
    const std::string path = dir + "/t.table";
    std::string titles, row;
    for (int c = 0; c < 5000; c++) {
        titles += " t" + std::to_string(c);
        row += " c" + std::to_string(c % 97);
    }
    const std::string cases[] = {
        titles + "\n" + row + "\n",
        "A B\nx " + std::string(1 << 20, 'y') + " z " + std::string(70000, 'w'),
        "A\n" + std::string(1 << 17, ' ') + "x" + std::string(65535, '\t') + "y",
    };
    for (const std::string &contents : cases) {
        writefile(path, contents);
        expectsameloads({path});
        expectsameloads({path}, {1u << 22, 1u << 16, 0});
    }
}

}  // namespace
