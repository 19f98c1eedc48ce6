// Who may do what: a key's access to each audience of route and to the
// characters, a running server's view of the keys file (a revoked key ends
// at once) and the slowing of failed keys per address.
#include "core/keys/access.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

// Pins the access rules as tables of cases, then follows one key cache through changes of its
// file, then drives the failed-key throttle with made-up instants. The first two tests share these
// four viewers, which their cases hold by reference. The cache test depends on its order: give,
// revoke, give again, break and mend all act on the same folder and the same cache, so an answer
// kept too long would show. No test waits for a clock to move.
const viewer NOBODY{};
const viewer GM{true, keyrole::gm, ""};
const viewer KARA{true, keyrole::player, "kara.char"};
const viewer ORM{true, keyrole::player, "orm.char"};

// Visibility and roller decide together. A gm roll is hidden even from the player who made it, a
// blind one tells its roller only that it was rolled, and a self roll is full for its roller and
// the game master. An empty roller matches no one: neither KARA nor NOBODY gets to see such a self
// roll.
TEST(Access, RollsByVisibility) {
    struct sightcase {
        const viewer &who;
        visibility seen;
        const char *roller;
        sight expected;
    } cases[] = {
        {KARA, visibility::all, "orm.char", sight::full},   {NOBODY, visibility::all, "", sight::full},
        {GM, visibility::gm, "kara.char", sight::full},     {GM, visibility::blind, "kara.char", sight::full},
        {GM, visibility::self, "kara.char", sight::full},   {KARA, visibility::gm, "", sight::none},
        {KARA, visibility::gm, "kara.char", sight::none},   {KARA, visibility::blind, "kara.char", sight::rolled},
        {ORM, visibility::blind, "kara.char", sight::none}, {KARA, visibility::blind, "", sight::none},
        {KARA, visibility::self, "kara.char", sight::full}, {ORM, visibility::self, "kara.char", sight::none},
        {KARA, visibility::self, "", sight::none},          {NOBODY, visibility::self, "", sight::none},
    };
    for (const sightcase &test : cases)
        EXPECT_EQ(sightof(test.who, test.seen, test.roller), test.expected)
            << test.who.character << " " << visibilityname(test.seen) << " " << test.roller;
    for (const char *name : {"all", "gm", "blind", "self"}) {
        visibility seen = visibility::all;
        EXPECT_TRUE(readvisibility(name, &seen));
        EXPECT_STREQ(visibilityname(seen), name);
    }
    // Starts at gm so that a refused name is seen to leave the value alone. "GM" and "all " show
    // that neither case nor a trailing blank is forgiven.
    visibility seen = visibility::gm;
    for (const char *bad : {"", "GM", "secret", "all "}) EXPECT_FALSE(readvisibility(bad, &seen)) << bad;
    EXPECT_EQ(seen, visibility::gm);
}

// Reading another's sheet follows the othersview setting; writing to it is refused even at full. A
// player's own sheet and the game master are unaffected by the setting, as their cases with none
// show.
TEST(Access, ByRoleRouteAndCharacter) {
    struct accesscase {
        const char *what;
        const viewer &who;
        audience route;
        bool writes;
        const char *character;
        othersview others;
        grant expected;
    } cases[] = {
        {"the join page, no key", NOBODY, audience::anyone, false, "", othersview::summary, grant::allowed},
        {"the party page, no key", NOBODY, audience::anykey, false, "", othersview::summary, grant::refused},
        {"a sheet, no key", NOBODY, audience::characters, false, "kara.char", othersview::full, grant::refused},
        {"the screen, no key", NOBODY, audience::gm, false, "", othersview::full, grant::refused},
        {"the party page, a player", KARA, audience::anykey, false, "", othersview::none, grant::allowed},
        {"the screen, a player", KARA, audience::gm, false, "", othersview::full, grant::refused},
        {"the tracker's API, a player", KARA, audience::gm, true, "", othersview::full, grant::refused},
        {"its own sheet", KARA, audience::characters, false, "kara.char", othersview::none, grant::allowed},
        {"its own save", KARA, audience::characters, true, "kara.char", othersview::none, grant::allowed},
        {"another's sheet, summary", KARA, audience::characters, false, "orm.char", othersview::summary,
         grant::summary},
        {"another's sheet, full", KARA, audience::characters, false, "orm.char", othersview::full, grant::allowed},
        {"another's sheet, none", KARA, audience::characters, false, "orm.char", othersview::none, grant::refused},
        {"another's save, full", KARA, audience::characters, true, "orm.char", othersview::full, grant::refused},
        {"another's level, full", ORM, audience::characters, true, "kara.char", othersview::full, grant::refused},
        {"any save, the game master", GM, audience::characters, true, "orm.char", othersview::none, grant::allowed},
        {"the screen, the game master", GM, audience::gm, true, "", othersview::none, grant::allowed},
    };
    for (const accesscase &test : cases)
        EXPECT_EQ(accessfor(test.who, test.route, test.writes, test.character, test.others), test.expected)
            << test.what;
    // The viewer for everyone passes where only a game master would: a write on a gm route.
    EXPECT_EQ(accessfor(everyonesviewer(), audience::gm, true, "", othersview::none), grant::allowed);
}

TEST(Access, OthersViewNames) {
    // Starts at full, so that reading "none" has to change it.
    othersview view = othersview::full;
    EXPECT_TRUE(readothersview("none", &view));
    EXPECT_EQ(view, othersview::none);
    EXPECT_FALSE(readothersview("some", &view));
}

TEST(Access, ARunningServerSeesARevokeAtOnce) {
    scratchfolder scratch;
    const std::string characters = scratch.path + "/characters";
    writefile(characters + "/kara.char", "name: Kara\n");
    keycache cache;
    cache.path = keysfilepath(characters);
    // Asked before any key is given, which also gives the cache a chance to remember an empty
    // state that the next lookups must see past.
    EXPECT_FALSE(lookupkey(&cache, std::string(32, 'a')));

    result<keyshown> kara = giveplayerkey(characters, "kara.char");
    ASSERT_TRUE(kara && kara->key);
    std::optional<viewer> found = lookupkey(&cache, *kara->key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->character, "kara.char");
    EXPECT_EQ(found->role, keyrole::player);

    ASSERT_TRUE(revokekey(characters, "kara.char"));
    EXPECT_FALSE(lookupkey(&cache, *kara->key));
    result<keyshown> again = giveplayerkey(characters, "kara.char");
    ASSERT_TRUE(again && again->key);
    EXPECT_TRUE(lookupkey(&cache, *again->key));

    // A keys file that breaks admits no key until it is mended.
    const std::string kept = readfile(cache.path);
    // The good line for the key is still in the file; one bad line is enough to refuse it.
    writefile(cache.path, kept + "broken\n");
    EXPECT_FALSE(lookupkey(&cache, *again->key));
    // The very text from before comes back, and the same key must be admitted again without a new
    // cache.
    writefile(cache.path, kept);
    EXPECT_TRUE(lookupkey(&cache, *again->key));
}

TEST(Access, FailedKeysAreSlowedPerAddress) {
    keythrottle throttle;
    const auto start = std::chrono::steady_clock::now();
    // Permission is asked before each failure is noted, so the last permitted try is made with
    // MAXFAILEDKEYS - 1 failures on record.
    for (unsigned i = 0; i < MAXFAILEDKEYS; i++) {
        EXPECT_TRUE(keyallowed(&throttle, "192.0.2.1", start)) << i;
        keyfailed(&throttle, "192.0.2.1", start);
    }
    EXPECT_FALSE(keyallowed(&throttle, "192.0.2.1", start + FAILEDKEYWINDOW / 2));
    EXPECT_TRUE(keyallowed(&throttle, "192.0.2.2", start));
    // The window is over exactly at its length, not one tick later; half way through, the address
    // was still refused.
    EXPECT_TRUE(keyallowed(&throttle, "192.0.2.1", start + FAILEDKEYWINDOW));

    // Beyond the addresses tracked, the rest share one window: the map stays
    // bounded and a flood of new addresses is slowed as one.
    keythrottle flooded;
    // The first MAXTRACKEDADDRESSES names get a record each with one failure. The MAXFAILEDKEYS
    // names after them fall into the shared record and fill it, hence the bound of one more than
    // the limit.
    for (size_t i = 0; i < MAXTRACKEDADDRESSES + MAXFAILEDKEYS; i++)
        keyfailed(&flooded, "flood-" + std::to_string(i), start);
    EXPECT_LE(flooded.addresses.size(), MAXTRACKEDADDRESSES + 1);
    EXPECT_FALSE(keyallowed(&flooded, "yet-another", start));
    // An address with its own record is judged by its single failure, not by the full shared one.
    EXPECT_TRUE(keyallowed(&flooded, "flood-0", start));
}

}  // namespace
