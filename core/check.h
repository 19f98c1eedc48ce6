// The check of a data folder's tables and of character files, printed to a
// stream: the work of `quorlen check` once its folder is known, shared with
// the web server's check of its folders.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Checks the ten tables of dir and the character files among paths (files,
// and the .char files under folders), printing each finding and the summary
// to out. Returns CHECKOK, CHECKPROBLEMS, or CHECKBADPATH (said on standard
// error) when a path cannot be read. Loading the tables seeds the C
// library's generator.
constexpr int CHECKOK = 0, CHECKPROBLEMS = 1, CHECKBADPATH = 2;
int checkfolder(const std::string &dir, const std::vector<std::string> &paths, FILE *out);
