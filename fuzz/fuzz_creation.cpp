// Fuzzes making a character, in two halves chosen by the input's first
// byte: the creation route of quorlen serve on any body, which answers 201
// with a new file that the check finds no error in, or a JSON error with a
// 4xx or 5xx status; and any bytes as one of the creation tables, whose
// rules, when they read without a problem, make every people with every
// profession.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/creation/creation.h"
#include "core/development/development.h"
#include "core/development/ledger.h"
#include "core/game/creationtables.h"
#include "fuzz/fuzzutil.h"
#include "server/serve.h"

namespace {

// One server's state, made once: the game and the rules of the data
// folder, a characters folder of its own in the scratch folder.
servecontext &context() {
    static servecontext *made = [] {
        silencestdout();
        auto *opened = new servecontext;
        opened->datadir = QUORLEN_DATA_DIR;
        const std::string characters = scratchdir() + "/characters";
        std::filesystem::create_directories(characters);
        std::string error;
        check(openstore(&opened->store, characters, &error));
        quorlen_gamereport loaded;
        quorlen_newgamesized(&opened->game, QUORLEN_DATA_DIR, 1, &loaded);
        loadruletables(opened->datadir, &opened->rules);
        check(groupproblem(opened->rules, rulegroup::creation, opened->game.stats).empty());
        return opened;
    }();
    return *made;
}

void fuzzroute(const std::string &body) {
    servecontext &server = context();
    for (const route &each : characterroutes()) {
        if (std::string(each.method) != "POST" || std::string(each.pattern) != "/api/characters") continue;
        httpresponse response;
        each.handler(server, routeargs{httprequest(), {}, body}, response);
        const nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
        check(!answer.is_discarded());
        if (response.status != 201) {
            check(response.status >= 400 && response.status < 600 && answer.contains("error"));
            continue;
        }
        // The file made checks without an error, as quorlen check finds
        // them in a character and its ledger against the game loaded once;
        // then it goes, for the next.
        const std::string file = answer["file"].get<std::string>();
        const std::string path = scratchdir() + "/characters/" + file;
        std::string text, error;
        check(readcharacterfile(path, &text, &error));
        ledger read;
        check(readledger(path, &read, &error) && read.problems.empty());
        auto sheet = std::make_unique<charactersheet>();
        loadsheet(server.game, text, path, sheet.get());
        check(sheet->nerrors == 0 && ledgerfindings(*sheet, text, read).empty());
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".log");
    }
}

// A folder of the creation tables alone: the registry reads only the tables
// there, and creation needs no others.
void fuzztable(uint8_t which, const uint8_t *data, size_t size) {
    static const std::string dir = [] {
        const std::string made = scratchdir() + "/data";
        for (const ruletablefile &file : RULETABLES) {
            if (file.group != rulegroup::creation) continue;
            const std::filesystem::path target = std::filesystem::path(made) / file.path;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(std::filesystem::path(QUORLEN_DATA_DIR) / file.path, target);
        }
        return made;
    }();
    const servecontext &server = context();
    const ruletablefile *chosen = nullptr;
    size_t n = 0;
    for (const ruletablefile &file : RULETABLES)
        if (file.group == rulegroup::creation && n++ == which % 7) chosen = &file;
    const std::string path = dir + "/" + chosen->path;
    writebytes(path, data, size);
    ruletables tables;
    loadruletables(dir, &tables);
    std::vector<ruleproblem> problems;
    const creationrules rules = creationrulesof(tables, server.game.stats, &problems);
    std::filesystem::copy_file(std::string(QUORLEN_DATA_DIR) + "/" + chosen->path, path,
                               std::filesystem::copy_options::overwrite_existing);
    if (!problems.empty() || !groupproblem(tables, rulegroup::creation, server.game.stats).empty()) return;
    for (const peopleentry &people : rules.peoples)
        for (const professionentry &profession : rules.professions) {
            const result<newcharacter> made =
                makecharacter(server.game, rules, developrules{&server.rules, server.game.stats},
                              newrequest{"Prueba", people.name, profession.name, std::nullopt, 1u, ""});
            check(made.ok() || made.error().code == errorcode::nosuchname);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    if (data[0] % 2 == 0)
        fuzzroute(std::string(reinterpret_cast<const char *>(data + 1), size - 1));
    else
        fuzztable(data[1], data + 2, size - 2);
    return 0;
}
