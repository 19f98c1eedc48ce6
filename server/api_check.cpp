// GET /api/check: the findings of `quorlen check` over the server's tables
// and characters, by the command's own check printed into memory, so the
// answer is the command's line for line. The check loads its own game,
// which seeds the C library's generator: it runs under the dice lock.
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/check.h"
#include "core/gamedata.h"
#include "server/serve.h"

namespace {

using nlohmann::json;

// One finding from a line of the check: "file:line:column: severity:
// message" for a character, "file: message" for a table.
json finding(const std::string &line) {
    static const std::regex located(R"(^(.*?):(\d+):(\d+): (warning|error): (.*)$)");
    static const std::regex plain(R"(^([^ :]+): (.*)$)");
    std::smatch match;
    if (std::regex_match(line, match, located))
        return {{"file", match[1]},     {"line", std::stoi(match[2])}, {"column", std::stoi(match[3])},
                {"severity", match[4]}, {"message", match[5]},         {"text", line}};
    if (std::regex_match(line, match, plain))
        return {{"file", match[1]}, {"severity", "error"}, {"message", match[2]}, {"text", line}};
    return {{"severity", "note"}, {"message", line}, {"text", line}};
}

// A line without the server's folders in it: answers name no absolute path.
std::string withoutfolders(std::string line, const servecontext &context) {
    for (const auto &[folder, shown] :
         {std::pair{context.charactersdir + "/", std::string()}, std::pair{context.datadir + "/", std::string()},
          std::pair{context.datadir, std::string("the data folder")}}) {
        for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + shown.size()))
            line.replace(at, folder.size(), shown);
    }
    return line;
}

}  // namespace

checkrun runcheck(const servecontext &context, const std::vector<std::string> &paths) {
    checkrun run{-1, {}};
    memorystream out;
    if (out.file() == nullptr) return run;
    {
        const std::lock_guard<std::mutex> hold(dicelock());
        run.status = checkfolder(context.datadir, paths, out.file());
    }
    for (const std::string &line : linesof(out.take())) run.lines.push_back(withoutfolders(line, context));
    return run;
}

json checkfindings(const checkrun &run) {
    json findings = json::array();
    for (const std::string &line : run.lines)
        if (!line.starts_with("pool: ") && !line.starts_with("quorlen check: ")) findings.push_back(finding(line));
    return findings;
}

namespace {

void check(servecontext &context, const routeargs &, httpresponse &response) {
    const checkrun run = runcheck(context, {context.charactersdir});
    if (run.status < 0 || run.status > 1) return senderror(response, 500, "the check did not run");
    std::string summary = run.lines.empty() ? "" : run.lines.back();
    sendjson(response, {{"status", run.status}, {"summary", summary}, {"findings", checkfindings(run)}});
}

const route ROUTES[] = {
    {"GET", "/api/check", check, false, bodykind::none},
};

}  // namespace

std::span<const route> checkroutes() {
    return ROUTES;
}
