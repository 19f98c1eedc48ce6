// The keys of the served game: made once and shown only then, kept as
// digests in a private file beside the characters folder, found again by
// the key, ended by revoke; a broken keys file is reported, never written
// over; and quorlen keys prints the pinned JSON.
#include "core/keys/keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "testutil.h"

namespace {

// Gives each test its own scratch folder with two characters and no keys file yet. The keys file
// is expected beside the characters folder rather than in it, so the calls under test can derive
// its place from the characters path alone.
struct keysfolder {
    scratchfolder scratch;
    // Members are initialised in the order they are declared, so scratch has to stay above this
    // line, which reads its path.
    std::string characters = scratch.path + "/characters";
    keysfolder() {
        writefile(characters + "/kara.char", "name: Kara\n");
        writefile(characters + "/orm.char", "name: Orm\n");
    }
    std::string keysfile() const {
        return scratch.path + "/keys";
    }
};

TEST(Keys, MadeOnceFoundByTheKeyAndEndedByRevoke) {
    keysfolder folder;
    result<keyshown> gm = givegmkey(folder.characters);
    // The character is named by its full path here and by its bare file name further down. Both
    // must lead to the same entry, or the second request would make another key instead of finding
    // this one.
    result<keyshown> kara = giveplayerkey(folder.characters, folder.characters + "/kara.char");
    ASSERT_TRUE(gm && kara);
    // The key is optional and is set only for the request that made it. It has to be checked here
    // because the lines below dereference it, which is undefined for an empty optional.
    ASSERT_TRUE(gm->key && kara->key);
    EXPECT_TRUE(keyform(*gm->key));
    EXPECT_EQ(keypath(*kara->key), "/k/" + *kara->key);
    EXPECT_NE(*gm->key, *kara->key);

    // A second request finds the key kept and cannot show it.
    result<keyshown> again = giveplayerkey(folder.characters, "kara.char");
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->key);
    EXPECT_FALSE(again->created);

    // Only digests are kept, in a file only its owner reads.
    const std::string text = readfile(folder.keysfile());
    // The file is searched for the keys as they were shown: a hit would mean that a reader of the
    // file could use them.
    EXPECT_EQ(text.find(*gm->key), std::string::npos);
    EXPECT_EQ(text.find(*kara->key), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(folder.keysfile().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, where 0600 is read and write
    // for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto &entry : std::filesystem::directory_iterator(folder.scratch.path))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    result<keyring> ring = readkeyring(folder.keysfile());
    ASSERT_TRUE(ring);
    std::optional<keyentry> found = findkey(*ring, *kara->key);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->role, keyrole::player);
    EXPECT_EQ(found->character, "kara.char");
    ASSERT_TRUE(findkey(*ring, *gm->key));
    EXPECT_EQ(findkey(*ring, *gm->key)->role, keyrole::gm);
    // The last character is swapped for one that surely differs: a key ending in 0 now ends in 1,
    // and one with another ending now ends in 0. The length stays the same, so the lookup has to
    // fail on the content.
    std::string wrong = *kara->key;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_FALSE(findkey(*ring, wrong));
    EXPECT_FALSE(findkey(*ring, ""));
    // The key is copied before the 0 is added, since the checks after revoke still need it
    // unchanged. A longer text that begins with a real key must not match.
    EXPECT_FALSE(findkey(*ring, std::string(*kara->key).append("0")));

    result<std::vector<keyshown>> listed = listkeys(folder.characters);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].role, keyrole::gm);
    // Listing works from the digests kept, so it has no key to show for either entry.
    EXPECT_FALSE((*listed)[1].key);

    ASSERT_TRUE(revokekey(folder.characters, "kara.char"));
    // The ring is a copy of the file as it was when read, so it is read again. The old one would
    // still find the revoked key.
    ring = readkeyring(folder.keysfile());
    ASSERT_TRUE(ring);
    EXPECT_FALSE(findkey(*ring, *kara->key));
    EXPECT_TRUE(findkey(*ring, *gm->key));
    // Revoking a second time is an error and not a silent success, which tells the caller that
    // nothing was there to end.
    EXPECT_EQ(revokekey(folder.characters, "kara.char").error().code, errorcode::nokey);

    // Made again after revoke, the key is a new one.
    result<keyshown> renewed = giveplayerkey(folder.characters, "kara.char");
    ASSERT_TRUE(renewed && renewed->key);
    EXPECT_NE(*renewed->key, *kara->key);
}

TEST(Keys, RefusesWhatIsNoCharacterOfTheFolder) {
    keysfolder folder;
    // The first target has the form of a character file name but no such file exists. The others
    // are refused for their form: a path leading out of the folder, a missing .char, and a leading
    // dot.
    struct refusal {
        const char *target;
        errorcode code;
    } cases[] = {
        {"nobody.char", errorcode::filenotfound},
        {"../keys", errorcode::notcharname},
        {"kara", errorcode::notcharname},
        {".hidden.char", errorcode::notcharname},
    };
    for (const refusal &test : cases) {
        result<keyshown> shown = giveplayerkey(folder.characters, test.target);
        ASSERT_FALSE(shown) << test.target;
        EXPECT_EQ(shown.error().code, test.code) << test.target;
    }
    // With no keys file at all, revoke answers as it does for a missing entry, not with a read
    // error.
    EXPECT_EQ(revokekey(folder.characters, GMTARGET).error().code, errorcode::nokey);
    // No refused request may leave a keys file behind, so the target has to be checked before
    // anything is written.
    EXPECT_FALSE(std::filesystem::exists(folder.keysfile()));
}

TEST(Keys, ABrokenKeysFileIsReportedAndKept) {
    // A digest is written as 64 lower-case characters. The cases with 63 of them and with capitals
    // show that neither is accepted.
    const std::string digest(64, 'a');
    struct brokencase {
        std::string text;
        size_t line;
    } cases[] = {
        {"gm -\n", 1},
        {"gm - " + std::string(63, 'a') + "\n", 1},
        {"gm - " + std::string(64, 'A') + "\n", 1},
        {"# header\ngm - " + digest + "\ngm - " + digest + "\n", 3},
        {"player orm.char " + digest + "\nplayer orm.char " + digest + "\n", 2},
        {"player ../orm.char " + digest + "\n", 1},
        {"gm orm.char " + digest + "\n", 1},
        {"owner orm.char " + digest + "\n", 1},
    };
    for (const brokencase &test : cases) {
        result<keyring> ring = parsekeyring(test.text, "keys");
        ASSERT_FALSE(ring) << test.text;
        EXPECT_EQ(ring.error().code, errorcode::keysbroken) << test.text;
        // The first detail of the error carries the line number as text. Using at() makes a
        // missing detail an exception instead of an undefined read.
        EXPECT_EQ(ring.error().details.at(0), std::to_string(test.line)) << test.text;
    }

    // What the file holds round-trips, and a broken one is not replaced.
    keysfolder folder;
    ASSERT_TRUE(givegmkey(folder.characters));
    ASSERT_TRUE(giveplayerkey(folder.characters, "orm.char"));
    const std::string kept = readfile(folder.keysfile());
    result<keyring> ring = parsekeyring(kept, "keys");
    ASSERT_TRUE(ring);
    // Writing out what was parsed must give the same bytes, so rewriting the file for one entry
    // leaves the others as they were.
    EXPECT_EQ(keyringtext(*ring), kept);
    // One incomplete line follows two good entries. The request below must fail although the rest
    // can be read, for writing back only the good part would lose what the owner had there.
    writefile(folder.keysfile(), kept + "player\n");
    EXPECT_EQ(giveplayerkey(folder.characters, "kara.char").error().code, errorcode::keysbroken);
    EXPECT_EQ(readfile(folder.keysfile()), kept + "player\n");
}

TEST(Keys, DigestsCompareWhole) {
    const keydigest digest = digestof("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(samedigest(digest, digestof("0123456789abcdef0123456789abcdef")));
    // One bit is flipped in the first, a middle and the last byte in turn. A comparison that
    // skipped an end or stopped halfway would still call one of these pairs the same.
    for (size_t at : {size_t{0}, KEYDIGESTBYTES / 2, KEYDIGESTBYTES - 1}) {
        keydigest other = digest;
        other[at] ^= 1;
        EXPECT_FALSE(samedigest(digest, other)) << at;
    }
}

TEST(KeysCommand, PrintsThePinnedJsonAndShowsAKeyOnlyWhenMade) {
    keysfolder folder;
    // The single quotes keep the folder a single argument even if its path holds spaces.
    const std::string where = "--characters '" + folder.characters + "' --format json";
    programrun made = runprogram(folder.scratch.path, "quorlen", "keys add kara.char " + where);
    ASSERT_EQ(made.status, 0) << made.err;
    const nlohmann::json shown = nlohmann::json::parse(made.out);
    EXPECT_EQ(shown["role"], "player");
    EXPECT_EQ(shown["character"], "kara.char");
    ASSERT_TRUE(shown["key"].is_string());
    EXPECT_EQ(shown["path"], "/k/" + shown["key"].get<std::string>());

    programrun gm = runprogram(folder.scratch.path, "quorlen", "keys gm " + where);
    ASSERT_EQ(gm.status, 0) << gm.err;
    EXPECT_EQ(nlohmann::json::parse(gm.out)["character"], nullptr);
    programrun again = runprogram(folder.scratch.path, "quorlen", "keys gm " + where);
    ASSERT_EQ(again.status, 0) << again.err;
    // The whole object is compared, so a member added or left out fails too. A repeated request
    // still succeeds with status 0, but key and path are null because the key cannot be shown
    // again.
    EXPECT_EQ(nlohmann::json::parse(again.out),
              nlohmann::json::parse(R"({"role":"gm","character":null,"key":null,"path":null})"));
    // Without --format json the same request prints text, which names the command that ends the
    // kept key, the way to get a new one.
    programrun text = runprogram(folder.scratch.path, "quorlen", "keys gm --characters '" + folder.characters + "'");
    EXPECT_NE(text.out.find("quorlen keys revoke gm"), std::string::npos) << text.out;

    programrun listed = runprogram(folder.scratch.path, "quorlen", "keys list " + where);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json keys = nlohmann::json::parse(listed.out);
    ASSERT_EQ(keys.size(), 2u);
    // The player's key was made first in this test, yet the gm entry is listed first, so the order
    // is not that of making.
    EXPECT_EQ(keys[0]["role"], "gm");
    EXPECT_EQ(keys[1]["character"], "kara.char");
    EXPECT_EQ(keys[1]["key"], nullptr);

    // These three end with status 2: a character that does not exist, a missing target, and
    // orm.char, which exists but was given no key. The revoke that succeeds comes last, since the
    // checks above need kara's key.
    EXPECT_EQ(runprogram(folder.scratch.path, "quorlen", "keys add nobody.char " + where).status, 2);
    EXPECT_EQ(runprogram(folder.scratch.path, "quorlen", "keys add " + where).status, 2);
    EXPECT_EQ(runprogram(folder.scratch.path, "quorlen", "keys revoke orm.char " + where).status, 2);
    EXPECT_EQ(runprogram(folder.scratch.path, "quorlen", "keys revoke kara.char " + where).status, 0);
}

}  // namespace
