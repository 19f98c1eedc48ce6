// UTF-8 repair, HTML escaping and column widths for the renderers, all
// decoding through the rules library's quorlen_utf8length.
#include "core/base/text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "quorlen/quorlen.h"

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";  // U+FFFD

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
        const auto byte = static_cast<unsigned char>(text[at]);
        // Printable ASCII, nearly every byte, needs no look further.
        if (byte >= 0x20 && byte < 0x7F) {
            at++;
            continue;
        }
        const std::size_t length = quorlen_utf8length(text.data() + at, text.size() - at);
        if (length == 0 || (length == 1 && iscontrol(byte))) {
            valid.append(text.data() + kept, at - kept);
            valid += REPLACEMENT;
            kept = ++at;
        } else {
            at += length;
        }
    }
    valid.append(text.data() + kept, text.size() - kept);
    return valid;
}

std::string htmlescape(std::string_view text) {
    std::string escaped;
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
    for (std::size_t at = 0; at < text.size(); width++)
        at += std::max<std::size_t>(1, quorlen_utf8length(text.data() + at, text.size() - at));
    return width;
}

std::string padded(std::string_view text, std::size_t width, bool alignright) {
    const std::size_t used = displaywidth(text);
    const std::string blanks(used < width ? width - used : 0, ' ');
    return alignright ? blanks + std::string(text) : std::string(text) + blanks;
}

namespace {

// The plain letter of each two-byte UTF-8 letter U+00C0 to U+00FF (lead byte
// 0xC3), in lower case; '\0' where none (the multiplication and division
// signs).
constexpr char LATINLETTERS[] =
    "aaaaaaaceeeeiiiidnooooo\0ouuuuyts"
    "aaaaaaaceeeeiiiidnooooo\0ouuuuyty";

}  // namespace

std::string foldedname(std::string_view text) {
    constexpr unsigned char LATINLEAD = 0xC3;  // U+00C0 to U+00FF
    std::string folded;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = quorlen_utf8length(text.data() + at, text.size() - at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (length == 2 && byte == LATINLEAD) {
            const char plain = LATINLETTERS[static_cast<unsigned char>(text[at + 1]) & 0x3F];
            if (plain != '\0') {
                folded += plain;
                at += 2;
                continue;
            }
        }
        if (byte >= 'A' && byte <= 'Z')
            folded += static_cast<char>(byte - 'A' + 'a');
        else
            folded += byte == '_' ? ' ' : static_cast<char>(byte);
        at++;
    }
    return folded;
}

std::size_t editdistance(std::string_view a, std::string_view b) {
    return quorlen_editdistance(a, b);
}

std::vector<size_t> matchednames(const std::vector<std::string> &names, std::string_view name) {
    for (size_t i = 0; i < names.size(); i++)
        if (names[i] == name) return {i};
    const std::string folded = foldedname(name);
    std::vector<size_t> found;
    for (size_t i = 0; i < names.size(); i++)
        if (foldedname(names[i]) == folded) found.push_back(i);
    return found;
}

int64_t matchname(const std::vector<std::string> &names, std::string_view name) {
    const std::vector<size_t> found = matchednames(names, name);
    return found.empty() ? -1 : static_cast<int64_t>(found.front());
}

std::vector<std::string> nearestnames(const std::vector<std::string> &names, std::string_view name, std::size_t count) {
    // Names that begin with what was typed come first, then those that
    // hold it ("lobo" for "lobo-de-la-estepa-1"), then the rest; within
    // each, by edit distance, then in the order given.
    const std::string folded = foldedname(name);
    struct ranked {
        int place;
        size_t distance;
        const std::string *name;
    };
    const auto before = [](const ranked &a, const ranked &b) {
        return a.place != b.place ? a.place < b.place : a.distance < b.distance;
    };
    // The best count names so far, in their order. A later name enters only
    // by ranking strictly before the last of them, and its distance is at
    // least the difference of the lengths: a name too far by that alone is
    // never measured.
    std::vector<ranked> nearest;
    for (const std::string &each : names) {
        const std::string other = foldedname(each);
        const size_t at = folded.empty() ? std::string::npos : other.find(folded);
        ranked candidate{at == 0 ? 0 : at != std::string::npos ? 1 : 2, 0, &each};
        candidate.distance = other.size() > folded.size() ? other.size() - folded.size() : folded.size() - other.size();
        if (nearest.size() == count && (count == 0 || !before(candidate, nearest.back()))) continue;
        candidate.distance = editdistance(folded, other);
        if (nearest.size() == count && !before(candidate, nearest.back())) continue;
        nearest.insert(std::upper_bound(nearest.begin(), nearest.end(), candidate, before), candidate);
        if (nearest.size() > count) nearest.pop_back();
    }
    std::vector<std::string> shown;
    for (const ranked &each : nearest) shown.push_back(validutf8(*each.name));
    return shown;
}

std::string plural(int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 || count == -1 ? one : many);
}

std::vector<std::string> splittext(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string joinednames(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

std::string nearestclause(const std::vector<std::string> &names, std::string_view name) {
    if (names.empty()) return ", which has none";
    return "; the nearest: " + joinednames(nearestnames(names, name, NEARESTNAMES));
}

std::string vformatted(const char *format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}
