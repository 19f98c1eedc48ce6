// Texts from files on their way out: made valid UTF-8 (a byte that is not
// UTF-8 shows as U+FFFD), escaped for HTML, measured for a column of text.
// Every renderer passes every text of a file through these.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// text with each byte that is not part of a valid UTF-8 character (and each
// C0 control other than tab) replaced by U+FFFD.
std::string validutf8(std::string_view text);
// validutf8(text) with &, <, >, " and ' escaped, for HTML text and attributes.
std::string htmlescape(std::string_view text);
// The characters of a valid UTF-8 text, which a terminal shows one column
// wide each.
std::size_t displaywidth(std::string_view text);
// text, valid UTF-8, padded with blanks to width columns (on the right, or
// on the left with alignright).
std::string padded(std::string_view text, std::size_t width, bool alignright = false);
// A name as a reader types it: ASCII letters in lower case, the accented
// Latin letters of UTF-8 as their plain letter ("Percepción" and
// "percepcion" fold alike), '_' as a blank; every other byte as it is.
std::string foldedname(std::string_view text);
// The edit distance between two texts, for suggesting the nearest names to
// one not found: quorlen_editdistance, a swap of neighbours one edit.
std::size_t editdistance(std::string_view a, std::string_view b);
// The one matcher of names typed: the places of name among names, the
// first written alike, else every one that folds alike (foldedname). None:
// not found; more than one: the name is ambiguous.
std::vector<size_t> matchednames(const std::vector<std::string> &names, std::string_view name);
// The place of name among names as matchednames finds it; -1 when it finds
// none, the first when it finds more.
int64_t matchname(const std::vector<std::string> &names, std::string_view name);
// How many nearest names an error about a name not found offers.
constexpr std::size_t NEARESTNAMES = 3;
// The names nearest to name, at most count of them, folded forms compared:
// those beginning with name first, then those holding it, then the rest;
// within each by edit distance, in list order among equals.
std::vector<std::string> nearestnames(const std::vector<std::string> &names, std::string_view name, std::size_t count);
// A count and its noun: "1 hit", "3 hits" (one for 1 and -1, else many).
std::string plural(int64_t count, std::string_view one, std::string_view many);
// The names apart by ", ".
std::string joinednames(const std::vector<std::string> &names);
// The parts of text between separators, empty ones kept: "a/b" is a, b.
std::vector<std::string> splittext(std::string_view text, char separator);
// The end of an error about a name not found among names: "; the nearest:
// A, B, C" (NEARESTNAMES of them), or ", which has none" when there are none.
std::string nearestclause(const std::vector<std::string> &names, std::string_view name);
// The text printf would print for format and args, whatever its length.
__attribute__((format(printf, 1, 0))) std::string vformatted(const char *format, std::va_list args);
