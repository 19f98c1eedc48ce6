// Fuzzes the encounter actions of quorlen serve: the input is the JSON body
// of POST /api/encounters/mesa.enc/actions, sent against an encounter of
// two characters, two bandits and a wolf under way. The answer must be well
// formed; an action taken must leave a log whose replayed state is the one
// the answer gave, and whose fight simulated from there answers and writes
// nothing; one refused must leave the log as it was.
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz/servedgame.h"

namespace {

// The size of the encounter's log; the log only grows.
off_t logsize() {
    struct stat info;
    check(fstatat(served().context.encountersfd, SERVEDENCOUNTER, &info, 0) == 0);
    return info.st_size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    served();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const off_t before = logsize();
    static const std::string path = std::string("/api/encounters/") + SERVEDENCOUNTER;
    static const std::vector<httpheader> headers = {{"Host", "127.0.0.1"},
                                                    {"Content-Type", "application/json"},
                                                    {"Authorization", std::string("Bearer ") + SERVEDTOKEN}};
    const std::string body(reinterpret_cast<const char *>(data), size);
    const httpresponse response = ask("POST", path + "/actions", headers, body);
    checkanswer(response, true);
    if (response.status != 200) {
        check(logsize() == before);
        return 0;
    }
    const nlohmann::ordered_json answer = nlohmann::ordered_json::parse(response.body, nullptr, false);
    check(answer.is_object() && answer.contains("action") && answer.contains("state"));
    const httpresponse shown = ask("GET", path, {}, "");
    check(shown.status == 200);
    check(nlohmann::ordered_json::parse(shown.body, nullptr, false) == answer["state"]);
    // The fight's odds from the state the action left: played, never written.
    const off_t after = logsize();
    const httpresponse odds = ask("POST", path + "/simulate", headers, R"({"fights": 5, "seed": 1})");
    checkanswer(odds, true);
    check(odds.status == 200 || odds.status == 400);
    check(logsize() == after);
    restoreserved();
    return 0;
}
