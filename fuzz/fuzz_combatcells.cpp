// Fuzzes the combat tables' cells: the input as an attack cell and as a
// critical cell, each read and, when valid, checked against the bounds the
// notations promise and put into words.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/combat/combatcells.h"
#include "fuzz/fuzzutil.h"

namespace {

bool within(int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    attackcell attack{};
    if (parseattackcell(text, &attack).empty()) {
        check(within(attack.hits, 0, MAXCELLHITS));
        check(attack.severity == 0 || within(attack.severity, 'A', 'E'));
        check((attack.hits == 0) == (text == "-"));
    }
    criticalcell critical;
    if (parsecriticalcell(text, &critical).empty()) {
        const criticaleffects &effects = critical.effects;
        check(!critical.text.empty() && critical.text.size() < size);
        check(within(effects.hits, 0, MAXCELLHITS) && within(effects.penalty, -MAXEFFECTPENALTY, 0));
        check(within(effects.stun, 0, MAXEFFECTROUNDS) && within(effects.bleed, 0, MAXEFFECTROUNDS) &&
              within(effects.parryonly, 0, MAXEFFECTROUNDS));
        check(!effectswords(effects).empty());
    }
    return 0;
}
