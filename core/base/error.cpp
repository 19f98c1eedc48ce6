// The one table of the core's errors: each code's kind and message
// template, and the filling of a template with a face's spelling of fields.
#include "core/base/error.h"

#include <array>
#include <cstddef>

namespace {

struct errorrow {
    std::string_view name;
    errorkind kind;
    std::string_view text;
};

// Expanded from the same list as errorcode, so a code's value is the index of its row: badnumber
// has the value 2 and the third row. The lookup in rowof rests on this match.
constexpr errorrow ERRORROWS[] = {
#define QUORLEN_ERRORROW(code, kind, text) {#code, errorkind::kind, text},
    QUORLEN_ERRORS(QUORLEN_ERRORROW)
#undef QUORLEN_ERRORROW
};

const errorrow &rowof(errorcode code) {
    const auto index = static_cast<size_t>(code);
    // A value past the end of the list, which a cast from a number can make, reads row 0,
    // internal: it counts as a system failure and its message is the subject alone.
    return index < std::size(ERRORROWS) ? ERRORROWS[index] : ERRORROWS[0];
}

}  // namespace

coreerror makeerror(errorcode code, std::string field, std::string subject, std::vector<std::string> details) {
    return coreerror{code, std::move(field), std::move(subject), std::move(details)};
}

errorkind kindof(errorcode code) {
    return rowof(code).kind;
}

std::string_view codename(errorcode code) {
    return rowof(code).name;
}

std::string asnamed(std::string_view field) {
    return std::string(field);
}

std::string errortext(const coreerror &error, fieldspeller spell) {
    const std::string_view text = rowof(error.code).text;
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        const size_t close = text[i] == '{' ? text.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += text[i];
            continue;
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        i = close;
        // Tested before the "f" prefix below, which "field" would match as well.
        if (name == "field") {
            out += spell(error.field);
        } else if (name == "subject") {
            out += error.subject;
        } else {
            const bool asfield = !name.empty() && name[0] == 'f';
            size_t index = 0;
            for (const char c : name.substr(asfield ? 1 : 0)) index = index * 10 + static_cast<size_t>(c - '0');
            // A detail the error does not hold leaves its place in the message empty. For notboth
            // with details {"seed"}, {f0} gives index 0 and adds spell("seed").
            if (index < error.details.size()) out += asfield ? spell(error.details[index]) : error.details[index];
        }
    }
    return out;
}
