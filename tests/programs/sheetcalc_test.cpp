// sheetcalc end to end: the argument check, exit statuses, a hand-checked
// sheet, and every sheet it prints reading back into the same sheet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

// A working folder with all ten table files: the stats fixtures and one
// row in each treasure table.
struct gamefolder : scratchfolder {
    // The base scratchfolder is built before this body runs, so path is already usable. The single
    // row covers 00-99, which leaves no d100 result without a row.
    gamefolder() {
        writestatstables(path);
        for (const char *table :
             {"tesoro", "composicion", "tamanno", "propiedades", "tipo", "dintamanno", "dincomposicion", "adicionales"})
            writefile(path + "/tesoros/" + table + ".table", "Clave Valor\n00-99 nada\n");
    }
};

// Runs sheetcalc on its own output and expects the same output again.
void expectfixedpoint(const std::string &dir, const std::string &output) {
    // The copy goes into a folder of its own because dir may be the real data folder. The second
    // run still starts in dir, so both runs work with the same tables.
    const scratchfolder scratch;
    const std::string again = scratch.path + "/again.char";
    writefile(again, output);
    const programrun rerun = runprogram(dir, "sheetcalc", "'" + again + "'");
    EXPECT_EQ(rerun.status, 0);
    EXPECT_EQ(rerun.out, output);
}

TEST(Sheetcalc, UsageLineForAnythingButOneArgument) {
    const gamefolder game;
    for (const char *arguments : {"", "a.char b.char"}) {
        const programrun run = runprogram(game.path, "sheetcalc", arguments);
        EXPECT_EQ(run.status, 255);
        // The usage line goes to standard output and starts with the path the program was run by.
        EXPECT_EQ(run.out, programpath("sheetcalc") + " charfile\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(Sheetcalc, UnreadableCharacterFilePrintsNothing) {
    const gamefolder game;
    // A folder is a case apart from a missing file, because on Linux opening one for reading can
    // succeed and only the reading fails.
    std::filesystem::create_directory(game.path + "/folder.char");
    for (const char *path : {"missing.char", "folder.char"}) {
        const programrun run = runprogram(game.path, "sheetcalc", path);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Sheetcalc, EmptyFileGivesTheHeaderLines) {
    const gamefolder game;
    // An empty sheet is valid: all ten stats and both progressions are still printed, filled with
    // zeros, and the status is 0.
    writefile(game.path + "/empty.char", "");
    const programrun run = runprogram(game.path, "sheetcalc", "empty.char");
    EXPECT_EQ(run.status, 0);
    std::string expected = "Name=\nNivel=0\n";
    for (const char *stat :
         {"Might", "Grace", "Vigour", "Wits", "Lore", "Resolve", "Charm", "Insight", "Nerve", "Speed"})
        expected += std::string(stat) + "=0 0 0 0 0 0\n";
    expected += "BodyProgression=0.0 0.0 0.0 0.0 0.0\nPPProgression=0.0 0.0 0.0 0.0 0.0\n";
    EXPECT_EQ(run.out, expected);
}

TEST(Sheetcalc, CompletesAHandCheckedSheet) {
    const gamefolder game;
    writefile(game.path + "/brannoc.char",
              "% Stale bonuses are computed again.\n"
              "Name=Brannoc Tallow\n"
              "Nivel=3\n"
              "Might=95 90 0 2 0 0\n"
              "Grace=60 70 0 0 1 0\n"
              "Vigour=30 40 0 0 0 0\n"
              "Wits=2 0 0 0 0 0\n"
              "BodyProgression=5 6 4 2 1\n"
              "PPProgression=0 1.5 0.75 0.25 0\n"
              "[Armas]=Mi/Gr/-- 1 3x2 0 0 5 0 0\n"
              "Espada=12 99 99 2 0 99\n"
              "Arco=0\n"
              "[Mente]l=Wt/Wt/Vi 2 na 0 0 0 0 0\n"
              "Runas=25 0 0 0 1 0\n"
              "[Extra]z=Mi/--/-- 3 4 0 0 0 0 0\n"
              "Nudos=3\n"
              "[BodyDevelopment]e=Vi/Vi/Vi 1 nax2 0 0 0 0 0\n"
              "Aguante=13 0 0 0 0 0\n"
              "[PowerPointDevelopment]e=Wt/--/-- 2 0 0 0 0 0 0\n"
              "Canal=4x3\n"
              "[Magia]c=Lo/Lo/Lo 1/2/3 1 0 0 0 0 0\n"
              "Hechizo=45\n");
    const programrun run = runprogram(game.path, "sheetcalc", "brannoc.char");
    EXPECT_EQ(run.status, 0);
    // Each total is the sum of the parts before it. Might is 10 + 2 + 0 = 12, and Espada is 34
    // from ranks + 35 from its category + 2 + 0 = 71, with the 99s of the input ignored. Arco has
    // no ranks, which costs 15: -15 + 35 = 20. Progressions are printed with one decimal, so 0.75
    // shows as 0.8 and 0.25 as 0.2.
    const std::string expected =
        "Name=Brannoc Tallow\nNivel=3\n"
        "Might=95 90 10 2 0 12\nGrace=60 70 5 0 1 6\nVigour=30 40 0 0 0 0\nWits=2 0 3 0 0 3\n"
        "Lore=0 0 0 0 0 0\nResolve=0 0 0 0 0 0\nCharm=0 0 0 0 0 0\nInsight=0 0 0 0 0 0\n"
        "Nerve=0 0 0 0 0 0\nSpeed=0 0 0 0 0 0\n"
        "BodyProgression=5.0 6.0 4.0 2.0 1.0\n"
        "PPProgression=0.0 1.5 0.8 0.2 0.0\n"
        // 3x2 ranks: 6 x 2 = 12; stats 12 + 6; total 12 + 18 + 5.
        "[Armas]=Mi/Gr/-- 1 3x2 12 18 5 0 35\n"
        "Espada=12 34 35 2 0 71\n"  // 10 x 3 + 2 x 2
        "Arco=0 -15 35 0 0 20\n"
        "[Mente]l=Wt/Wt/Vi 2 na 0 6 0 0 6\n"
        "Runas=25 22 6 0 1 29\n"  // 10 + 10 + 5 x 0.5, truncated
        "[Extra]z=Mi/--/-- 3 4 0 12 0 0 12\n"
        "Nudos=3 3 12 0 0 15\n"  // the limited pair carried over
        "[BodyDevelopment]e=Vi/Vi/Vi 1 nax2 0 0 0 0 0\n"
        "Aguante=13 72 0 0 0 72\n"  // 10 x 6 + 3 x 4
        "[PowerPointDevelopment]e=Wt/--/-- 2 0 0 3 0 0 3\n"
        "Canal=4x3 16 3 0 0 19\n"  // 10 x 1.5 + 2 x 0.75
        "[Magia]c=Lo/Lo/Lo 1/2/3 1 0 0 0 0 0\n"
        "Hechizo=45 102 0 0 0 102\n";  // 50 + 30 + 15 + 5 + 5 x 0.5
    EXPECT_EQ(run.out, expected);
    // The rounded progressions are what the second run reads, so this holds only while truncation
    // hides the difference: Canal is 15 + 2 x 0.75 = 16.5 at first and 15 + 2 x 0.8 = 16.6
    // afterwards, and both give 16. Other numbers put in this sheet could break it.
    expectfixedpoint(game.path, run.out);
}

TEST(Sheetcalc, EveryExampleCharacterReadsBackUnchanged) {
    const std::filesystem::path characters = std::filesystem::path(datadir()) / "characters";
    int examples = 0;
    // directory_iterator throws when the folder is missing. With this check the count stays 0
    // instead, and the last line of the test reports it.
    if (std::filesystem::is_directory(characters))
        for (const auto &entry : std::filesystem::directory_iterator(characters)) {
            if (entry.path().extension() != ".char") continue;
            SCOPED_TRACE(entry.path().string());
            examples++;
            const programrun run = runprogram(datadir(), "sheetcalc", "'" + entry.path().string() + "'");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // What must come back unchanged is the program's first output, not the character file,
            // which may be laid out differently or hold stale bonuses.
            expectfixedpoint(datadir(), run.out);
        }
    // Without this the test would pass when no character file was found.
    EXPECT_GE(examples, 1);
}

}  // namespace
