// GET /api/check: the findings of `quorlen check` over the server's tables
// and the character files /api/characters lists, sent as JSON built from
// the check's records, each line as the command prints it beside. The check
// loads its own game, which seeds the C library's generator: it runs under
// the dice lock.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/check/check.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// A text without the server's folders in it: answers name no absolute path.
std::string withoutfolders(std::string text, const servecontext &context) {
    for (const auto &[folder, shown] :
         {std::pair{context.charactersdir + "/", std::string()}, std::pair{context.datadir + "/", std::string()},
          std::pair{context.datadir, std::string("the data folder")}}) {
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + shown.size()))
            text.replace(at, folder.size(), shown);
    }
    return text;
}

void stripfolders(checkfinding *finding, const servecontext &context) {
    finding->file = withoutfolders(finding->file, context);
    finding->message = withoutfolders(finding->message, context);
}

// The character files of the folder, each read as /api/characters reads it.
std::vector<charactertocheck> listedcharacters(const servecontext &context) {
    std::vector<charactertocheck> characters;
    for (const std::string &name : listcharacters(&context.store)) {
        charactertocheck character{name, std::string(), ""};
        switch (readcharacter(&context.store, name, &*character.bytes)) {
            case readstatus::ok:
                if (std::string ledger; readledgerfile(&context.store, name, &ledger) == readstatus::ok)
                    character.ledger = std::move(ledger);
                break;
            case readstatus::notfound:
                character.readerror = "no such file";
                break;
            case readstatus::notplain:
                character.readerror = "not a plain file";
                break;
            case readstatus::toolarge:
                character.readerror = "larger than " + std::to_string(MAXFILEBYTES) + " bytes";
                break;
            case readstatus::failed:
                character.readerror = "the file cannot be read";
                break;
        }
        characters.push_back(std::move(character));
    }
    return characters;
}

json findingjson(const checkfinding &finding, const char *part) {
    json entry = {{"file", finding.file},
                  {"severity", finding.severity == checkseverity::error ? "error" : "warning"},
                  {"message", finding.message},
                  {"text", findingtext(finding)},
                  {"part", part}};
    if (finding.line > 0) {
        entry["line"] = finding.line;
        entry["column"] = finding.column;
    }
    return entry;
}

json countsjson(const checkcounts &counts) {
    return {{"problems", counts.problems}, {"warnings", counts.warnings}};
}

// The findings in the order the command prints them: the tables', the
// pool's warning, then each character file's; what is neither an error nor
// a warning (findings left uncounted, characters left unread) is a note.
json findingsjson(const checkreport &report) {
    json findings = json::array();
    for (const checkfinding &finding : report.tables) findings.push_back(findingjson(finding, "tables"));
    if (report.pool.nearlyfull)
        findings.push_back({{"file", "pool"},
                            {"severity", "warning"},
                            {"message", "little room is left for new texts"},
                            {"text", pooltext(report.pool)},
                            {"part", "tables"}});
    if (const std::string unchecked = uncheckedtext(report); !unchecked.empty())
        findings.push_back({{"severity", "note"}, {"message", unchecked}, {"text", unchecked}, {"part", "characters"}});
    for (const checkedcharacter &character : report.characters) {
        for (const checkfinding &finding : character.findings) findings.push_back(findingjson(finding, "characters"));
        if (character.unshown > 0)
            findings.push_back({{"file", character.path},
                                {"severity", "note"},
                                {"message", std::to_string(character.unshown) + " more findings not shown"},
                                {"text", unshowntext(character)},
                                {"part", "characters"}});
    }
    return findings;
}

void check(servecontext &context, const routeargs &, httpresponse &response) {
    const std::vector<charactertocheck> characters = listedcharacters(context);
    checkreport report;
    {
        const std::lock_guard<std::mutex> hold(dicelock());
        report = checkdata(context.datadir, characters);
    }
    report.dir = withoutfolders(report.dir, context);
    for (checkfinding &finding : report.tables) stripfolders(&finding, context);
    for (checkedcharacter &character : report.characters)
        for (checkfinding &finding : character.findings) stripfolders(&finding, context);
    const checkpool &pool = report.pool;
    sendjson(response, {{"status", checkstatus(report)},
                        {"summary", summarytext(report)},
                        {"findings", findingsjson(report)},
                        {"pool",
                         {{"bytesused", pool.bytesused},
                          {"bytes", pool.bytes},
                          {"slotsused", pool.slotsused},
                          {"slots", pool.slots},
                          {"nearlyfull", pool.nearlyfull}}},
                        {"tables", countsjson(report.tablecounts)},
                        {"characters",
                         {{"files", report.characters.size()},
                          {"checked", report.characterschecked},
                          {"problems", report.charactercounts.problems},
                          {"warnings", report.charactercounts.warnings}}}});
}

const route ROUTES[] = {
    {"GET", "/api/check", check, false, bodykind::none},
};

}  // namespace

std::span<const route> checkroutes() {
    return ROUTES;
}
