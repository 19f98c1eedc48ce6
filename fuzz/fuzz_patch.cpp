// Fuzzes the value changes of quorlen serve and the file-name check: a
// change to any line of any text either is refused or changes that line
// alone, leaving every byte before and after it as it was; and a name that
// passes the check never leaves the folder.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "core/sheet/patch.h"
#include "server/store.h"

namespace {

const char *const FIELDS[] = {"value", "secondvalue", "addbonus1", "addbonus2", "ranks", "totalbonus", "nivel"};

void checkname(std::string_view name) {
    if (!validcharname(name)) return;
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || name[0] == '.')
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    const auto kind = static_cast<linekind>(data[0] % 4);
    const char *field = FIELDS[data[1] % (sizeof FIELDS / sizeof FIELDS[0])];
    int32_t value = 0;
    std::memcpy(&value, data + 2, sizeof value);
    value %= 20000;
    const uint32_t line = 1 + data[6] % 8;
    const std::string_view text(reinterpret_cast<const char *>(data + 7), size - 7);
    checkname(text.substr(0, 300));
    std::string edited, error;
    if (!applychanges(text, {{line, field, value}}, {{line, kind}}, &edited, &error)) return 0;
    // The bytes before the line and after its end are the same.
    size_t start = 0;
    for (uint32_t n = 1; n < line; n++) start = text.find('\n', start) + 1;
    const size_t end = std::min(text.find('\n', start), text.size());
    const size_t tail = text.size() - end;
    if (edited.compare(0, start, text.substr(0, start)) != 0) __builtin_trap();
    if (edited.size() < start + tail || edited.compare(edited.size() - tail, tail, text.substr(end)) != 0)
        __builtin_trap();
    if (edited.find(std::to_string(value), start) == std::string::npos) __builtin_trap();
    return 0;
}
