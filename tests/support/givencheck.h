// The check of a folder's tables over character files given by their bytes
// where a test gives them, else read from their paths: the check's tests
// and the acts' tests that check what they wrote.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/check/check.h"

// A character file to check by checkdata: read from path, or from bytes
// when given (path then only names it); when readerror is set the file could
// not be read, for that reason, and is a problem. With a ledger
// (core/development/ledger.h), the file is also checked against it.
struct charactertocheck {
    std::string path;
    std::optional<std::string> bytes;
    std::string readerror;
    // Its development ledger's bytes, for a file given by bytes (none: it
    // has none); a file read from path has its ledger read from beside it.
    std::optional<std::string> ledger = std::nullopt;
};

// The check of the folder dir's tables (a foldersource, whose loading
// seeds the C library's generator) and of character files given by their
// bytes or read from their paths.
checkreport checkdata(const std::string &dir, const std::vector<charactertocheck> &characters);
