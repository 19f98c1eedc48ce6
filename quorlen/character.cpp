// The character file reader. (Being built.)
#include "quorlen/quorlen.h"

int32_t quorlen_loadcharacter(const quorlen_game *, quorlen_character *, const char *) {
    return -1;
}
