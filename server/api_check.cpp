// GET /api/check: the findings of `quorlen check` over the tables the
// server plays with and the character files /api/characters lists, read
// through the server's source and sent as JSON built from the check's
// records, each line as the command prints it beside.
#include <string>
#include <vector>

#include "core/check/check.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

json findingjson(const checkfinding &finding, const char *part) {
    json entry = {{"file", finding.file},
                  {"severity", finding.severity == checkseverity::error ? "error" : "warning"},
                  {"message", findingmessage(finding, membername)},
                  {"text", findingtext(finding, membername)},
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
    storesource source(context);
    const checkreport report = checkgame(source, listcharacters(&context.store));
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
