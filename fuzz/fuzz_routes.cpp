// Fuzzes quorlen serve's route table: the input is a request as it comes
// off the wire, "METHOD TARGET", header lines "Name: value", a blank line
// and the body, admitted and answered as the engine does it against a game
// served from a copy of the data folder. Every answer must be well formed
// (a status, a JSON body that reads back, every error a JSON object with
// its text), a refused write must leave the folders as they were, and the
// folders are put back after each input that may have written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/servedgame.h"

namespace {

// The input's next line, without its line end; the rest after it.
std::string_view nextline(std::string_view *rest) {
    const size_t end = rest->find('\n');
    std::string_view line = rest->substr(0, end);
    rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    served();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    const std::string_view first = nextline(&rest);
    const size_t space = first.find(' ');
    if (space == std::string_view::npos) return 0;
    const std::string method(first.substr(0, space)), target(first.substr(space + 1));
    // What the engine refuses before the route table sees it.
    if (method.empty() || target.empty() || target[0] != '/' || target.size() > TARGETBYTES) return 0;
    std::vector<httpheader> headers;
    for (std::string_view line = nextline(&rest); !line.empty(); line = nextline(&rest)) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0 || headers.size() == HEADERCOUNT) return 0;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    const bool reads = method == "GET" || method == "HEAD";
    const httpresponse response = ask(method, target, headers, std::string(rest));
    // The admission's own refusals are JSON wherever they are; a page's
    // "no such file" is a page.
    const bool api = target.rfind("/api/", 0) == 0 || (response.status != 404 && response.status != 500);
    checkanswer(response, api);
    if (!reads) restoreserved();
    return 0;
}
