// cmake --install: the programs land in bin, the game data in
// share/quorlen/data and the man pages in share/man/man1, and a game master
// can play from there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// The files under dir, as paths relative to it.
std::set<std::string> filesunder(const fs::path &dir) {
    std::set<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir).string());
    return files;
}

TEST(Install, PutsTheProgramsAndTheDataUnderThePrefix) {
    const scratchfolder installed;
    const std::string &prefix = installed.path;
    const std::string command = std::string("'") + QUORLEN_CMAKE + "' --install '" + QUORLEN_BUILD_DIR +
                                "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char *program :
         {"bin/quorlen", "bin/sheetcalc", "libexec/quorlen/tabletour", "libexec/quorlen/poolprobe"}) {
        const fs::path path = fs::path(prefix) / program;
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << path;
    }
    for (const char *page : {"share/man/man1/quorlen.1", "share/man/man1/sheetcalc.1"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / page)) << page;
    const fs::path data = fs::path(prefix) / "share/quorlen/data";
    EXPECT_EQ(filesunder(data), filesunder(datadir()));
    // The installed programs read the installed data.
    const std::string treasure =
        "'" + prefix + "/bin/quorlen' treasure --data '" + data.string() + "' --seed 9 w >/dev/null 2>&1";
    EXPECT_EQ(std::system(treasure.c_str()), 0);
    // Without --data, from a folder without tables, the installed data is found.
    const std::string fromroot = "cd / && '" + prefix + "/bin/quorlen' treasure --seed 9 w >/dev/null 2>&1";
    EXPECT_EQ(std::system(fromroot.c_str()), 0);
    const std::string check = "cd '" + data.string() + "' && '" + prefix + "/bin/quorlen' check >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
