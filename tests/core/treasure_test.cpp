// The treasure generator: its lines over tables that leave nothing to the
// dice, the order of its rolls over tables where every roll shows, and the
// record it rolls into against the lines it prints, over the game's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "quorlen/quorlen.h"
#include "testutil.h"

namespace {

using tablefiles = std::map<std::string, std::string>;

// Every d100 table has a single row covering 00-99, so the output does not
// depend on the dice.
tablefiles singlerowgame() {
    // Code a leads through the tables like this: Armas gives 2 objects of Hierro, Hierro has the
    // type Espada, and the Espada column gives Larga. The bonus +5 comes from the Hierro column of
    // the same table. Of the letters HEL, H makes no roll, E reads Bonif.Hechizos (+2) and L reads
    // Ligero (Pluma). The money count is 1 and its column Pobre gives 10co.
    return {
        {"tesoros/tesoro.table", "Codigo Objetos Dinero\na Armas Pobre\nA Nada Rico\nb Bolsas Pobre\n"},
        {"tesoros/tamanno.table", "Tirada Armas Nada Bolsas\n00-99 2 0 +1kg\n"},
        {"tesoros/composicion.table", "Tirada Armas Nada Bolsas\n00-99 Hierro Hierro Cuero\n"},
        {"tesoros/tipo.table", "Composicion Tipo\nHierro Espada\n"},
        {"tesoros/propiedades.table",
         "Tirada Espada Hierro Cuero Ligero Bonificador Bonif.Hechizos\n00-99 Larga +5 +1 Pluma +10 +2\n"},
        {"tesoros/adicionales.table", "Tirada Hierro Cuero\n00-99 HEL -BXE\n"},
        {"tesoros/dintamanno.table", "Tirada tamanno\n00-99 1\n"},
        {"tesoros/dincomposicion.table", "Tirada Pobre Rico\n00-99 10co 3oro\n"},
        {"stats.table", "Abreviatura EnglishName\nFu Strength\n"},
        {"statbonus.table", "Valor bonus\n1 0\n"},
    };
}

// A game context over the given files, in a scratch folder, seeded with seed.
struct filesgame {
    // The files are written before the game is opened, since opening reads them. What
    // quorlen_newgamein returns is not looked at here: an empty set of files is one of the cases
    // tested.
    explicit filesgame(const tablefiles &files, unsigned seed = 1) {
        for (const auto &[path, contents] : files) writefile(dir.path + "/" + path, contents);
        quorlen_newgamein(&game, dir.path.c_str(), seed);
    }
    // The body of the destructor runs before the members go, so the game is closed while its
    // folder still exists.
    ~filesgame() {
        quorlen_destroygame(&game);
    }
    const scratchfolder dir;
    quorlen_game game{};
};

// What the generator prints for codes in a game over the given files.
std::string treasureof(const tablefiles &files, const char *codes, unsigned seed = 1) {
    // The game is opened before the capture starts, so anything printed while loading stays out of
    // the text compared.
    filesgame opened(files, seed);
    stdoutcapture capture = startcapture();
    quorlen_calculatetreasure(&opened.game, codes);
    return endcapture(capture);
}

// Shared by the strings below, which are built from it when the program starts. Within one file
// that happens in order of definition, so it has to stay above them.
const std::string ARMAS_OBJECT =
    "Comp:Hierro\nTipo Larga\nBonus +5\nPropiedades adicionales:HEL\nAdicional E:+2\nAdicional L:Pluma\n\n";
// Two objects, as tamanno gives 2 for Armas, each ending in a blank line, then one money roll.
const std::string CODE_a =
    "a Objeto:Armas Dinero:Pobre\nTamano=2\n" + ARMAS_OBJECT + ARMAS_OBJECT + "Tiradas dinero:1\nDinero:10co\n\n";
// Upper and lower case are different codes: A has a row of its own with no objects and other
// money.
const std::string CODE_A = "A Objeto:Nada Dinero:Rico\nTamano=0\nTiradas dinero:1\nDinero:3oro\n\n";
// Cuero has no row in tipo; among its letters '-' and the unknown X make no roll.
const std::string CODE_b =
    "b Objeto:Bolsas Dinero:Pobre\nTamano=1\nComp:Cuero\nTipo --\nBonus +1\nPropiedades adicionales:-BXE\n"
    "Adicional B:+10\nAdicional E:+2\n\nTiradas dinero:1\nDinero:10co\n\n";
// No row for the code: every text it leads to is missing, the rolls still happen.
const std::string CODE_UNKNOWN = "? Objeto:-- Dinero:--\nTamano=0\nTiradas dinero:1\nDinero:--\n\n";

TEST(Treasure, PrintsEachCodeLineByLine) {
    // The last case strings several codes together, with a missing one among them, to show that a
    // code's lines do not depend on those before it.
    const struct {
        const char *codes;
        std::string expected;
    } cases[] = {
        {"", ""},      {"a", CODE_a},       {"A", CODE_A},
        {"b", CODE_b}, {"?", CODE_UNKNOWN}, {"A?aA", CODE_A + CODE_UNKNOWN + CODE_a + CODE_A},
    };
    for (const auto &c : cases) EXPECT_EQ(treasureof(singlerowgame(), c.codes), c.expected) << "codes: " << c.codes;
}

// Writes each cell into both count tables and builds the expected text from the resulting number.
// Leading digits count and the rest is dropped, so "+2x" is 2 while "x3" is 0. A negative is taken
// as 0, and above 1000 the count stays at 1000, even for a number too large for 32 bits.
TEST(Treasure, ReadsCountsLikeAtoiWithNegativesAsNoneAndHugeOnesCapped) {
    // The same cell gives the object count and the money-roll count.
    const struct {
        const char *cell;
        int count;
    } cases[] = {
        {"0", 0},
        {"3", 3},
        {"+2x", 2},
        {"007", 7},
        {"x3", 0},
        {"-2", 0},
        {"-99999999999", 0},
        {"1000", 1000},
        {"1001", 1000},
        {"99999999999", 1000},
    };
    for (const auto &c : cases) {
        tablefiles files = singlerowgame();
        // Replaces the whole table with a single column, which is enough because the test rolls
        // just code a, whose objects are Armas.
        files["tesoros/tamanno.table"] = std::string("Tirada Armas\n00-99 ") + c.cell + "\n";
        files["tesoros/dintamanno.table"] = std::string("Tirada tamanno\n00-99 ") + c.cell + "\n";
        std::string expected = "a Objeto:Armas Dinero:Pobre\nTamano=" + std::to_string(c.count) + "\n";
        for (int i = 0; i < c.count; i++) expected += ARMAS_OBJECT;
        expected += "Tiradas dinero:" + std::to_string(c.count) + "\n";
        for (int i = 0; i < c.count; i++) expected += "Dinero:10co\n";
        // The added newline is the blank line that closes a code.
        EXPECT_EQ(treasureof(files, "a"), expected + "\n") << "cell: " << c.cell;
    }
}

TEST(Treasure, PrintsMissingTextsWhenNoTableLoaded) {
    // Without tables the money count is 0 as well. That differs from an unknown code in a loaded
    // game, where the count is still read and its one roll prints "--".
    EXPECT_EQ(treasureof({}, "a"), "a Objeto:-- Dinero:--\nTamano=0\nTiradas dinero:0\n\n");
}

// Tables of 90 rows keyed 00 to 89, so rolls 90 to 99 find no row. Each text
// carries the roll that selected it; counts are the roll modulo 3.
std::string twodigits(int roll) {
    // The braces build a string of two characters, so 7 becomes "07", the form of the table keys.
    return {static_cast<char>('0' + roll / 10 % 10), static_cast<char>('0' + roll % 10)};
}

// Chosen so that the number of further rolls varies: "-" asks for none, "E" for one, "LB" for two,
// and "HEXB" for two as well, since H and X make no roll.
const char *const LETTERS[] = {"-", "E", "LB", "HEXB"};
// Even rolls give Hierro and odd ones Madera, so the material found tells which columns the later
// rolls must read.
const char *composition(int roll) {
    return roll % 2 ? "Madera" : "Hierro";
}

tablefiles rollshowinggame() {
    tablefiles files = {
        {"tesoros/tesoro.table", "Codigo Objetos Dinero\na Armas Pobre\nz Joyas Oro\n"},
        {"tesoros/tipo.table", "Composicion Tipo\nHierro Espada\nMadera Escudo\n"},
    };
    std::string tamanno = "Tirada Armas\n", composicion = "Tirada Armas\n", adicionales = "Tirada Hierro Madera\n";
    std::string propiedades = "Tirada Espada Escudo Hierro Madera Ligero Bonificador Bonif.Hechizos\n";
    std::string dintamanno = "Tirada tamanno\n", dincomposicion = "Tirada Pobre\n";
    // Stops at 89 so that one roll in ten finds no row and the missing texts are exercised too.
    for (int roll = 0; roll < 90; roll++) {
        const std::string key = twodigits(roll) + " ", n = twodigits(roll);
        tamanno += key + std::to_string(roll % 3) + "\n";
        composicion += key + composition(roll) + "\n";
        // The Madera column is shifted by one from the Hierro column, so reading the wrong one
        // shows. A roll of 5 gives "E" for Hierro and "LB" for Madera.
        adicionales += key + LETTERS[roll % 4] + " " + LETTERS[(roll + 1) % 4] + "\n";
        // Each cell names its column and its row: a roll of 7 in the Espada column gives
        // "Espada07".
        propiedades += key + "Espada" + n + " Escudo" + n + " Hierro" + n + " Madera" + n + " Ligero" + n +
                       " Bonificador" + n + " Bonif.Hechizos" + n + "\n";
        dintamanno += key + std::to_string(roll % 3) + "\n";
        dincomposicion += key + "Pobre" + n + "\n";
    }
    files["tesoros/tamanno.table"] = tamanno;
    files["tesoros/composicion.table"] = composicion;
    files["tesoros/adicionales.table"] = adicionales;
    files["tesoros/propiedades.table"] = propiedades;
    files["tesoros/dintamanno.table"] = dintamanno;
    files["tesoros/dincomposicion.table"] = dincomposicion;
    return files;
}

// What a roll in a column of rollshowinggame gives: the title and the roll,
// or "--" when the column is missing or no row covers the roll.
std::string rolled(const char *title, int roll) {
    // A null title has to be caught before the text is joined. The roll arrives as an argument, so
    // the caller has drawn it even when the column is missing.
    return title != nullptr && roll < 90 ? title + twodigits(roll) : "--";
}

// Predicts the treasure of the codes by drawing the rolls in their order.
// Code a finds all its columns; code z names an object and a money kind that
// no table has, so its rolls find nothing.
std::string predictedtreasure(const std::string &codes, unsigned seed) {
    // Starts the sequence quorlen_d100 draws from at the same point as a game opened with this
    // seed.
    std::srand(seed);
    std::string out;
    for (const char code : codes) {
        const bool known = code == 'a';
        out += known ? "a Objeto:Armas Dinero:Pobre\n" : "z Objeto:Joyas Dinero:Oro\n";
        const int size = quorlen_d100();
        // The size roll is drawn before this and for code z too; z finds no column for it and gets
        // no objects, but the sequence has moved on by one.
        const int objects = known && size < 90 ? size % 3 : 0;
        out += "Tamano=" + std::to_string(objects) + "\n";
        for (int object = 0; object < objects; object++) {
            const int c = quorlen_d100();
            const char *comp = c < 90 ? composition(c) : nullptr;
            const char *type = comp == nullptr ? nullptr : c % 2 ? "Escudo" : "Espada";
            out += std::string("Comp:") + (comp ? comp : "--") + "\n";
            // One draw to a statement keeps the order fixed. Two draws within one expression could
            // be evaluated in either order, and the prediction would no longer be certain.
            out += "Tipo " + rolled(type, quorlen_d100()) + "\n";
            out += "Bonus " + rolled(comp, quorlen_d100()) + "\n";
            const int l = quorlen_d100();
            // The c % 2 follows the shift between the two letter columns: with c = 7 (Madera) and
            // l = 5 the index is 2, "LB".
            const char *letters = comp != nullptr && l < 90 ? LETTERS[(l + c % 2) % 4] : nullptr;
            out += std::string("Propiedades adicionales:") + (letters ? letters : "--") + "\n";
            for (const char *letter = letters; letter != nullptr && *letter != '\0'; letter++) {
                const char *title = *letter == 'E'   ? QUORLENCOL_BONIFHECHIZOS
                                    : *letter == 'L' ? QUORLENCOL_LIGERO
                                                     : QUORLENCOL_BONIFICADOR;
                // The other letters, H, X and "-", print no line and, above all, draw no roll.
                if (*letter == 'E' || *letter == 'L' || *letter == 'B')
                    out += std::string("Adicional ") + *letter + ":" + rolled(title, quorlen_d100()) + "\n";
            }
            out += "\n";
        }
        const int money = quorlen_d100();
        const int moneyrolls = money < 90 ? money % 3 : 0;
        out += "Tiradas dinero:" + std::to_string(moneyrolls) + "\n";
        // Code z has no money column, yet its count comes from the table as usual, so its rolls
        // are drawn and print "--".
        for (int i = 0; i < moneyrolls; i++)
            out += "Dinero:" + rolled(known ? "Pobre" : nullptr, quorlen_d100()) + "\n";
        out += "\n";
    }
    return out;
}

// The codes mix full and empty paths, so one roll too many, too few or out of place shifts what
// comes after it and shows in the text.
TEST(Treasure, DrawsItsRollsInTheirFixedOrder) {
    const tablefiles files = rollshowinggame();
    for (unsigned seed = 1; seed <= 20; seed++)
        EXPECT_EQ(treasureof(files, "azaaz", seed), predictedtreasure("azaaz", seed)) << "seed " << seed;
}

// The record marks a missing text with null where the generator prints "--".
std::string orgap(const char *text) {
    return text != nullptr ? text : "--";
}

// The generator's lines, written here from the record's fields alone.
std::string linesof(const quorlen_treasure &t) {
    std::string out = std::string(1, t.code) + " Objeto:" + orgap(t.objectkind) + " Dinero:" + orgap(t.moneykind) +
                      "\nTamano=" + std::to_string(t.nobjects) + "\n";
    for (uint32_t i = 0; i < t.nobjects; i++) {
        const quorlen_treasureobject &o = t.objects[i];
        out += "Comp:" + orgap(o.composition) + "\nTipo " + orgap(o.item) + "\nBonus " + orgap(o.bonus) +
               "\nPropiedades adicionales:" + orgap(o.letters) + "\n";
        // The properties of all objects lie in one array of the record; an object owns the run of
        // nproperties entries that starts at firstproperty.
        for (uint32_t p = o.firstproperty; p < o.firstproperty + o.nproperties; p++)
            out += std::string("Adicional ") + t.properties[p].letter + ":" + orgap(t.properties[p].text) + "\n";
        out += "\n";
    }
    out += "Tiradas dinero:" + std::to_string(t.nmoney) + "\n";
    for (uint32_t i = 0; i < t.nmoney; i++) out += "Dinero:" + orgap(t.money[i]) + "\n";
    return out + "\n";
}

TEST(TreasureRecord, HoldsWhatTheGeneratorPrintsForEveryCodeOfTheDataOver10000Seeds) {
    quorlen_game game{};
    ASSERT_EQ(quorlen_newgamein(&game, datadir().c_str(), 1), 0);
    // The codes are taken from the table itself and put in one string, one character each, so a
    // code added to the data is tested as soon as the count below is updated.
    const int32_t codecolumn = quorlen_searchcol(game.tesoro, QUORLENCOL_CODIGO);
    std::string codes;
    for (uint32_t r = 0; r < game.tesoro->nrows; r++)
        codes += quorlen_getelement(game.tesoro, static_cast<uint32_t>(codecolumn), r);
    ASSERT_EQ(codes.size(), 20u);
    constexpr uint32_t SEEDS = 10000;
    stdoutcapture capture = startcapture();
    for (uint32_t seed = 1; seed <= SEEDS; seed++) {
        // Seeds once per round and not once per code. The second loop does the same, so both draw
        // one unbroken sequence through the codes.
        quorlen_seedd100(seed);
        quorlen_calculatetreasure(&game, codes.c_str());
    }
    const std::string printed = endcapture(capture);
    std::string recorded;
    uint32_t withcarrier = 0;
    for (uint32_t seed = 1; seed <= SEEDS; seed++) {
        quorlen_seedd100(seed);
        for (const char code : codes) {
            quorlen_treasure *treasure = quorlen_rolltreasure(&game, code);
            ASSERT_NE(treasure, nullptr);
            recorded += linesof(*treasure);
            if (treasure->carrier != nullptr) withcarrier++;
            // The record belongs to the caller, and this one call frees it together with its
            // lists.
            std::free(treasure);
        }
    }
    // Holds because each code in the game's data names a carrier; a row added without one fails
    // here.
    EXPECT_EQ(withcarrier, SEEDS * codes.size());
    // One comparison of some 40 MB: a difference shows as its first line.
    ASSERT_EQ(printed.size(), recorded.size());
    const auto [differs, _] = std::mismatch(printed.begin(), printed.end(), recorded.begin());
    // Goes back to the newline before the difference so that the message starts with a whole line.
    // In the first line there is none, and it starts at 0.
    const size_t at = printed.rfind('\n', static_cast<size_t>(differs - printed.begin()));
    EXPECT_TRUE(differs == printed.end())
        << "first difference after: " << printed.substr(at == std::string::npos ? 0 : at, 200);
    quorlen_destroygame(&game);
}

TEST(TreasureRecord, KeepsTheTextsAndTheCarrier) {
    tablefiles files = singlerowgame();
    // Adds the Portador column, which the shared tables lack, to give the record a carrier.
    files["tesoros/tesoro.table"] = "Codigo Objetos Dinero Portador\na Armas Pobre Bandido_del_camino\n";
    filesgame opened(files);
    quorlen_game &game = opened.game;
    quorlen_treasure *a = quorlen_rolltreasure(&game, 'a');
    quorlen_treasure *missing = quorlen_rolltreasure(&game, '?');
    ASSERT_NE(a, nullptr);
    ASSERT_NE(missing, nullptr);
    EXPECT_STREQ(a->carrier, "Bandido_del_camino");
    EXPECT_STREQ(a->objectkind, "Armas");
    ASSERT_EQ(a->nobjects, 2u);
    EXPECT_STREQ(a->objects[1].composition, "Hierro");
    EXPECT_STREQ(a->objects[1].type, "Espada");
    EXPECT_STREQ(a->objects[1].item, "Larga");
    EXPECT_STREQ(a->objects[1].letters, "HEL");
    ASSERT_EQ(a->objects[1].nproperties, 2u);
    // The H of "HEL" leaves no property behind, so the object's first is E. Two for each of the
    // two objects make the 4 checked next.
    EXPECT_EQ(a->properties[a->objects[1].firstproperty].letter, 'E');
    EXPECT_EQ(a->nproperties, 4u);
    ASSERT_EQ(a->nmoney, 1u);
    EXPECT_STREQ(a->money[0], "10co");
    // An unknown code still gives a record; its texts are null, and it has to be freed like the
    // other.
    EXPECT_EQ(missing->carrier, nullptr);
    EXPECT_EQ(missing->objectkind, nullptr);
    std::free(a);
    std::free(missing);
}

// Many letters per object: the properties outgrow the block's first room.
TEST(TreasureRecord, GrowsForManyProperties) {
    // 7 objects with 300 letters B apiece, and each B is one property: 2100 in all.
    tablefiles files = singlerowgame();
    files["tesoros/adicionales.table"] = "Tirada Hierro\n00-99 " + std::string(300, 'B') + "\n";
    files["tesoros/tamanno.table"] = "Tirada Armas\n00-99 7\n";
    // The printed text is taken from a game of its own with the same files and seed, so entries
    // lost or mixed up while the record grows would show against it.
    const std::string expected = treasureof(files, "a");
    filesgame opened(files);
    quorlen_game &game = opened.game;
    quorlen_treasure *a = quorlen_rolltreasure(&game, 'a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nproperties, 2100u);
    EXPECT_EQ(linesof(*a), expected);
    std::free(a);
}

}  // namespace
