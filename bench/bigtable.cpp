// The large benchmark table, written through one buffer of whole rows.
#include "bench/bigtable.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/words.h"
#include "quorlen/quorlen.h"

namespace {

// Rows of tab-separated texts pile up in one string that goes to the file in large pieces, the
// titles first and then BIGTABLEROWS rows of words picked by a generator started from a constant.
void appendrow(std::string *out, const char *const *texts) {
    for (uint32_t c = 0; c < BIGTABLECOLUMNS; c++) {
        out->append(texts[c]);
        out->push_back(c + 1 < BIGTABLECOLUMNS ? '\t' : '\n');
    }
}

}  // namespace

uint64_t writebigtable(const char *path) {
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return 0;
    benchwords words;
    makewords(&words, BIGTABLEWORDS, 3, 8, 11, nullptr);
    const char *const titles[BIGTABLECOLUMNS] = {QUORLENCOL_CODIGO, "Nombre",   "Peso",   "Valor",
                                                 "Forma",           "Material", "Origen", "Rareza"};
    std::string out;
    appendrow(&out, titles);
    uint64_t written = 0;
    bool failed = false;
    uint64_t state = 12;
    for (uint32_t r = 0; r < BIGTABLEROWS && !failed; r++) {
        const char *row[BIGTABLECOLUMNS];
        for (const char *&text : row) text = words.list[benchrandom(&state) % BIGTABLEWORDS];
        appendrow(&out, row);
        // Tested after a whole row, so a piece is 1 MiB plus less than one row; the last row sends
        // whatever is left.
        if (out.size() >= (1u << 20) || r + 1 == BIGTABLEROWS) {
            failed = std::fwrite(out.data(), 1, out.size(), file) != out.size();
            written += out.size();
            out.clear();
        }
    }
    // fclose writes out what stdio still holds, so it can fail when every fwrite passed; standing
    // first, it also runs after a failed write.
    failed = std::fclose(file) != 0 || failed;
    return failed ? 0 : written;
}
