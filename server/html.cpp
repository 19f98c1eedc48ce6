// Path segments of links, percent-encoded, a file's text for a text area,
// and the placeholders of the pages' templates filled in.
#include "server/html.h"

#include <algorithm>
#include <cstdio>

// Every byte outside the letters, digits and "-_.~" becomes a percent sign and two hex digits, so
// "a/é" in UTF-8 gives "a%2F%C3%A9" and a slash in a name cannot split the segment.
std::string urlsegment(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up could be a negative char and print as eight hex
        // digits, cut short by the buffer.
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
        // Line ends and tabs are split off and copied as they are, so only the runs between them
        // decide *faithful.
        const size_t end = std::min(bytes.find_first_of("\n\t"), bytes.size());
        const std::string_view run = bytes.substr(0, end);
        *faithful = *faithful && validutf8(run) == run;
        out += htmlescape(run);
        if (end < bytes.size()) out += bytes[end];
        // The clamp matters for a last run with no line end, where end + 1 would pass the end.
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return out;
}

std::string filltemplate(std::string_view source, std::initializer_list<templateslot> slots) {
    std::string out;
    out.reserve(source.size());
    while (!source.empty()) {
        const size_t open = source.find("{{");
        if (open == std::string_view::npos) break;
        const bool markup = source.substr(open, 3) == "{{{";
        const std::string_view closer = markup ? "}}}" : "}}";
        // Opener and closer are equally long, so the closer's size also skips the opener.
        const size_t start = open + closer.size();
        const size_t close = source.find(closer, start);
        if (close == std::string_view::npos) break;
        const std::string_view name = source.substr(start, close - start);
        out.append(source.substr(0, open));
        for (const templateslot &slot : slots)
            if (slot.name == name) {
                // Values go straight to out and are never scanned again, so braces inside a value
                // open no placeholder.
                out += markup ? slot.value : htmlescape(slot.value);
                break;
            }
        source.remove_prefix(close + closer.size());
    }
    // What follows the last closed placeholder, an unclosed "{{" included, is copied unchanged.
    out.append(source);
    return out;
}
