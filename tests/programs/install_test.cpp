// Where the programs find their data: cmake --install puts the programs in
// bin, the game data in share/quorlen/data and the man pages in
// share/man/man1, and a game master can play from there; every subcommand
// and the server choose their data folder by one rule, and the server of
// the installed data keeps the characters in the player's own folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

// The files under dir, as paths relative to it; with only, those whose name
// ends in one of its extensions.
std::set<std::string> filesunder(const fs::path &dir, const std::set<std::string> &only = {}) {
    std::set<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && (only.empty() || only.contains(entry.path().extension().string())))
            files.insert(fs::relative(entry.path(), dir).string());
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
    for (const char *page : {"share/man/man1/quorlen.1.gz", "share/man/man1/sheetcalc.1.gz"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / page)) << page;
    EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "share/doc/quorlen/copyright"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / "lib/systemd/user/quorlen.service"));
    // The game's tables and characters, and nothing that playing in data/
    // may have left beside them.
    const fs::path data = fs::path(prefix) / "share/quorlen/data";
    EXPECT_EQ(filesunder(data), filesunder(datadir(), {".table", ".char"}));
    EXPECT_FALSE(fs::exists(data / "encounters"));
    // The installed programs read the installed data.
    const std::string treasure =
        "'" + prefix + "/bin/quorlen' treasure --data '" + data.string() + "' --seed 9 w >/dev/null 2>&1";
    EXPECT_EQ(std::system(treasure.c_str()), 0);
    // Without --data, from a folder without tables, the installed data is found.
    const scratchfolder out;
    const std::string fromroot =
        "cd / && '" + prefix + "/bin/quorlen' treasure --seed 9 w >/dev/null 2>'" + out.path + "/err'";
    const std::string said = "tables: " + data.string() + "\nseed: 9\n";
    EXPECT_EQ(std::system(fromroot.c_str()), 0);
    EXPECT_EQ(readfile(out.path + "/err"), said);
    const std::string check = "cd '" + data.string() + "' && '" + prefix + "/bin/quorlen' check >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// A game folder g3 whose tables differ from the bundled ones (Dificil is
// -50, the Salteador has 99 hits), with a character and an encounter, an
// empty folder, and a character file in no game folder.
struct gamefolders {
    scratchfolder root;
    gamefolders() {
        fs::copy(datadir(), root.path + "/g3", fs::copy_options::recursive);
        const std::string difficulties = root.path + "/g3/maniobras/dificultades.table";
        std::string text = readfile(difficulties);
        text.replace(text.find("-10"), 3, "-50");
        writefile(difficulties, text);
        const std::string creatures = root.path + "/g3/encuentros/criaturas.table";
        text = readfile(creatures);
        const size_t robber = text.find("Salteador");
        text.replace(text.find("40", robber), 2, "99");
        writefile(creatures, text);
        fs::copy(datadir() + "/characters/brenna.char", root.path + "/g3/characters/tor.char");
        writefile(root.path + "/loose/tor.char", readfile(datadir() + "/characters/brenna.char"));
        fs::create_directories(root.path + "/elsewhere");
        fs::create_directories(root.path + "/g3/encounters");
        EXPECT_EQ(runprogram(root.path, "quorlen", "encounter new g3/encounters/x.enc").status, 0);
    }
};

// The installed data of the build tree: its share/ beside its bin/.
std::string builddata() {
    return (fs::canonical(programpath("quorlen")).parent_path().parent_path() / "share/quorlen/data").string();
}

TEST(DataFolder, OneRuleForEverySubcommand) {
    const gamefolders folders;
    const std::string data = datadir();
    struct foldercase {
        const char *dir;  // run in, under the scratch folder
        std::string arguments;
        const char *shows;  // in the output
        std::string said;   // on standard error
    };
    const std::string skill = "skill --dice 50 --difficulty Dificil Percepcion ";
    const foldercase cases[] = {
        // The game folder of the character or encounter file named.
        {"elsewhere", skill + "../g3/characters/tor.char", "Dificil -50", "tables: ../g3\n"},
        {"elsewhere", "encounter add ../g3/encounters/x.enc --creature Salteador", "hits 99/99", "tables: ../g3\n"},
        {"elsewhere", "develop ../g3/characters/tor.char", "level 6", "tables: ../g3\n"},
        {"elsewhere", "sheet ../g3/characters/tor.char", "Brenna", "tables: ../g3\n"},
        {"g3/characters", skill + "tor.char", "Dificil -50", "tables: ..\n"},
        {"g3", skill + "'" + data + "/characters/brenna.char'", "Dificil -10", "tables: " + data + "\n"},
        // The working folder, said by nothing: it is where the user stands.
        {"g3", skill + "../loose/tor.char", "Dificil -50", ""},
        {"g3", skill + "characters/tor.char", "Dificil -50", ""},
        // --data before anything.
        {"elsewhere", skill + "--data ../g3 '" + data + "/characters/brenna.char'", "Dificil -50", ""},
        // Else the installed data.
        {"elsewhere", skill + "../loose/tor.char", "Dificil -10", "tables: " + builddata() + "\n"},
    };
    for (const foldercase &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + ": " + c.arguments);
        const programrun run = runprogram(folders.root.path + "/" + c.dir, "quorlen", c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
        EXPECT_EQ(run.err, c.said);
    }
}

// What quorlen serve printed as it started in dir with XDG_DATA_HOME set to
// xdg and these arguments, stopped by SIGTERM once it printed its address
// (or after 30 s).
std::string servestart(const std::string &dir, const std::string &xdg, const std::string &arguments) {
    const scratchfolder out;
    const std::string log = "'" + out.path + "/out'";
    const std::string command = "cd '" + dir + "' && { XDG_DATA_HOME='" + xdg + "' '" + programpath("quorlen") +
                                "' serve --listen 127.0.0.1:0 " + arguments + " >" + log +
                                " 2>&1 </dev/null & pid=$!; for i in $(seq 300); do grep -q '^open ' " + log +
                                " && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; kill -TERM $pid "
                                "2>/dev/null; wait $pid; }";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readfile(out.path + "/out");
    return readfile(out.path + "/out");
}

TEST(DataFolder, TheServerOfTheInstalledDataKeepsTheCharactersInThePlayersFolder) {
    const gamefolders folders;
    const std::string elsewhere = folders.root.path + "/elsewhere", xdg = folders.root.path + "/xdg";
    const std::string own = xdg + "/quorlen/characters";
    EXPECT_NE(servestart(elsewhere, xdg, "").find("tables from " + builddata() + ", characters from " + own + "\n"),
              std::string::npos);
    EXPECT_EQ(filesunder(own), filesunder(datadir() + "/characters")) << "the examples are copied on first start";
    EXPECT_TRUE(fs::is_directory(xdg + "/quorlen/encounters"));
    // Later starts leave the player's folder as it is: an edit stands and a
    // removed example does not come back.
    writefile(own + "/brenna.char", "edited\n");
    fs::remove(own + "/idris.char");
    servestart(elsewhere, xdg, "");
    EXPECT_EQ(readfile(own + "/brenna.char"), "edited\n");
    EXPECT_FALSE(fs::exists(own + "/idris.char"));
    EXPECT_EQ(filesunder(xdg + "/quorlen"),
              (std::set<std::string>{"characters/brenna.char", "characters/ysolde.char"}));
    // A data folder of the rule is played in its own characters folder.
    EXPECT_NE(servestart(folders.root.path + "/g3", xdg, "").find("tables from ., characters from ./characters\n"),
              std::string::npos);
    EXPECT_NE(servestart(elsewhere, xdg, "--characters ../g3/characters")
                  .find("tables from ../g3, characters from ../g3/characters\n"),
              std::string::npos);
}

}  // namespace
