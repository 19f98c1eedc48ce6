// The treasure generator: rolls and prints a treasure for each code.
//
// Every roll is drawn at its fixed place whatever the tables hold, so a seed
// always yields the same sequence of rolls. Data the tables lack becomes a
// missing text: it prints as "--", counts as 0 and is never read through.
#include <cstdint>
#include <cstdio>

#include "quorlen/quorlen.h"

namespace {

// The columns whose titles do not depend on the rolls, found once per call.
struct treasurecolumns {
    int32_t codigo, objetos, dinero;             // tesoro
    int32_t composicion, tipo;                   // tipo
    int32_t tamanno;                             // dintamanno
    int32_t ligero, bonificador, bonifhechizos;  // propiedades
};

// The lookups below take a missing table as an empty one, and a column or
// row of -1 lies outside every table; only a missing text needs a check here.

int32_t columnof(const quorlen_table *table, const char *title) {
    return title != nullptr ? quorlen_searchcol(table, title) : -1;
}

int32_t rowof(const quorlen_table *table, int32_t column, const char *text) {
    return text != nullptr ? quorlen_searchrow(table, static_cast<uint32_t>(column), text) : -1;
}

const char *cellof(const quorlen_table *table, int32_t column, int32_t row) {
    return quorlen_getelement(table, static_cast<uint32_t>(column), static_cast<uint32_t>(row));
}

// Draws one d100 roll and returns the text of the row it selects in column.
const char *rollin(const quorlen_table *table, const quorlen_d100index *index, int32_t column) {
    const int32_t row = quorlen_searchd100index(index, static_cast<uint32_t>(quorlen_d100()));
    return cellof(table, column, row);
}

const char *printable(const char *text) {
    return text != nullptr ? text : "--";
}

// The most objects, and the most money rolls, one treasure may hold. A count
// from a hand-edited table must not make the generator run for hours; a real
// treasure never holds that many.
constexpr int32_t MAXCOUNT = 1000;

// Reads a count as atoi does (leading white space, one optional sign, then
// digits), with a missing text reading 0. Counts below 0 mean none, and
// counts above MAXCOUNT mean MAXCOUNT.
int32_t countof(const char *text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    if (*text == '-') return 0;
    if (*text == '+') text++;
    const quorlen_number count = quorlen_scandigits(&text);
    if (count.overflow || count.magnitude > MAXCOUNT) return MAXCOUNT;
    return static_cast<int32_t>(count.magnitude);
}

treasurecolumns findcolumns(const quorlen_game *game) {
    return {columnof(game->tesoro, "Codigo"),
            columnof(game->tesoro, "Objetos"),
            columnof(game->tesoro, "Dinero"),
            columnof(game->tipo, "Composicion"),
            columnof(game->tipo, "Tipo"),
            columnof(game->dintamanno, "tamanno"),
            columnof(game->propiedades, "Ligero"),
            columnof(game->propiedades, "Bonificador"),
            columnof(game->propiedades, "Bonif.Hechizos")};
}

// The propiedades column a property letter rolls in: E, L and B roll; '-',
// 'H' and any other letter make no roll (null).
const int32_t *lettercolumn(const treasurecolumns &columns, char letter) {
    if (letter == 'E') return &columns.bonifhechizos;
    if (letter == 'L') return &columns.ligero;
    if (letter == 'B') return &columns.bonificador;
    return nullptr;
}

void rollletters(const quorlen_game *game, const treasurecolumns &columns, const char *letters) {
    for (; *letters != '\0'; letters++) {
        const int32_t *column = lettercolumn(columns, *letters);
        if (column == nullptr) continue;
        const char *text = rollin(game->propiedades, &game->propiedadesindex, *column);
        std::printf("Adicional %c:%s\n", *letters, printable(text));
    }
}

// One object: its composition, type, bonus and additional properties.
void rollobject(const quorlen_game *game, const treasurecolumns &columns, int32_t compositioncolumn) {
    const char *composition = rollin(game->composicion, &game->composicionindex, compositioncolumn);
    std::printf("Comp:%s\n", printable(composition));
    const int32_t typerow = rowof(game->tipo, columns.composicion, composition);
    const char *type = cellof(game->tipo, columns.tipo, typerow);
    const quorlen_table *properties = game->propiedades;
    const char *typetext = rollin(properties, &game->propiedadesindex, columnof(properties, type));
    std::printf("Tipo %s\n", printable(typetext));
    const char *bonus = rollin(properties, &game->propiedadesindex, columnof(properties, composition));
    std::printf("Bonus %s\n", printable(bonus));
    const char *letters = rollin(game->adicionales, &game->adicionalesindex, columnof(game->adicionales, composition));
    std::printf("Propiedades adicionales:%s\n", printable(letters));
    if (letters != nullptr) rollletters(game, columns, letters);
    std::printf("\n");
}

void rollmoney(const quorlen_game *game, const treasurecolumns &columns, const char *moneykind) {
    const int32_t rolls = countof(rollin(game->dintamanno, &game->dintamannoindex, columns.tamanno));
    std::printf("Tiradas dinero:%d\n", rolls);
    const int32_t moneycolumn = columnof(game->dincomposicion, moneykind);
    for (int32_t i = 0; i < rolls; i++) {
        const char *money = rollin(game->dincomposicion, &game->dincomposicionindex, moneycolumn);
        std::printf("Dinero:%s\n", printable(money));
    }
    std::printf("\n");
}

void rolltreasure(const quorlen_game *game, const treasurecolumns &columns, char code) {
    const char codetext[2] = {code, '\0'};
    const int32_t row = rowof(game->tesoro, columns.codigo, codetext);
    const char *objectkind = cellof(game->tesoro, columns.objetos, row);
    const char *moneykind = cellof(game->tesoro, columns.dinero, row);
    std::printf("%c Objeto:%s Dinero:%s\n", code, printable(objectkind), printable(moneykind));
    const int32_t objects = countof(rollin(game->tamanno, &game->tamannoindex, columnof(game->tamanno, objectkind)));
    std::printf("Tamano=%d\n", objects);
    const int32_t compositioncolumn = columnof(game->composicion, objectkind);
    for (int32_t i = 0; i < objects; i++) rollobject(game, columns, compositioncolumn);
    rollmoney(game, columns, moneykind);
}

}  // namespace

void quorlen_calculatetreasure(const quorlen_game *game, const char *codes) {
    const treasurecolumns columns = findcolumns(game);
    for (; *codes != '\0'; codes++) rolltreasure(game, columns, *codes);
}
