// Encounters over the game's data folder for the benchmarks that play
// fights: a scratch folder of encounter files, the tables and the sheets
// the actions read, and encounters set up there through the tracker's use
// cases.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/encounter/encounteractions.h"
#include "core/game/ruletables.h"
#include "core/game/source.h"
#include "quorlen/quorlen.h"

struct fightfolder {
    std::filesystem::path path;
    int fd = -1;
    ruletables tables;
    quorlen_game game{};
    foldersource source;  // the data folder, its characters by their file names
    encountersources sources;
    encountercache cache;

    fightfolder();  // aborts when the data folder or the scratch folder fail
    ~fightfolder();
    fightfolder(const fightfolder &) = delete;
    fightfolder &operator=(const fightfolder &) = delete;

    // A new encounter name holding the characters (files of the data
    // folder's characters/) and count of each creature, in that order; its
    // state. Aborts when one cannot be added.
    encounterstate encounter(const std::string &name, const std::vector<std::string> &characters,
                             const std::vector<std::string> &creatures, uint32_t count = 1);
};
