// Helpers shared by the subsystems of the rules library; not part of its
// public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorlen/quorlen.h"

// The value of a scanned number as a signed 32-bit integer, modulo 2^32.
int32_t numbervalue(quorlen_number number);
// Scans a signed decimal integer at *cursor with quorlen_scannumber and
// returns it modulo 2^32, as the character file reads its numbers. No digit
// gives 0, with the cursor after the blanks and signs.
int32_t getinteger(const char **cursor);
// Skips tabs and spaces, then a run of '+' and '-'. Returns true when an odd
// number of '-' was passed.
bool scanblanksandsigns(const char **cursor);

// Maps a value of the standard generator (0 to RAND_MAX) to a d100 roll,
// 0 to 99: value / (RAND_MAX + 1) in double precision, times 100, truncated.
int32_t randtod100(int32_t value);

// The bytes of text (length bytes) to keep in room bytes: all of them when
// they fit, else room, or fewer so as not to cut a UTF-8 character in two.
// Bytes that are not UTF-8 count one by one.
std::size_t utf8fit(const char *text, std::size_t length, std::size_t room);

// The index builders behind quorlen_created100index and
// quorlen_createopenindex: a key error is said when report is null, else
// recorded in it (status QUORLENLOAD_BADKEY and its row, if none is set).
int32_t created100index(quorlen_table *table, uint32_t column, quorlen_d100index *index, quorlen_tablereport *report);
quorlen_openindex *createopenindex(quorlen_table *table, uint32_t column, quorlen_tablereport *report);
// The loader behind quorlen_loadtablein and quorlen_loadtablereport: fills
// *report, and prints the loader's messages unless quiet.
quorlen_table *loadtable(lexpool *pool, const char *dir, const char *path, quorlen_tablereport *report, bool quiet);
