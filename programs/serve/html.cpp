// Path segments of links, percent-encoded.
#include "programs/serve/html.h"

#include <cstdio>

// Keeps ASCII letters, digits and - _ . ~ as they are and turns each other byte into % and two hex
// digits, so a slash becomes %2F.
std::string urlsegment(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would otherwise sign-extend and print too many
        // digits.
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
