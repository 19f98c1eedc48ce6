// UTF-8 repair, HTML escaping and column widths for the renderers, all
// decoding through the rules library's quorlen_utf8length.
#include "core/text.h"

#include <algorithm>

#include "quorlen/quorlen.h"

namespace {

// Prepares text for output: validutf8 repairs it, htmlescape escapes the repaired text, and
// displaywidth and padded line it up in columns, one column per decoded character.
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

// Tab is the one byte below 0x20 let through; a line feed counts as a control.
bool iscontrol(unsigned char byte) {
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

}  // namespace

// The valid stretches are copied whole, not character by character.
std::string validutf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    std::size_t kept = 0;  // where the bytes not yet copied start
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = quorlen_utf8length(text.data() + at, text.size() - at);
        // Each bad byte gets its own mark: two 0xFF bytes become two U+FFFD.
        if (length == 0 || (length == 1 && iscontrol(static_cast<unsigned char>(text[at])))) {
            valid.append(text.data() + kept, at - kept);
            valid += REPLACEMENT;
            // Only one byte is skipped, as the next may start a valid character.
            kept = ++at;
        } else {
            at += length;
        }
    }
    // The stretch after the last bad byte is still uncopied.
    valid.append(text.data() + kept, text.size() - kept);
    return valid;
}

std::string htmlescape(std::string_view text) {
    std::string escaped;
    // Going by bytes is enough: multi-byte characters have no byte below 0x80.
    for (const char byte : validutf8(text)) {
        switch (byte) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += byte;
        }
    }
    return escaped;
}

std::size_t displaywidth(std::string_view text) {
    std::size_t width = 0;
    // An undecodable byte has length 0; counting it as 1 keeps the loop moving.
    for (std::size_t at = 0; at < text.size(); width++)
        at += std::max<std::size_t>(1, quorlen_utf8length(text.data() + at, text.size() - at));
    return width;
}

// Text wider than the column is returned whole.
std::string padded(std::string_view text, std::size_t width, bool alignright) {
    const std::size_t used = displaywidth(text);
    const std::string blanks(used < width ? width - used : 0, ' ');
    return alignright ? blanks + std::string(text) : std::string(text) + blanks;
}
