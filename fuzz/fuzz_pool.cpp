// Fuzzes the string pool with arbitrary texts: the input is split at NUL
// bytes into texts that are added to and searched in a small pool, so that
// both a full text block and a full slot array are reached. Every answer is
// checked against a plain map of what was stored.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzzutil.h"
#include "lexpool/lexpool.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Adds text, or only searches it when the selector byte says so, and checks
// the pool's answer against what it stored before.
void exercise(lexpool *pool, std::map<std::string, int32_t> &stored, const std::string &text, bool addit) {
    const auto known = stored.find(text);
    const int32_t found = sshsearch(pool, text.c_str());
    check(found == (known == stored.end() ? -1 : known->second));
    if (!addit) return;
    const uint32_t used = pool->poolused;
    const int32_t offset = sshadd(pool, text.c_str());
    if (known != stored.end()) {
        check(offset == known->second);
        return;
    }
    if (offset == -1) {
        check(pool->poolused == used);
        return;
    }
    check(static_cast<uint32_t>(offset) == used && pool->poolused == used + text.size() + 1);
    check(std::strcmp(hssoffsettostring(pool, static_cast<uint32_t>(offset)), text.c_str()) == 0);
    stored.emplace(text, offset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silencestdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the pool's byte capacity and slot count.
    lexpool pool;
    createlexpoolcustom(&pool, 1u + data[0], 1u + (data[1] & 63));
    std::map<std::string, int32_t> stored;
    const char *text = reinterpret_cast<const char *>(data + 2);
    const char *end = reinterpret_cast<const char *>(data + size);
    while (text < end) {
        const char *stop = static_cast<const char *>(std::memchr(text, '\0', static_cast<size_t>(end - text)));
        if (stop == nullptr) stop = end;
        const std::string word(text, stop);
        // A word that starts with '?' is only searched, never added.
        exercise(&pool, stored, word, word.empty() || word[0] != '?');
        text = stop + 1;
    }
    for (const auto &[word, offset] : stored) check(sshsearch(&pool, word.c_str()) == offset);
    destroylexpool(&pool);
    return 0;
}
