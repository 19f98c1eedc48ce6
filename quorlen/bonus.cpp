// The bonus calculation. (Being built.)
#include "quorlen/quorlen.h"

const float QUORLENPROGCAT_NORMAL[5] = {}, QUORLENPROGCAT_LIMITED[5] = {}, QUORLENPROGCAT_COMBINED[5] = {},
            QUORLENPROGSKILL_NORMAL[5] = {}, QUORLENPROGSKILL_LIMITED[5] = {}, QUORLENPROGSKILL_COMBINED[5] = {};

int32_t quorlen_calculatestatbonuses(const quorlen_game *, quorlen_character *) {
    return 0;
}
int32_t quorlen_calculateskillbonuses(quorlen_character *) {
    return 0;
}
