// The string pool: hashing, start slots, probing, capacity and flags.
#include "lexpool/lexpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

std::vector<uint32_t> slotsof(const lexpool &pool) {
    return {pool.slots, pool.slots + pool.nslots};
}

struct hashcase {
    const char *text;
    bool knownhash;  // whether hash is given, or only the start slot
    int32_t hash;
    uint32_t slot;  // start slot in a 1024-slot pool
};

TEST(LexpoolHash, KnownTextsHashAndStartWhereExpected) {
    const hashcase cases[] = {
        {"Hola", true, 227834638, 782}, {"", true, 0, 0},         {"\xE9", true, -9439223, 9},
        {"Holass", false, 0, 948},      {"Uhhhh", false, 0, 533}, {"Adicionales", false, 0, 602},
        {"Newgame", false, 0, 602},
    };
    lexpool pool;
    createlexpool(&pool);
    for (const hashcase &c : cases) {
        SCOPED_TRACE(c.text);
        const int32_t hash = stringhash(c.text);
        if (c.knownhash) {
            EXPECT_EQ(hash, c.hash);
        }
        EXPECT_EQ(hashtopos(&pool, static_cast<uint32_t>(hash)), c.slot);
        EXPECT_EQ(stringhashsized(c.text, static_cast<uint32_t>(std::strlen(c.text))), hash);
    }
    destroylexpool(&pool);
}

TEST(LexpoolHash, LongTextsUseTheMultipliersCyclically) {
    // Byte i is weighted by hashvalues[i % 16], with wrap-around in 32 bits.
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint32_t expected = 0;
    for (size_t i = 0; i < text.size(); i++) expected += static_cast<uint32_t>(text[i]) * hashvalues[i % 16];
    EXPECT_EQ(stringhash(text.c_str()), static_cast<int32_t>(expected));
}

// A text of length bytes, none of them NUL, many of them above 0x7F; the
// seed makes texts of equal length differ.
std::string mixedtext(uint32_t length, uint32_t seed) {
    std::string text;
    for (uint32_t i = 0; i < length; i++) text += static_cast<char>(1 + (seed * 97 + i * 53) % 255);
    return text;
}

TEST(LexpoolHash, EveryLengthHashesAsTheSumOfItsBytes) {
    // Lengths on both sides of every width the hash reads at once.
    for (uint32_t length = 0; length <= 48; length++) {
        SCOPED_TRACE(length);
        const std::string text = mixedtext(length, length);
        uint32_t expected = 0;
        for (size_t i = 0; i < text.size(); i++)
            expected += static_cast<uint32_t>(static_cast<signed char>(text[i])) * hashvalues[i % 16];
        EXPECT_EQ(stringhash(text.c_str()), static_cast<int32_t>(expected));
        // The sized form must not count bytes past the length: the bytes
        // after it here would change the hash.
        const std::string padded = text + std::string(16, '\x7f');
        EXPECT_EQ(stringhashsized(padded.data(), length), static_cast<int32_t>(expected));
        if (length < 16) {
            const std::string zeroed = text + std::string(16 - length, '\0');
            EXPECT_EQ(stringhashpadded(zeroed.data()), static_cast<int32_t>(expected));
        }
    }
}

TEST(LexpoolAdd, OffsetsFollowInsertionOrderAndRepeatsAreFree) {
    lexpool pool;
    createlexpool(&pool);
    EXPECT_EQ(sshsearch(&pool, "Hola"), -1);  // 0 is a valid offset: empty finds nothing
    EXPECT_EQ(sshadd(&pool, "Hola"), 0);
    EXPECT_EQ(sshadd(&pool, "Uhhhh"), 5);
    EXPECT_EQ(sshadd(&pool, "Hola"), 0);
    EXPECT_EQ(pool.poolused, 11u);
    EXPECT_EQ(sshadd(&pool, ""), 11);
    EXPECT_EQ(pool.poolused, 12u);
    EXPECT_EQ(pool.slots[0], 11u);
    EXPECT_STREQ(hssoffsettostring(&pool, 5), "Uhhhh");
    EXPECT_EQ(sshsearchin(&pool, "Hola", 782), 0);
    EXPECT_EQ(sshsearchin(&pool, "Hola", 100), -1);  // an empty slot ends the probe
    destroylexpool(&pool);
}

TEST(LexpoolAdd, CollidingTextsProbeByTheFixedStep) {
    lexpool pool;
    createlexpool(&pool);
    EXPECT_EQ(sshadd(&pool, "Adicionales"), 0);
    EXPECT_EQ(sshadd(&pool, "Newgame"), 12);
    EXPECT_EQ(pool.slots[602], 0u);
    EXPECT_EQ(pool.slots[503], 12u);  // (602 + 1298333) mod 1024
    EXPECT_EQ(sshsearch(&pool, "Newgame"), 12);
    destroylexpool(&pool);
}

TEST(LexpoolSearch, FindsOnlyExactTextsAndChangesNothing) {
    lexpool pool;
    createlexpool(&pool);
    sshadd(&pool, "Hola");
    const std::vector<uint32_t> before = slotsof(pool);
    for (const char *absent : {"hola", "HOLA", "Holass", "Hol", "Hola "}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(sshsearch(&pool, absent), -1);
    }
    EXPECT_EQ(pool.poolused, 5u);
    EXPECT_EQ(slotsof(pool), before);
    destroylexpool(&pool);
}

TEST(LexpoolSearch, ATextDifferingInOneByteOrInLengthIsAnother) {
    lexpool pool;
    createlexpoolcustom(&pool, 4096, 1024);
    for (uint32_t length = 1; length <= 40; length++) {
        SCOPED_TRACE(length);
        const std::string text = mixedtext(length, 7);
        const int32_t offset = sshadd(&pool, text.c_str());
        ASSERT_NE(offset, -1);
        EXPECT_EQ(sshsearch(&pool, text.c_str()), offset);
        // Probing from the stored text's own slot makes the pool compare
        // the changed text with it, whatever the changed text hashes to.
        const uint32_t slot = hashtopos(&pool, static_cast<uint32_t>(stringhash(text.c_str())));
        for (uint32_t at = 0; at < length; at++) {
            std::string changed = text;
            changed[at] = static_cast<char>(changed[at] == 'x' ? 'y' : 'x');
            EXPECT_EQ(sshsearchin(&pool, changed.c_str(), slot), -1) << "byte " << at;
        }
        EXPECT_EQ(sshsearchin(&pool, text.substr(0, length - 1).c_str(), slot), -1);
        EXPECT_EQ(sshsearchin(&pool, (text + "x").c_str(), slot), -1);
        // The sized forms read only the given length.
        const std::string followed = text + "\x01\x02";
        EXPECT_EQ(sshsearchsized(&pool, followed.data(), length, stringhashsized(followed.data(), length)), offset);
        EXPECT_EQ(sshaddsized(&pool, followed.data(), length, stringhashsized(followed.data(), length)), offset);
    }
    for (uint32_t length = 1; length <= 40; length++) {
        SCOPED_TRACE(length);
        const std::string text = mixedtext(length, 7);
        EXPECT_STREQ(hssoffsettostring(&pool, static_cast<uint32_t>(sshsearch(&pool, text.c_str()))), text.c_str());
    }
    destroylexpool(&pool);
}

TEST(LexpoolAdd, SizedTextsMatchOnlyTheirOwnBytesAndLength) {
    // A pool of one slot holds one text, so every other text added is
    // compared with it and, being different, finds no room.
    for (uint32_t length = 1; length <= 40; length++) {
        SCOPED_TRACE(length);
        lexpool pool;
        createlexpoolcustom(&pool, 1024, 1);
        const std::string text = mixedtext(length, 7);
        ASSERT_EQ(sshadd(&pool, text.c_str()), 0);
        // The bytes after the length continue the text, so a prefix of it is
        // followed by the stored bytes.
        const std::string padded = text + "x" + std::string(16, '\x01');
        const auto addsized = [&pool](const std::string &bytes, uint32_t size) {
            return sshaddsized(&pool, bytes.data(), size, stringhashsized(bytes.data(), size));
        };
        EXPECT_EQ(addsized(padded, length), 0);
        stdoutcapture capture = startcapture();
        for (uint32_t at = 0; at < length; at++) {
            std::string changed = padded;
            changed[at] = static_cast<char>(changed[at] == 'x' ? 'y' : 'x');
            EXPECT_EQ(addsized(changed, length), -1) << "byte " << at;
        }
        EXPECT_EQ(addsized(padded, length - 1), -1);
        EXPECT_EQ(addsized(padded, length + 1), -1);
        endcapture(capture);
        EXPECT_EQ(pool.poolused, length + 1);
        destroylexpool(&pool);
    }
}

TEST(LexpoolCreate, CountsRiseToPowersOfTwo) {
    const struct {
        uint32_t bytes, slots, poolsize, nslots;
    } cases[] = {
        {1000, 3, 1024, 4}, {1025, 1, 2048, 1}, {1, 1024, 1, 1024}, {0, 0, 1, 1}, {32768, 1023, 32768, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        lexpool pool;
        createlexpoolcustom(&pool, c.bytes, c.slots);
        EXPECT_EQ(pool.poolsize, c.poolsize);
        EXPECT_EQ(pool.nslots, c.nslots);
        EXPECT_EQ(pool.poolused, 0u);
        EXPECT_EQ(pool.reserved, 0u);
        EXPECT_EQ(pool.flags, 0u);
        EXPECT_EQ(slotsof(pool), std::vector<uint32_t>(c.nslots, LEXPOOL_EMPTY));
        destroylexpool(&pool);
    }
}

TEST(LexpoolCapacity, ExactFillIsAcceptedThenOverflowIsReported) {
    lexpool pool;
    createlexpoolcustom(&pool, 8, 4);
    stdoutcapture capture = startcapture();
    const int32_t creando = sshadd(&pool, "Creando");
    const int32_t hola = sshadd(&pool, "Hola");
    const int32_t again = sshadd(&pool, "Creando");
    EXPECT_EQ(endcapture(capture), "Overflow!\n");
    EXPECT_EQ(creando, 0);
    EXPECT_EQ(hola, -1);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(pool.poolused, 8u);
    EXPECT_EQ(sshsearch(&pool, "Hola"), -1);
    destroylexpool(&pool);
}

TEST(LexpoolCapacity, FullSlotArrayEndsTheProbe) {
    lexpool pool;
    createlexpoolcustom(&pool, 1024, 2);
    EXPECT_EQ(sshadd(&pool, "a"), 0);
    EXPECT_EQ(sshadd(&pool, "b"), 2);
    stdoutcapture capture = startcapture();
    const int32_t third = sshadd(&pool, "c");
    const int32_t search = sshsearch(&pool, "c");
    EXPECT_EQ(endcapture(capture), "Overflow!\n");
    EXPECT_EQ(third, -1);
    EXPECT_EQ(search, -1);
    EXPECT_EQ(pool.poolused, 4u);
    EXPECT_EQ(sshadd(&pool, "b"), 2);  // stored texts are still found
    destroylexpool(&pool);
}

TEST(LexpoolFlags, LinkedModeIsReportedAndDoesNothing) {
    lexpool pool;
    createlexpool(&pool);
    sshadd(&pool, "Hola");
    sshsetflagis(&pool, 7);
    EXPECT_EQ(sshgetflags(&pool), 7u);
    sshsetflagis(&pool, HSS_LINKED);
    EXPECT_EQ(sshgetflags(&pool), HSS_LINKED);  // replaced, not or-ed
    stdoutcapture capture = startcapture();
    const int32_t added = sshadd(&pool, "Nuevo");
    const int32_t found = sshsearch(&pool, "Hola");
    const int32_t foundin = sshsearchin(&pool, "Hola", 782);
    EXPECT_EQ(endcapture(capture), "HSS_LINKED Unimplemented\nHSS_LINKED Unimplemented\nHSS_LINKED Unimplemented\n");
    EXPECT_EQ(added, -1);
    EXPECT_EQ(found, -1);
    EXPECT_EQ(foundin, -1);
    EXPECT_EQ(pool.poolused, 5u);
    sshsetflagis(&pool, 0);
    EXPECT_EQ(sshsearch(&pool, "Hola"), 0);
    destroylexpool(&pool);
}

TEST(LexpoolDestroy, ReleasesOnceAndCanBeCalledAgain) {
    lexpool pool;
    createlexpool(&pool);
    sshadd(&pool, "Hola");
    destroylexpool(&pool);
    EXPECT_EQ(pool.pool, nullptr);
    EXPECT_EQ(pool.slots, nullptr);
    EXPECT_EQ(pool.poolused, 5u);
    destroylexpool(&pool);
    createlexpool(&pool);  // a destroyed record can be created again
    EXPECT_EQ(sshadd(&pool, "Uhhhh"), 0);
    destroylexpool(&pool);
}

}  // namespace
