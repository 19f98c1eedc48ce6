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
