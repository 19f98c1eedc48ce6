// Fuzzes the development ledger's parser: every line read back as an entry
// writes the same line again, the problems and entries stand at lines of
// the input in order, and the check of a character against the ledger
// names only lines that are there.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/sheet/sheet.h"
#include "fuzzutil.h"

namespace {

quorlen_game game;
std::unique_ptr<charactersheet> sheet;

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    std::string text, error;
    readcharacterfile(std::string(QUORLEN_DATA_DIR) + "/characters/brenna.char", &text, &error);
    sheet = std::make_unique<charactersheet>();
    loadsheet(game, text, "brenna.char", sheet.get());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const ledger read = parseledger(std::string_view(reinterpret_cast<const char *>(data), size));
    uint32_t previous = 0;
    for (const ledgerentry &entry : read.entries) {
        check(entry.number > previous && entry.number <= read.nlines);
        previous = entry.number;
        const ledger again = parseledger(jsontext(ledgerjson(entry)));
        check(again.entries.size() == 1 && again.problems.empty());
        check(ledgerjson(again.entries[0]) == ledgerjson(entry));
    }
    for (const ledgerproblem &problem : read.problems) check(problem.line >= 1 && problem.line <= read.nlines);
    for (const ledgerfinding &finding : ledgerfindings(*sheet, "", read))
        check(finding.inledger ? finding.line >= 1 && finding.line <= read.nlines : finding.line <= sheet->nlines);
    return 0;
}
