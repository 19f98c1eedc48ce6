// The characters folder of the server: the longest names it takes still
// save, a save replaces only the version it was computed from, and a save
// or a change of a ledger that fails says why.
#include "server/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/base/atomicfile.h"
#include "core/development/commit.h"
#include "core/game/ruletables.h"
#include "testutil.h"

namespace {

// A store open on a folder; closed with the test.
struct openedstore {
    explicit openedstore(const std::string &dir) {
        std::string error;
        opened = openstore(&store, dir, &error);
    }
    ~openedstore() {
        closestore(&store);
    }
    charstore store;
    bool opened = false;
};

writestatus create(charstore *store, const std::string &name, std::string_view bytes, std::string *reason) {
    precondition fresh;
    fresh.mustnotexist = true;
    std::string etag;
    return writecharacter(store, name, bytes, fresh, &etag, reason);
}

TEST(CharacterStore, TheLongestNameSavesAndOneByteMoreIsRefused) {
    scratchfolder dir;
    openedstore opened(dir.path);
    ASSERT_TRUE(opened.opened);
    const std::string longest = std::string(233 - 5, 'a') + ".char";
    const std::string over = "b" + longest;
    EXPECT_TRUE(validcharname(longest));
    EXPECT_FALSE(validcharname(over));
    std::string reason;
    EXPECT_EQ(create(&opened.store, longest, "Name=x\n", &reason), writestatus::ok) << reason;
    EXPECT_EQ(readfile(dir.path + "/" + longest), "Name=x\n");
    EXPECT_EQ(create(&opened.store, over, "Name=x\n", &reason), writestatus::failed);
    EXPECT_EQ(reason, "not a character file name");
    EXPECT_EQ(create(&opened.store, longest, "Name=y\n", &reason), writestatus::stale);
    EXPECT_EQ(readfile(dir.path + "/" + longest), "Name=x\n");
}

// The compare-and-swap under every save: a file changed since the version
// a save was computed from, or held open by another writer, is never
// replaced, and no temporary file stays.
TEST(CharacterStore, ASaveReplacesOnlyTheVersionItWasComputedFrom) {
    scratchfolder dir;
    const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string file = dir.path + "/a.char";
    std::string error;
    writefile(file, "old\n");
    EXPECT_EQ(swapifunchanged(folder, "a.char", "new\n", 0644, fileversion("other\n"), &error), swapstatus::stale);
    EXPECT_EQ(readfile(file), "old\n");
    {
        // An editor that has the file open, writing in place.
        const int editor = open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(editor, 0);
        EXPECT_EQ(swapifunchanged(folder, "a.char", "new\n", 0644, fileversion("old\n"), &error), swapstatus::stale);
        EXPECT_EQ(readfile(file), "old\n");
        close(editor);
    }
    EXPECT_EQ(swapifunchanged(folder, "a.char", "new\n", 0644, fileversion("old\n"), &error), swapstatus::ok) << error;
    EXPECT_EQ(readfile(file), "new\n");
    EXPECT_EQ(swapifunchanged(folder, "gone.char", "new\n", 0644, fileversion(""), &error), swapstatus::stale);
    size_t names = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path)) names++;
    EXPECT_EQ(names, 1u) << "a temporary file stayed";
    close(folder);
}

// A tmpfs of its own under a scratch folder, unmounted with the test;
// mounting needs root, so the tests that need one skip without it.
struct smallfilesystem {
    explicit smallfilesystem(const std::string &where) : path(where) {
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") == 0;
    }
    ~smallfilesystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    bool readonly() {
        return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::string path;
    bool mounted = false;
};

TEST(CharacterStore, AFailedSaveSaysWhyAndLeavesTheOldFile) {
    scratchfolder dir;
    smallfilesystem disk(dir.path);
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    writefile(dir.path + "/brenna.char", "Name=Brenna\n");
    openedstore opened(dir.path);
    ASSERT_TRUE(opened.opened);
    precondition any;
    any.anyexisting = true;
    std::string etag, reason;
    const std::string large(MAXFILEBYTES, 'x');  // over the 64 KiB of the device
    EXPECT_EQ(writecharacter(&opened.store, "brenna.char", large, any, &etag, &reason), writestatus::failed);
    EXPECT_EQ(reason, "no space left on the device");
    EXPECT_EQ(readfile(dir.path + "/brenna.char"), "Name=Brenna\n");

    ASSERT_TRUE(disk.readonly());
    EXPECT_EQ(writecharacter(&opened.store, "brenna.char", "Name=B\n", any, &etag, &reason), writestatus::failed);
    EXPECT_EQ(reason, "the folder is read-only");
    EXPECT_EQ(create(&opened.store, "idris.char", "Name=Idris\n", &reason), writestatus::failed);
    EXPECT_EQ(reason, "the folder is read-only");
    EXPECT_EQ(readfile(dir.path + "/brenna.char"), "Name=Brenna\n");
}

// A change whose ledger cannot be written says why in words, and leaves
// the file as it was.
TEST(CharacterStore, AFailedChangeOfTheLedgerSaysWhy) {
    scratchfolder dir;
    smallfilesystem disk(dir.path);
    if (!disk.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string file = dir.path + "/brenna.char", text = readfile(datadir() + "/characters/brenna.char");
    writefile(file, text);
    {
        // The rest of the device filled.
        const int filler = open((dir.path + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(filler, 0);
        writeall(filler, std::string(size_t{64} << 10, 'x'));
        close(filler);
    }
    quorlen_game game{};
    quorlen_gamereport loaded;
    quorlen_newgamesized(&game, datadir().c_str(), 1, &loaded);
    ruletables tables;
    loadruletables(datadir(), &tables);
    const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const developplace place{folder, "brenna.char", folder, "brenna.char.log", "brenna.char", 100};
    developrequest buy;
    buy.buys = {"Trepar"};
    const auto words = [](std::string_view field) { return std::string(field); };
    const result<developresult> full = developfile(game, {&tables, game.stats}, place, buy, false);
    ASSERT_FALSE(full);
    EXPECT_EQ(errortext(full.error(), words), "cannot write the ledger of brenna.char: no space left on the device");
    ASSERT_TRUE(disk.readonly());
    const result<developresult> readonly = developfile(game, {&tables, game.stats}, place, buy, false);
    ASSERT_FALSE(readonly);
    EXPECT_EQ(errortext(readonly.error(), words), "cannot write the ledger of brenna.char: the folder is read-only");
    EXPECT_EQ(readfile(file), text);
    close(folder);
    quorlen_destroygame(&game);
}

TEST(CharacterStore, AFolderWithoutWritePermissionSaysSo) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes in any folder";
    scratchfolder dir;
    openedstore opened(dir.path);
    ASSERT_TRUE(opened.opened);
    chmod(dir.path.c_str(), 0555);
    std::string reason;
    EXPECT_EQ(create(&opened.store, "idris.char", "Name=Idris\n", &reason), writestatus::failed);
    EXPECT_EQ(reason, "no permission to write in the folder");
    chmod(dir.path.c_str(), 0755);
}

}  // namespace
