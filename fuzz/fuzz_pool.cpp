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

// Searches text from the slot that its last byte names: the probe may stop
// at an empty slot before the text's own, but what it finds is the text.
void searchfromslot(const lexpool *pool, const std::map<std::string, int32_t> &stored, const std::string &text) {
    const uint32_t slot = text.empty() ? 0 : static_cast<unsigned char>(text.back());
    const int32_t found = sshsearchin(pool, text.c_str(), slot);
    if (found == -1) return;
    const auto known = stored.find(text);
    check(known != stored.end() && known->second == found);
}

// With HSS_LINKED set, adds and searches change nothing and find nothing.
void exerciselinked(lexpool *pool, const std::string &text) {
    const uint32_t used = pool->poolused;
    sshsetflagis(pool, HSS_LINKED);
    check(sshadd(pool, text.c_str()) == -1 && sshsearch(pool, text.c_str()) == -1 && pool->poolused == used);
    sshsetflagis(pool, 0);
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
        // A word's first byte may choose what is done with the rest: '?'
        // only searches it, '@' searches it from a slot, '!' tries it with
        // HSS_LINKED set; any other word is searched and added whole.
        const char selector = word.empty() ? '\0' : word[0];
        const std::string rest = word.empty() ? word : word.substr(1);
        if (selector == '?')
            exercise(&pool, stored, rest, false);
        else if (selector == '@')
            searchfromslot(&pool, stored, rest);
        else if (selector == '!')
            exerciselinked(&pool, rest);
        else
            exercise(&pool, stored, word, true);
        text = stop + 1;
    }
    for (const auto &[word, offset] : stored) check(sshsearch(&pool, word.c_str()) == offset);
    destroylexpool(&pool);
    return 0;
}
