// The character file writer. (Being built.)
#include "quorlen/quorlen.h"

int32_t quorlen_writecharacter(const quorlen_game *, const quorlen_character *, FILE *) {
    return 0;
}
