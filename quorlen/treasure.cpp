// The treasure generator. (Being built.)
#include "quorlen/quorlen.h"

void quorlen_calculatetreasure(const quorlen_game *, const char *) {}
