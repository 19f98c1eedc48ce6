// tabletour end to end: its script over a small folder, over an empty one,
// and over the game's data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

// The run's output with the table address and the count of 99s blanked out,
// after checking that they have their forms.
std::string withoutvariables(const programrun &run) {
    std::smatch bes;
    EXPECT_TRUE(std::regex_search(run.out, bes, std::regex("\nbes=([0-9]+)\n")));
    if (!bes.empty()) {
        EXPECT_LE(std::stoi(bes[1]), 10000);
    }
    const std::string out = std::regex_replace(run.out, std::regex("\ntesoro:(0x)?[0-9a-f]+\n"), "\ntesoro:P\n");
    return std::regex_replace(out, std::regex("\nbes=[0-9]+\n"), "\nbes=N\n");
}

// The loader's messages for the eight tables of the context loaded after
// tesoro and composicion.
const std::string UNOPENED_AFTER_COMPOSICION =
    "no se pudo abrir tesoros/tamanno.table\nno se pudo abrir tesoros/propiedades.table\n"
    "no se pudo abrir tesoros/tipo.table\nno se pudo abrir tesoros/dintamanno.table\n"
    "no se pudo abrir tesoros/dincomposicion.table\nno se pudo abrir tesoros/adicionales.table\n"
    "no se pudo abrir stats.table\nno se pudo abrir statbonus.table\n";

TEST(Tabletour, RunsItsScriptOverTwoTables) {
    const scratchfolder dir;
    writefile(dir.path + "/tesoros/tesoro.table",
              "Codigo Objetos Dinero\na Armas Normal\nu Joyas MuyRico\nw Normal Pobre\n");
    writefile(dir.path + "/tesoros/composicion.table",
              "Clave Normal Rico\n00-47 Cobre Plata\n48-75 Plata Oro\n80-99 Oro Mithril\n");
    const programrun run = runprogram(dir.path, "tabletour");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Roll 76 falls in no key, so its row is printed as the header.
    EXPECT_EQ(withoutvariables(run),
              "Newgame\n" + UNOPENED_AFTER_COMPOSICION +
                  "tesoro:P\n3,3\nCodigo\tObjetos\tDinero\t\na\tArmas\tNormal\t\nu\tJoyas\tMuyRico\t\n"
                  "w\tNormal\tPobre\t\nsearchcol:0,1,2\nsearchrow:1,2,1\n"
                  "Dicing on composicion\nIndexando\nBuscando\nPrinting\n"
                  "00-47 Cobre Plata \nClave Normal Rico \n00-47 Cobre Plata \n99-Normal=Oro\n"
                  "\n\nTreasure\n"
                  "a Objeto:Armas Dinero:Normal\nTamano=0\nTiradas dinero:0\n\n"
                  "y Objeto:-- Dinero:--\nTamano=0\nTiradas dinero:0\n\n"
                  "w Objeto:Normal Dinero:Pobre\nTamano=0\nTiradas dinero:0\n\n"
                  "Destroy\nbes=N\nEnd\n");
}

TEST(Tabletour, SkipsTheStepsOfTablesItCannotOpen) {
    const scratchfolder dir;
    const programrun run = runprogram(dir.path, "tabletour");
    EXPECT_EQ(run.status, 0);
    const std::string missingtreasure = " Objeto:-- Dinero:--\nTamano=0\nTiradas dinero:0\n\n";
    EXPECT_EQ(withoutvariables(run),
              "Newgame\nno se pudo abrir tesoros/tesoro.table\nno se pudo abrir tesoros/composicion.table\n" +
                  UNOPENED_AFTER_COMPOSICION +
                  "no se pudo abrir tesoros/tesoro.table\n"
                  "Dicing on composicion\nno se pudo abrir tesoros/composicion.table\n"
                  "\n\nTreasure\n" +
                  "a" + missingtreasure + "y" + missingtreasure + "w" + missingtreasure + "Destroy\nbes=N\nEnd\n");
}

// A table file read the simple way: its header tokens, then its data tokens
// in rows of as many cells.
using tablerows = std::vector<std::vector<std::string>>;

tablerows readtable(const std::string &path) {
    std::ifstream in(path);
    std::string header;
    while (header.find_first_not_of(" \t\r") == std::string::npos && std::getline(in, header)) {
    }
    tablerows rows(1);
    std::istringstream titles(header);
    for (std::string title; titles >> title;) rows[0].push_back(title);
    for (std::string cell; in >> cell;) {
        if (rows.back().size() == rows[0].size()) rows.emplace_back();
        rows.back().push_back(cell);
    }
    return rows;
}

// The column of rows[0] or the data row (counted without the header) holding text, or -1.
int columnof(const tablerows &rows, const std::string &title) {
    for (size_t c = 0; c < rows[0].size(); c++)
        if (rows[0][c] == title) return static_cast<int>(c);
    return -1;
}
int rowof(const tablerows &rows, size_t column, const std::string &text) {
    for (size_t r = 1; r < rows.size(); r++)
        if (column < rows[r].size() && rows[r][column] == text) return static_cast<int>(r) - 1;
    return -1;
}
// The data row whose key covers roll, the last one winning, or -1.
int rowforroll(const tablerows &rows, int roll) {
    int found = -1;
    for (size_t r = 1; r < rows.size(); r++) {
        int low = 0, high = 0;
        const int read = std::sscanf(rows[r][0].c_str(), "%d-%d", &low, &high);
        if (read == 1) high = low;
        if (read >= 1 && low <= roll && roll <= high) found = static_cast<int>(r) - 1;
    }
    return found;
}

std::string joined(const std::vector<std::string> &cells, const char *separator) {
    std::string line;
    for (const std::string &cell : cells) line += cell + separator;
    return line + "\n";
}

// What the script prints over a folder whose tables all load, up to the treasures.
std::string expectedtables(const std::string &dir) {
    const tablerows tesoro = readtable(dir + "/tesoros/tesoro.table");
    const tablerows composicion = readtable(dir + "/tesoros/composicion.table");
    std::string out =
        "Newgame\ntesoro:P\n" + std::to_string(tesoro.size() - 1) + "," + std::to_string(tesoro[0].size()) + "\n";
    for (const auto &row : tesoro) out += joined(row, "\t");
    out += "searchcol:" + std::to_string(columnof(tesoro, QUORLENCOL_CODIGO)) + "," +
           std::to_string(columnof(tesoro, QUORLENCOL_OBJETOS)) + "," +
           std::to_string(columnof(tesoro, QUORLENCOL_DINERO)) + "\n";
    out += "searchrow:" + std::to_string(rowof(tesoro, 0, "u")) + "," + std::to_string(rowof(tesoro, 1, "Normal")) +
           "," + std::to_string(rowof(tesoro, 2, "MuyRico")) + "\n";
    out += "Dicing on composicion\nIndexando\nBuscando\nPrinting\n";
    for (int roll : {47, 76, 0}) out += joined(composicion[rowforroll(composicion, roll) + 1], " ");
    const int row = rowforroll(composicion, 99), column = columnof(composicion, "Normal");
    const bool found = row >= 0 && column >= 0 && static_cast<size_t>(column) < composicion[row + 1].size();
    out += "99-Normal=" + (found ? composicion[row + 1][column] : "--") + "\n";
    return out + "\n\nTreasure\n";
}

TEST(Tabletour, RunsItsScriptOverTheGameData) {
    const programrun run = runprogram(datadir(), "tabletour");
    EXPECT_EQ(run.status, 0);
    const std::string out = withoutvariables(run);
    const std::string tables = expectedtables(datadir());
    EXPECT_EQ(out.substr(0, tables.size()), tables);
    // The three treasures in order, and every text they lead to found.
    const std::string treasures = out.substr(std::min(tables.size(), out.size()));
    const size_t a = treasures.find("a Objeto:"), y = treasures.find("\ny Objeto:"), w = treasures.find("\nw Objeto:");
    EXPECT_EQ(a, 0u) << treasures;
    EXPECT_TRUE(a < y && y < w && w != std::string::npos) << treasures;
    EXPECT_TRUE(treasures.ends_with("\n\nDestroy\nbes=N\nEnd\n")) << treasures;
    EXPECT_EQ(treasures.find("--"), std::string::npos) << treasures;
}

}  // namespace
