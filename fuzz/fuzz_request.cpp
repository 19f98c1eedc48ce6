// Fuzzes the server's own readers of request pieces: the path decoder, the
// Host and Origin rules and the Accept-Encoding reader, on one input cut in
// two at its first newline. None may read out of bounds, and the results
// must hold to what the rules promise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzzutil.h"
#include "server/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t cut = input.find('\n');
    const std::string first = input.substr(0, cut), second = cut == std::string::npos ? "" : input.substr(cut + 1);

    check(decodepath(first).size() <= first.size());
    const std::string name = hostname(first);
    for (char c : name) check(c != ' ' && c != '/' && (c < 'A' || c > 'Z'));
    servecontext context;
    context.listenhost = "127.0.0.1";
    context.allowedhosts = {hostname(second)};
    if (ownhost(context, first, "10.0.0.1")) check(!name.empty());
    // An origin is ours only when it is http:// and the Host itself.
    if (ownorigin(second, first)) check(second.size() >= 7 + first.size());
    acceptsgzip(first);
    return 0;
}
