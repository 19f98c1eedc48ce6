// Fuzzes the development ledger's parser: every line read back as an entry
// writes the same line again, the problems and entries stand at lines of
// the input in order, and the check of a character against the ledger
// names only lines that are there. The input is also written as a ledger
// file in two steps, its first bytes then the rest (a cut the first byte
// chooses), read through a kept reading after each: it reads as the whole
// text parsed does.
#include <fcntl.h>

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
int folder = -1;  // the scratch folder, where the ledger file is written

// Both readings hold the same lines, entries and problems.
bool same(const ledger &a, const ledger &b) {
    if (a.nlines != b.nlines || a.size != b.size || a.entries.size() != b.entries.size() ||
        a.problems.size() != b.problems.size())
        return false;
    for (size_t e = 0; e < a.entries.size(); e++)
        if (a.entries[e].number != b.entries[e].number || a.entries[e].offset != b.entries[e].offset ||
            ledgerjson(a.entries[e]) != ledgerjson(b.entries[e]))
            return false;
    for (size_t p = 0; p < a.problems.size(); p++)
        if (a.problems[p].line != b.problems[p].line || a.problems[p].message != b.problems[p].message) return false;
    return true;
}

// The file written in two steps and read through one kept reading after
// each, against the text parsed whole.
void readinsteps(std::string_view text, size_t cut) {
    ledgercache cache;
    std::shared_ptr<const ledger> read;
    const std::string path = scratchdir() + "/fuzz.char.log";
    writebytes(path, reinterpret_cast<const uint8_t *>(text.data()), cut);
    check(readledgerat(folder, "fuzz.char.log", &cache, &read) == readstatus::ok);
    check(same(*read, parseledger(text.substr(0, cut))));
    writebytes(path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    check(readledgerat(folder, "fuzz.char.log", &cache, &read) == readstatus::ok);
    check(same(*read, parseledger(text)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    quorlen_newgamein(&game, QUORLEN_DATA_DIR, 1);
    std::string text, error;
    readcharacterfile(std::string(QUORLEN_DATA_DIR) + "/characters/brenna.char", &text, &error);
    sheet = std::make_unique<charactersheet>();
    loadsheet(game, text, "brenna.char", sheet.get());
    folder = open(scratchdir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (size > 0) readinsteps(std::string_view(reinterpret_cast<const char *>(data), size), size * data[0] / 255);
    return 0;
}
