// The treasure generator: rolls each code's treasure into a record, then
// prints the record; the printing makes no roll, so showing a treasure
// another way draws the same dice.
//
// Every roll is drawn at its fixed place whatever the tables hold, so a seed
// always yields the same sequence of rolls. Data the tables lack becomes a
// missing text: it prints as "--", counts as 0 and is never read through.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quorlen/quorlen.h"

namespace {

// The columns whose titles do not depend on the rolls, found once per call.
struct treasurecolumns {
    int32_t codigo, objetos, dinero, portador;   // tesoro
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

// A count from a hand-edited table must not make the generator run for
// hours; a real treasure never holds QUORLENTREASUREMAXCOUNT objects.
constexpr uint32_t MAXCOUNT = QUORLENTREASUREMAXCOUNT;

// Reads a count as atoi does (leading white space, one optional sign, then
// digits), with a missing text reading 0. Counts below 0 mean none, and
// counts above MAXCOUNT mean MAXCOUNT.
uint32_t countof(const char *text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    if (*text == '-') return 0;
    if (*text == '+') text++;
    const quorlen_number count = quorlen_scandigits(&text);
    if (count.overflow || count.magnitude > MAXCOUNT) return MAXCOUNT;
    return count.magnitude;
}

treasurecolumns findcolumns(const quorlen_game *game) {
    return {columnof(game->tesoro, QUORLENCOL_CODIGO),           columnof(game->tesoro, QUORLENCOL_OBJETOS),
            columnof(game->tesoro, QUORLENCOL_DINERO),           columnof(game->tesoro, QUORLENCOL_PORTADOR),
            columnof(game->tipo, QUORLENCOL_COMPOSICION),        columnof(game->tipo, QUORLENCOL_TIPO),
            columnof(game->dintamanno, QUORLENCOL_TAMANNO),      columnof(game->propiedades, QUORLENCOL_LIGERO),
            columnof(game->propiedades, QUORLENCOL_BONIFICADOR), columnof(game->propiedades, QUORLENCOL_BONIFHECHIZOS)};
}

// The propiedades column a property letter rolls in: E, L and B roll; '-',
// 'H' and any other letter make no roll (null).
const int32_t *lettercolumn(const treasurecolumns &columns, char letter) {
    if (letter == 'E') return &columns.bonifhechizos;
    if (letter == 'L') return &columns.ligero;
    if (letter == 'B') return &columns.bonificador;
    return nullptr;
}

// The record being rolled and the room its inline properties have.
struct treasurebuild {
    quorlen_treasure *treasure;
    uint32_t capacity;
};

constexpr uint32_t FIRSTPROPERTYROOM = 64;

size_t blocksize(uint32_t properties) {
    return sizeof(quorlen_treasure) + sizeof(quorlen_treasureproperty) * properties;
}

// Appends a property, doubling the block when it is full. Returns false
// when memory ran out (the block is then released).
bool addproperty(treasurebuild *build, char letter, const char *text) {
    quorlen_treasure *treasure = build->treasure;
    if (treasure->nproperties == build->capacity) {
        // At most MAXCOUNT objects of at most a pool's worth of letters each:
        // far below 2^31 properties, so the doubling cannot wrap.
        const uint32_t capacity = build->capacity * 2;
        auto *grown = static_cast<quorlen_treasure *>(std::realloc(treasure, blocksize(capacity)));
        if (grown == nullptr) {
            std::free(treasure);
            build->treasure = nullptr;
            return false;
        }
        build->treasure = treasure = grown;
        build->capacity = capacity;
    }
    treasure->properties[treasure->nproperties++] = {letter, text};
    return true;
}

bool rollletters(const quorlen_game *game, const treasurecolumns &columns, quorlen_treasureobject *object,
                 treasurebuild *build) {
    if (object->letters == nullptr) return true;
    for (const char *letter = object->letters; *letter != '\0'; letter++) {
        const int32_t *column = lettercolumn(columns, *letter);
        if (column == nullptr) continue;
        if (!addproperty(build, *letter, rollin(game->propiedades, &game->propiedadesindex, *column))) return false;
    }
    return true;
}

// One object: its composition, type, bonus and additional properties.
// Returns false when memory ran out.
bool rollobject(const quorlen_game *game, const treasurecolumns &columns, int32_t compositioncolumn,
                treasurebuild *build) {
    quorlen_treasureobject object{};
    object.composition = rollin(game->composicion, &game->composicionindex, compositioncolumn);
    const int32_t typerow = rowof(game->tipo, columns.composicion, object.composition);
    object.type = cellof(game->tipo, columns.tipo, typerow);
    const quorlen_table *properties = game->propiedades;
    object.item = rollin(properties, &game->propiedadesindex, columnof(properties, object.type));
    object.bonus = rollin(properties, &game->propiedadesindex, columnof(properties, object.composition));
    object.letters =
        rollin(game->adicionales, &game->adicionalesindex, columnof(game->adicionales, object.composition));
    object.firstproperty = build->treasure->nproperties;
    if (!rollletters(game, columns, &object, build)) return false;
    object.nproperties = build->treasure->nproperties - object.firstproperty;
    build->treasure->objects[build->treasure->nobjects++] = object;
    return true;
}

void rollmoney(const quorlen_game *game, const treasurecolumns &columns, quorlen_treasure *treasure) {
    const uint32_t rolls = countof(rollin(game->dintamanno, &game->dintamannoindex, columns.tamanno));
    const int32_t moneycolumn = columnof(game->dincomposicion, treasure->moneykind);
    for (uint32_t i = 0; i < rolls; i++)
        treasure->money[i] = rollin(game->dincomposicion, &game->dincomposicionindex, moneycolumn);
    treasure->nmoney = rolls;
}

quorlen_treasure *rolltreasure(const quorlen_game *game, const treasurecolumns &columns, char code) {
    treasurebuild build{static_cast<quorlen_treasure *>(std::malloc(blocksize(FIRSTPROPERTYROOM))), FIRSTPROPERTYROOM};
    if (build.treasure == nullptr) return nullptr;
    quorlen_treasure *treasure = build.treasure;
    treasure->code = code;
    treasure->nobjects = treasure->nmoney = treasure->nproperties = 0;
    const char codetext[2] = {code, '\0'};
    const int32_t row = rowof(game->tesoro, columns.codigo, codetext);
    treasure->objectkind = cellof(game->tesoro, columns.objetos, row);
    treasure->moneykind = cellof(game->tesoro, columns.dinero, row);
    treasure->carrier = cellof(game->tesoro, columns.portador, row);
    const uint32_t objects =
        countof(rollin(game->tamanno, &game->tamannoindex, columnof(game->tamanno, treasure->objectkind)));
    const int32_t compositioncolumn = columnof(game->composicion, treasure->objectkind);
    for (uint32_t i = 0; i < objects; i++)
        if (!rollobject(game, columns, compositioncolumn, &build)) return nullptr;
    rollmoney(game, columns, build.treasure);
    return build.treasure;
}

const char *printable(const char *text) {
    return text != nullptr ? text : "--";
}

}  // namespace

quorlen_treasure *quorlen_rolltreasure(const quorlen_game *game, char code) {
    return rolltreasure(game, findcolumns(game), code);
}

void quorlen_printtreasure(const quorlen_treasure *treasure, FILE *out) {
    std::fprintf(out, "%c Objeto:%s Dinero:%s\n", treasure->code, printable(treasure->objectkind),
                 printable(treasure->moneykind));
    std::fprintf(out, "Tamano=%u\n", treasure->nobjects);
    for (uint32_t i = 0; i < treasure->nobjects; i++) {
        const quorlen_treasureobject &object = treasure->objects[i];
        std::fprintf(out, "Comp:%s\n", printable(object.composition));
        std::fprintf(out, "Tipo %s\n", printable(object.item));
        std::fprintf(out, "Bonus %s\n", printable(object.bonus));
        std::fprintf(out, "Propiedades adicionales:%s\n", printable(object.letters));
        for (uint32_t p = 0; p < object.nproperties; p++) {
            const quorlen_treasureproperty &property = treasure->properties[object.firstproperty + p];
            std::fprintf(out, "Adicional %c:%s\n", property.letter, printable(property.text));
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "Tiradas dinero:%u\n", treasure->nmoney);
    for (uint32_t i = 0; i < treasure->nmoney; i++) std::fprintf(out, "Dinero:%s\n", printable(treasure->money[i]));
    std::fprintf(out, "\n");
}

void quorlen_calculatetreasure(const quorlen_game *game, const char *codes) {
    const treasurecolumns columns = findcolumns(game);
    for (; *codes != '\0'; codes++) {
        quorlen_treasure *treasure = rolltreasure(game, columns, *codes);
        if (treasure == nullptr) continue;
        quorlen_printtreasure(treasure, stdout);
        std::free(treasure);
    }
}
