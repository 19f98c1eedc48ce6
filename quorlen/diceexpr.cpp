// Dice expressions: the parser, the finder of expressions among the words of
// a table text, the PCG32 generator they roll with, and their exact odds.
// Every number is read with its limit checked as its digits arrive, so no
// later sum, product or table size can overflow.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "quorlen/quorlen.h"

namespace {

// ---- Parsing ------------------------------------------------------------------

constexpr char WORDSEPARATOR = '_';

bool isdigit(char c) {
    return c >= '0' && c <= '9';
}

// A run of digits in [*cursor, end), its value capped just above limit.
// Returns the digits read.
size_t readnumber(const char **cursor, const char *end, uint64_t limit, uint64_t *value) {
    const quorlen_number number = quorlen_scandigitsto(cursor, end);
    *value = std::min<uint64_t>(number.wide, limit + 1);
    return number.digits;
}

// The dice and sides, "NdM", "dM" or "d%", at the start of [*cursor, end).
int32_t parsedice(const char **cursor, const char *end, quorlen_diceexpr *expr) {
    uint64_t dice = 1, sides = 0;
    if (readnumber(cursor, end, QUORLENDICEMAXDICE, &dice) == 0)
        dice = 1;
    else if (dice == 0 || dice > QUORLENDICEMAXDICE)
        return QUORLENDICE_BADDICE;
    if (*cursor == end || **cursor != 'd') return QUORLENDICE_MALFORMED;
    (*cursor)++;
    if (*cursor < end && **cursor == '%') {
        (*cursor)++;
        sides = 100;
    } else if (readnumber(cursor, end, QUORLENDICEMAXSIDES, &sides) == 0) {
        return QUORLENDICE_MALFORMED;
    } else if (sides == 0 || sides > QUORLENDICEMAXSIDES) {
        return QUORLENDICE_BADSIDES;
    }
    expr->dice = static_cast<uint32_t>(dice);
    expr->sides = static_cast<uint32_t>(sides);
    return QUORLENDICE_OK;
}

// The optional "!", "xK" or "*K", "+K" or "-K", in that order, then the end.
int32_t parsetail(const char **cursor, const char *end, quorlen_diceexpr *expr) {
    expr->openended = *cursor < end && **cursor == '!';
    expr->openway = QUORLENOPEN_BOTH;
    if (expr->openended) {
        if (expr->dice != 1 || expr->sides != 100) return QUORLENDICE_MALFORMED;
        (*cursor)++;
        if (*cursor < end && (**cursor == 'h' || **cursor == 'l')) {
            expr->openway = **cursor == 'h' ? QUORLENOPEN_HIGH : QUORLENOPEN_LOW;
            (*cursor)++;
        }
    }
    uint64_t number = 0;
    expr->factor = 1;
    if (*cursor < end && (**cursor == 'x' || **cursor == '*')) {
        (*cursor)++;
        if (readnumber(cursor, end, QUORLENDICEMAXFACTOR, &number) == 0) return QUORLENDICE_MALFORMED;
        if (number == 0 || number > QUORLENDICEMAXFACTOR) return QUORLENDICE_BADFACTOR;
        expr->factor = static_cast<uint32_t>(number);
    }
    expr->modifier = 0;
    if (*cursor < end && (**cursor == '+' || **cursor == '-')) {
        const bool minus = **cursor == '-';
        (*cursor)++;
        if (readnumber(cursor, end, QUORLENDICEMAXMODIFIER, &number) == 0) return QUORLENDICE_MALFORMED;
        if (number > QUORLENDICEMAXMODIFIER) return QUORLENDICE_BADMODIFIER;
        expr->modifier = minus ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
    }
    return *cursor == end ? QUORLENDICE_OK : QUORLENDICE_MALFORMED;
}

// Whether a word starts as an expression does: digits, then 'd' followed by
// a digit or '%', or by the word's end after digits.
bool lookslikedice(const char *word, const char *end) {
    const char *cursor = word;
    while (cursor < end && isdigit(*cursor)) cursor++;
    if (cursor == end || *cursor != 'd') return false;
    cursor++;
    if (cursor == end) return cursor - 1 > word;
    return isdigit(*cursor) || *cursor == '%';
}

// ---- Rolling --------------------------------------------------------------------
// PCG32, XSH RR: advance the 64-bit state by a linear congruential step and
// output a permutation of the state before the step, its top bits xorshifted
// and rotated by its top five bits.

constexpr uint64_t PCGMULTIPLIER = 6364136223846793005u;
constexpr uint64_t PCGDEFAULTINCREMENT = 1442695040888963407u;

uint32_t rotateright(uint32_t value, uint32_t by) {
    return (value >> by) | (value << ((32 - by) & 31));
}

int64_t rollopenended(uint8_t way, quorlen_dicegenerator *generator, quorlen_diceroll *roll) {
    quorlen_openroll chain{};
    chain.way = way;
    while (chain.rolls == 0 || chain.more) {
        const uint32_t d100 = quorlen_rolldie(generator, 100);
        roll->dice[roll->ndice++] = d100;
        quorlen_addopenroll(&chain, d100);
    }
    return chain.total;
}

// ---- Odds -------------------------------------------------------------------------

// The mean and the mean square of the rolls that an open-ended chain adds
// after its first d100, a chain being one d100 and, on 96-00, another chain:
// E[U] = E[r] + P(96-00) E[U], E[U^2] = E[r^2] + 2 E[r; 96-00] E[U] + P(96-00) E[U^2].
// HIGHPART is E[r; 96-00], the mean of r with the other rolls counted as 0.
constexpr double D100MEAN = 50.5, D100SQUARE = 101.0 * 201.0 / 6.0;
constexpr double HIGHCHANCE = 0.05, HIGHPART = (96 + 97 + 98 + 99 + 100) / 100.0;
constexpr double LOWCHANCE = 0.05, LOWPART = (1 + 2 + 3 + 4 + 5) / 100.0;
constexpr double CHAINMEAN = D100MEAN / (1 - HIGHCHANCE);
constexpr double CHAINSQUARE = (D100SQUARE + 2 * HIGHPART * CHAINMEAN) / (1 - HIGHCHANCE);

// The first d100 d and the chain U after it: d + U on 96-00 when the roll
// goes up, d - U on 01-05 when it goes down.
double openvariance(double up, double down) {
    const double mean = D100MEAN + (up * HIGHCHANCE - down * LOWCHANCE) * CHAINMEAN;
    const double square = D100SQUARE + 2 * (up * HIGHPART - down * LOWPART) * CHAINMEAN +
                          (up * HIGHCHANCE + down * LOWCHANCE) * CHAINSQUARE;
    return square - mean * mean;
}

double openmean(double up, double down) {
    return D100MEAN + (up * HIGHCHANCE - down * LOWCHANCE) * CHAINMEAN;
}

// Whether an open-ended roll of this way goes up on 96-00 (1) or not (0).
double goesup(const quorlen_diceexpr *expr) {
    return expr->openway != QUORLENOPEN_LOW ? 1 : 0;
}

double goesdown(const quorlen_diceexpr *expr) {
    return expr->openway != QUORLENOPEN_HIGH ? 1 : 0;
}

}  // namespace

int32_t quorlen_parsedice(const char *text, size_t length, quorlen_diceexpr *expr) {
    const char *cursor = text;
    const char *end = text + length;
    quorlen_diceexpr parsed{};
    int32_t status = parsedice(&cursor, end, &parsed);
    if (status == QUORLENDICE_OK) status = parsetail(&cursor, end, &parsed);
    if (status == QUORLENDICE_OK) *expr = parsed;
    return status;
}

const char *quorlen_dicestatustext(int32_t status) {
    switch (status) {
        case QUORLENDICE_OK:
            return "a dice expression";
        case QUORLENDICE_BADDICE:
            return "the number of dice is not 1 to 1000";
        case QUORLENDICE_BADSIDES:
            return "the number of sides is not 1 to 1000000";
        case QUORLENDICE_BADFACTOR:
            return "the multiplier is not 1 to 1000000";
        case QUORLENDICE_BADMODIFIER:
            return "the number added is above 1000000000";
        default:
            return "not a dice expression (NdM, dM, d%, d100!, then xK or *K, then +K or -K)";
    }
}

int32_t quorlen_nextdiceword(const char *text, size_t *cursor, quorlen_diceword *word) {
    const size_t length = std::strlen(text);
    while (*cursor < length) {
        const size_t start = *cursor;
        const char *separator = static_cast<const char *>(std::memchr(text + start, WORDSEPARATOR, length - start));
        const size_t end = separator != nullptr ? static_cast<size_t>(separator - text) : length;
        *cursor = end < length ? end + 1 : length;
        if (!lookslikedice(text + start, text + end)) continue;
        word->start = start;
        word->length = end - start;
        word->expr = {};
        word->status = quorlen_parsedice(text + start, end - start, &word->expr);
        return 1;
    }
    return 0;
}

void quorlen_seeddice(quorlen_dicegenerator *generator, uint64_t seed) {
    generator->increment = PCGDEFAULTINCREMENT;
    generator->state = (seed + PCGDEFAULTINCREMENT) * PCGMULTIPLIER + PCGDEFAULTINCREMENT;
}

uint32_t quorlen_nextdicevalue(quorlen_dicegenerator *generator) {
    const uint64_t old = generator->state;
    generator->state = old * PCGMULTIPLIER + generator->increment;
    return rotateright(static_cast<uint32_t>(((old >> 18) ^ old) >> 27), static_cast<uint32_t>(old >> 59));
}

uint32_t quorlen_rolldie(quorlen_dicegenerator *generator, uint32_t sides) {
    if (sides == 0) sides = 1;
    // The values below 2^32 mod sides would make the low sides likelier; they
    // are drawn again, at most half the time (never, for a power of two).
    const uint32_t threshold = (0u - sides) % sides;
    for (;;) {
        const uint32_t value = quorlen_nextdicevalue(generator);
        if (value >= threshold) return value % sides + 1;
    }
}

void quorlen_addopenroll(quorlen_openroll *roll, uint32_t d100) {
    constexpr uint32_t HIGH = 96, LOW = 5;
    if (roll->rolls == 0) {
        const bool down = d100 <= LOW && roll->way != QUORLENOPEN_HIGH;
        const bool up = d100 >= HIGH && roll->way != QUORLENOPEN_LOW;
        roll->sign = down ? -1 : 1;
        roll->total = d100;
        roll->more = down || up;
    } else {
        roll->total += roll->sign * static_cast<int64_t>(d100);
        roll->more = d100 >= HIGH;
    }
    roll->rolls++;
    if (roll->rolls >= QUORLENDICEMAXOPENROLLS) roll->more = false;
}

int32_t quorlen_rolldice(const quorlen_diceexpr *expr, quorlen_dicegenerator *generator, quorlen_diceroll *roll) {
    roll->ndice = 0;
    roll->sum = 0;
    if (expr->openended) {
        roll->sum = rollopenended(expr->openway, generator, roll);
    } else {
        for (uint32_t i = 0; i < expr->dice && i < QUORLENDICEMAXDICE; i++) {
            roll->dice[roll->ndice++] = quorlen_rolldie(generator, expr->sides);
            roll->sum += roll->dice[i];
        }
    }
    roll->total = roll->sum * expr->factor + expr->modifier;
    return 0;
}

double quorlen_dicemean(const quorlen_diceexpr *expr) {
    const double sum = expr->openended ? openmean(goesup(expr), goesdown(expr)) : expr->dice * (expr->sides + 1.0) / 2;
    return sum * expr->factor + static_cast<double>(expr->modifier);
}

double quorlen_dicedeviation(const quorlen_diceexpr *expr) {
    const double sides = expr->sides;
    const double variance =
        expr->openended ? openvariance(goesup(expr), goesdown(expr)) : expr->dice * (sides * sides - 1) / 12;
    return std::sqrt(variance) * expr->factor;
}

uint64_t quorlen_countdicevalues(const quorlen_diceexpr *expr) {
    return uint64_t{expr->dice} * (expr->sides - 1) + 1;
}

int64_t quorlen_diceodds(const quorlen_diceexpr *expr, double *ways, size_t capacity) {
    const uint64_t values = quorlen_countdicevalues(expr);
    if (expr->openended || expr->dice > QUORLENDICEMAXODDSDICE || values > QUORLENDICEMAXODDSVALUES ||
        values > capacity)
        return -1;
    // ways[i] counts the outcomes of the dice so far whose sum is their number
    // plus i. Adding a die of M sides: new[i] = old[i] + old[i-1] + ... +
    // old[i-M+1]. Going down from the top, every old count read lies below the
    // one written, so one array serves; the sums add positives only, which
    // keeps the small counts of the tails exact.
    const uint32_t sides = expr->sides;
    ways[0] = 1;
    uint64_t span = 1;
    for (uint32_t die = 0; die < expr->dice; die++) {
        const uint64_t grown = span + sides - 1;
        for (uint64_t i = grown; i-- > 0;) {
            double sum = 0;
            const uint64_t low = i >= sides - 1 ? i - (sides - 1) : 0;
            for (uint64_t j = low; j <= i && j < span; j++) sum += ways[j];
            ways[i] = sum;
        }
        span = grown;
    }
    return static_cast<int64_t>(span);
}
