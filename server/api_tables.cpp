// GET /api/tables and /api/tables/{name}: the game's ten tables as loaded,
// their rows, and for a d100 table each row's chance, read from the game's
// own index (the slots of the 100 rolls that land on the row).
#include <string>

#include "core/base/text.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// file.table and file.index are pointers to members, so the same entry picks its table out of
// whichever game is given. A table that did not load is a null pointer and still gets its summary,
// with "loaded" false and 0 rows.
json summary(const servecontext &context, const quorlen_tablefile &file) {
    const quorlen_table *table = context.game.*file.table;
    return {{"name", file.name},
            {"path", file.path},
            {"loaded", table != nullptr},
            {"nrows", table != nullptr ? table->nrows : 0},
            {"d100", file.index != nullptr}};
}

// A row's texts, null for a cell without one.
json rowjson(const quorlen_table *table, int32_t row) {
    json out = json::array();
    // Each cell keeps its place even without a text, so a row's entries line up with "columns".
    for (const char *text : tablerow(table, row)) out.push_back(text != nullptr ? json(text) : json(nullptr));
    return out;
}

json odds(const servecontext &context, const quorlen_tablefile &file) {
    const d100odds chances = tableodds(context.game, file);
    return {{"chances", chances.chances}, {"uncovered", chances.uncovered}};
}

void listtables(servecontext &context, const routeargs &, httpresponse &response) {
    json out = json::array();
    for (const quorlen_tablefile &file : QUORLENTABLES) out.push_back(summary(context, file));
    sendjson(response, out);
}

void showtable(servecontext &context, const routeargs &args, httpresponse &response) {
    const quorlen_tablefile *file = nullptr;
    for (const quorlen_tablefile &each : QUORLENTABLES)
        if (args.params[0] == each.name) file = &each;
    // The name comes from the request's path and may hold any bytes, hence validutf8 before it
    // goes into the answer.
    if (file == nullptr) return senderror(response, makeerror(errorcode::notablenamed, "", validutf8(args.params[0])));
    const quorlen_table *table = context.game.*file->table;
    // This check must stay ahead of rowjson and odds, which both read the table through the
    // pointer.
    if (table == nullptr) return senderror(response, makeerror(errorcode::tablemissing, "", file->path));
    json out = summary(context, *file);
    // Row -1 is the header row: its cells are the column names.
    out["columns"] = rowjson(table, -1);
    json rows = json::array();
    for (uint32_t row = 0; row < table->nrows; row++) rows.push_back(rowjson(table, static_cast<int32_t>(row)));
    out["rows"] = rows;
    if (file->index != nullptr) out["odds"] = odds(context, *file);
    sendjson(response, out);
}

const route ROUTES[] = {
    {"GET", "/api/tables", listtables, false, bodykind::none, audience::anykey},
    {"GET", "/api/tables/{}", showtable, false, bodykind::none, audience::anykey},
};

}  // namespace

std::vector<const char *> tablerow(const quorlen_table *table, int32_t row) {
    std::vector<const char *> out;
    for (uint32_t column = 0; column < table->ncols; column++) out.push_back(quorlen_cell(table, column, row));
    return out;
}

// Needs a loaded table and an entry with an index, since both are dereferenced unchecked;
// showtable tests them first.
d100odds tableodds(const quorlen_game &game, const quorlen_tablefile &file) {
    const quorlen_d100index &index = game.*file.index;
    const quorlen_table *table = game.*file.table;
    d100odds odds{std::vector<int>(table->nrows, 0), 0};
    // Each slot holds the row its roll lands on. With two rows, slots 0, 0, 1 and -1 give chances
    // 2 and 1 and uncovered 1; a slot past the last row counts as uncovered too, so the chances
    // and uncovered always add up to the number of slots.
    for (const int32_t slot : index.slots) {
        if (slot >= 0 && static_cast<uint32_t>(slot) < table->nrows)
            odds.chances[static_cast<size_t>(slot)]++;
        else
            odds.uncovered++;
    }
    return odds;
}

std::span<const route> tableroutes() {
    return ROUTES;
}
