// The attack and critical cells of the combat tables: their notations read
// term by term through the one number scanner.
#include "core/combat/combatcells.h"

#include <cstring>
#include <vector>

#include "core/base/numbers.h"
#include "core/base/text.h"

namespace {

// Reads the combat tables' cells into numbers and puts critical effects into words. An attack cell
// is a number with an optional last letter; a critical cell is split at its bar, and its effects
// are taken off one comma at a time. Both parsers return an empty text on success or the reason of
// a refusal, and they fill *cell only once the whole cell has passed, so a refused cell leaves the
// caller's value untouched. effectswords takes the same effects but also words values no cell can
// give, such as negative hits.
constexpr char NOEFFECT[] = "-";
constexpr char EFFECTSMARK = '|';
constexpr char EFFECTAPART = ',';
constexpr char WORDOUT[] = "fuera";
constexpr char WORDDEAD[] = "muerto";

const char ATTACKFORM[] = "is not - (a miss), HITS (1 to 999) or HITS and a severity A to E (\"12C\")";

// A rounds term "2a": N from 1 to MAXEFFECTROUNDS, then its letter.
bool readrounds(std::string_view term, int32_t *value) {
    uint32_t number;
    // The last character is dropped unread: the caller has already found the term not empty and
    // matched its letter. "2a" leaves "2".
    if (!readnumber(term.substr(0, term.size() - 1), 1, MAXEFFECTROUNDS, &number)) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace

std::string parseattackcell(std::string_view text, attackcell *cell) {
    if (text == NOEFFECT) {
        *cell = {0, 0};
        return "";
    }
    char severity = 0;
    std::string_view digits = text;
    // The empty check must come first, since back() on an empty view is undefined. "12C" gives
    // severity C and digits "12"; "12F" keeps its letter in digits, for readnumber to judge.
    if (!text.empty() && text.back() >= 'A' && text.back() <= 'E') {
        severity = text.back();
        digits.remove_suffix(1);
    }
    uint32_t hits;
    if (!readnumber(digits, 1, MAXCELLHITS, &hits)) return ATTACKFORM;
    *cell = {static_cast<int32_t>(hits), severity};
    return "";
}

std::string parsecriticalcell(std::string_view text, criticalcell *cell) {
    const size_t mark = text.find(EFFECTSMARK);
    if (mark == std::string_view::npos) return "has no '|' between its text and its effects (\"TEXT|+5,1a\")";
    if (mark == 0) return "has no text before its '|'";
    std::string_view effects = text.substr(mark + 1);
    if (effects.find(EFFECTSMARK) != std::string_view::npos) return "has more than one '|'";
    criticalcell read{std::string(text.substr(0, mark)), {}};
    if (effects == NOEFFECT) {
        *cell = read;
        return "";
    }
    criticaleffects &made = read.effects;
    std::vector<std::string_view> seen;  // each kind of term once: its letter, or the word
    // With "+5,1a" the first round takes "+5" and cuts three characters; the second finds no
    // comma, takes "1a" and ends. The body runs at least once, so "TEXT|" and a trailing comma
    // both yield an empty term, which is refused.
    for (;;) {
        const size_t apart = effects.find(EFFECTAPART);
        const std::string_view term = effects.substr(0, apart);
        std::string_view kind;
        bool read_ok = false;
        uint32_t number;
        if (term == WORDOUT || term == WORDDEAD) {
            kind = term;
            (term == WORDOUT ? made.out : made.dead) = true;
            read_ok = true;
        } else if (!term.empty() && (term.front() == '+' || term.front() == '-')) {
            // The sign alone is the kind, so "+5,+6" is a repeat while "+5,-5" is not.
            kind = term.substr(0, 1);
            const bool hits = term.front() == '+';
            read_ok = readnumber(term.substr(1), 1, hits ? MAXCELLHITS : MAXEFFECTPENALTY, &number);
            // The digits are read without their sign, so a penalty is negated here: "-10" reads 10
            // and stores -10. number holds a value only when the read succeeded.
            if (read_ok)
                (hits ? made.hits : made.penalty) = hits ? static_cast<int32_t>(number) : -static_cast<int32_t>(number);
        } else if (!term.empty() && std::strchr("asp", term.back()) != nullptr) {
            kind = term.substr(term.size() - 1);
            int32_t *target = term.back() == 'a' ? &made.stun : term.back() == 's' ? &made.bleed : &made.parryonly;
            read_ok = readrounds(term, target);
        }
        if (!read_ok)
            return "holds the effect " + quoted(term) +
                   ", not +HITS (1 to 999), Na, Ns, Np (N 1 to 99), -N (1 to 100), fuera or muerto";
        // Kinds are compared, not whole terms, so "1a,2a" is refused at its second term.
        for (const std::string_view before : seen)
            if (before == kind) return "holds the effect " + quoted(term) + " of a kind given before";
        seen.push_back(kind);
        if (apart == std::string_view::npos) break;
        effects.remove_prefix(apart + 1);
    }
    *cell = read;
    return "";
}

// Collects one phrase for each effect that applies, in a fixed order, and joins them at the end.
// Negative hits and bleed have wording of their own, while a stun or parry only below 1 says
// nothing.
std::string effectswords(const criticaleffects &effects, bool hitsmore, std::optional<int32_t> penaltyrounds,
                         const std::vector<std::string> &lifted) {
    std::vector<std::string> words;
    const auto forrounds = [](int32_t n) { return " for " + plural(n, "round", "rounds"); };
    if (effects.hits > 0) words.push_back(plural(effects.hits, "hit", "hits") + (hitsmore ? " more" : ""));
    // Widened before the sign is turned, because the lowest int32_t has no positive counterpart in
    // 32 bits.
    if (effects.hits < 0) words.push_back("healed " + plural(-int64_t{effects.hits}, "hit", "hits"));
    if (effects.stun > 0) words.push_back("stunned" + forrounds(effects.stun));
    if (effects.parryonly > 0) words.push_back("parry only" + forrounds(effects.parryonly));
    if (effects.bleed > 0) words.push_back("bleeds " + std::to_string(effects.bleed) + " a round");
    if (effects.bleed < 0) words.push_back("bleeds " + std::to_string(-int64_t{effects.bleed}) + " a round less");
    if (effects.penalty != 0)
        words.push_back((effects.penalty > 0 ? "+" : "") + std::to_string(effects.penalty) + " to every roll" +
                        (penaltyrounds && *penaltyrounds > 0 ? forrounds(*penaltyrounds) : ""));
    words.insert(words.end(), lifted.begin(), lifted.end());
    if (effects.out) words.push_back("out of the fight");
    if (effects.dead) words.push_back("dead");
    return words.empty() ? "no effect" : joinednames(words);
}
