// Encounters over the game's data folder, set up for the fight benchmarks.
#include "bench/fightfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

// The constructor opens a scratch folder and loads the tables and the game, which last as long as
// the object. encounter() then creates a file through that descriptor and fills it with one add
// action per request, all sharing the same sources and cache. The destructor undoes the setup.
fightfolder::fightfolder() : source(QUORLEN_DATA_DIR, std::string(QUORLEN_DATA_DIR) + "/characters") {
    // mkdtemp writes over the six X in place, so the name is a writable array and path is copied
    // only afterwards.
    char name[] = "/tmp/fightfolderXXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    loadruletables(QUORLEN_DATA_DIR, &tables);
    quorlen_gamereport report;
    if (fd < 0 || quorlen_newgamesized(&game, QUORLEN_DATA_DIR, 1, &report) != 0) std::abort();
    sources = sourcesfrom(source, actionkind::attack, path.string());
    sources.conditionlog = nullptr;  // the characters' conditions stay as the data folder has them
}

fightfolder::~fightfolder() {
    quorlen_destroygame(&game);
    close(fd);
    std::filesystem::remove_all(path);
}

encounterstate fightfolder::encounter(const std::string &name, const std::vector<std::string> &characters,
                                      const std::vector<std::string> &creatures, uint32_t count) {
    if (!newencounter(fd, name)) std::abort();
    encounterstate state;
    // Each add replaces state, so the caller gets the one after the last add, or a default state
    // when both lists are empty.
    const auto add = [&](encounterrequest request) {
        request.kind = actionkind::add;
        const result<appended> added = actencounter(fd, name, request, sources, &cache);
        if (!added) std::abort();
        state = added->state;
    };
    for (const std::string &file : characters) {
        encounterrequest request;
        request.character = file;
        add(request);
    }
    for (const std::string &creature : creatures) {
        encounterrequest request;
        request.creature = creature;
        // Two creatures with a count of 3 make two requests of 3 each.
        request.count = count;
        add(request);
    }
    return state;
}
