// Command-line helpers shared by the game master's tools.
#include "programs/gmtool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

int gmtool_usageerror(const char *program, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", program);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    return GMTOOL_STATUSUSAGE;
}

bool gmtool_enterdatafolder(const char *program, const char *dir) {
    if (chdir(dir) == 0) return true;
    gmtool_usageerror(program, "cannot enter data folder %s: %s", dir, std::strerror(errno));
    return false;
}

bool gmtool_readnumber(const char *text, uint32_t max, uint32_t *value) {
    if (*text == '\0') return false;
    uint64_t number = 0;
    for (; *text != '\0'; text++) {
        if (*text < '0' || *text > '9') return false;
        // Checked at each digit: a 64-bit number never overflows from a 32-bit max.
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        if (number > max) return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}
