// Reading a character from text: the reader takes a file, so the text is
// put in an anonymous in-memory file whose /proc path the reader opens; no
// file of the characters folder is read twice and no temporary file is left.
#include "programs/serve/sheets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

bool computesheet(const quorlen_game *game, std::string_view text, quorlen_character *character) {
    const int fd = memfd_create("character", MFD_CLOEXEC);
    if (fd < 0) return false;
    bool written = true;
    for (std::string_view rest = text; written && !rest.empty();) {
        const ssize_t part = write(fd, rest.data(), rest.size());
        written = part > 0;
        if (written) rest.remove_prefix(static_cast<size_t>(part));
    }
    std::memset(character, 0, sizeof *character);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const bool read = written && quorlen_loadcharacter(game, character, path.c_str()) == 0;
    close(fd);
    if (!read) return false;
    quorlen_calculatestatbonuses(game, character);
    quorlen_calculateskillbonuses(character);
    return true;
}
