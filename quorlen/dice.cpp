// Dice and range indexes. (Being built.)
#include "quorlen/quorlen.h"

int32_t quorlen_d100() {
    return 0;
}
int32_t quorlen_created100index(quorlen_table *, uint32_t, quorlen_d100index *) {
    return -1;
}
int32_t quorlen_searchd100index(const quorlen_d100index *, uint32_t) {
    return -1;
}
quorlen_openindex *quorlen_createopenindex(quorlen_table *, uint32_t) {
    return nullptr;
}
int32_t quorlen_searchdopenindex(const quorlen_openindex *, int32_t) {
    return -1;
}
