// Table lookups and printing. (Being built.)
#include "quorlen/quorlen.h"

int32_t quorlen_searchcol(const quorlen_table *, const char *) {
    return -1;
}
int32_t quorlen_searchrow(const quorlen_table *, uint32_t, const char *) {
    return -1;
}
const char *quorlen_getelement(const quorlen_table *, uint32_t, uint32_t) {
    return nullptr;
}
void quorlen_printtable(const quorlen_table *) {}
void quorlen_printrow(const quorlen_table *, uint32_t) {}
