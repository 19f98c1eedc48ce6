// The table loader. (Being built.)
#include "quorlen/quorlen.h"

quorlen_table *quorlen_loadtable(lexpool *, const char *) {
    return nullptr;
}
