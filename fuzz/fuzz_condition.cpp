// Fuzzes the condition log's reader: every line read back as an entry
// writes a line that reads back as the same entry, entries and problems
// stand in order at lines of the input, and the condition that stands is
// within its bounds, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/condition/conditionfile.h"
#include "fuzz/fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const conditionlog log = parseconditionlog(text);
    uint64_t end = 0;
    for (const conditionentry &entry : log.entries) {
        check(entry.offset >= end && entry.end > entry.offset && entry.end <= text.size());
        end = entry.end;
        const conditionlog again = parseconditionlog(jsontext(conditionlinejson(entry)));
        check(again.problems.empty() && again.entries.size() == 1);
        check(again.entries[0].state == entry.state && again.entries[0].by == entry.by);
        check(again.entries[0].encounter.has_value() == entry.encounter.has_value());
    }
    for (size_t i = 1; i < log.problems.size(); i++) check(log.problems[i].line > log.problems[i - 1].line);
    uint64_t keep = 0;
    const charcondition standing = standingcondition(log, text.size(), &keep);
    check(keep <= text.size() && standing.taken >= 0 && standing.conditions.size() <= MAXCONDITIONS);
    const nlohmann::ordered_json shown = conditionjson("f.char", std::string(text.substr(0, 8)), 57, standing);
    check(shown["penalty"].get<int32_t>() >= -MAXCONDITIONBONUS &&
          shown["penalty"].get<int32_t>() <= MAXCONDITIONBONUS);
    return 0;
}
