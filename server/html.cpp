// Path segments of links, percent-encoded, and a file's text for a text area.
#include "server/html.h"

#include <algorithm>
#include <cstdio>

std::string urlsegment(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

std::string textareahtml(std::string_view bytes, bool *faithful) {
    std::string out;
    *faithful = true;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find_first_of("\n\t"), bytes.size());
        const std::string_view run = bytes.substr(0, end);
        *faithful = *faithful && validutf8(run) == run;
        out += htmlescape(run);
        if (end < bytes.size()) out += bytes[end];
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return out;
}
