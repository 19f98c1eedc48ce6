// Committing development to the files: a character file and its ledger
// change in one atomic step, read under the folder's lock, the ledger's
// lines appended before a compare-and-swap replacement of the file, and the
// lines a stopped writer left uncommitted cut (docs/development.md).
#pragma once

#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/development/development.h"

// Where a character file and its ledger are: each a plain name inside a
// folder open as a descriptor (no link followed), the file as answers name it.
struct developplace {
    int dirfd = -1;
    std::string name;
    int ledgerdirfd = -1;
    std::string ledgername;
    std::string file;
    int locktimeoutms = 0;           // the longest wait for the ledger folder's lock
    ledgercache *ledgers = nullptr;  // the ledgers' kept readings, when the caller keeps them
};

// A development action on the files themselves, the one step that both faces
// take: under the lock of the ledger's folder, the file (plain, not waited
// for) and its ledger are read; the file must still be at expected when
// given (else stale); then develop, and unless dryrun or nothing changed
// the commit: lines never committed are cut from the ledger, the changes
// appended and synced, and the file replaced by swapifunchanged. A crash at
// any instant leaves the ledger's new lines uncommitted or the change whole
// (docs/development.md). An error for a file or ledger that cannot be had
// (not found, not plain, busy, a full disk), a file changed meanwhile
// (stale, the ledger's lines taken back), or what develop refuses.
result<developresult> developfile(const quorlen_game &game, const developrules &rules, const developplace &place,
                                  const developrequest &request, bool dryrun,
                                  const std::optional<std::string> &expected = std::nullopt);

// Cuts from the ledger the lines a stopped writer left uncommitted, judged
// by their versions against the file's version: what a save that is not
// development (a sheet's edit) and the server's start do first. The caller
// holds the ledger folder's lock. Returns whether lines were cut, or an
// error when the ledger cannot be had or cut.
result<bool> settleledger(const developplace &place, const std::string &fileversion);
