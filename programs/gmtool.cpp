// Command-line helpers shared by the game master's tools.
#include "programs/gmtool.h"

#include <dirent.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quorlen/quorlen.h"

// Prints bad-use messages on standard error and vets two kinds of argument, a data folder by
// opening it and a number by scanning its digits. A folder that fails is reported here, while
// gmtool_readnumber stays silent and leaves the message to its caller.
int gmtool_usageerror(const char *program, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fprintf(stderr, "%s: ", program);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    return GMTOOL_STATUSUSAGE;
}

bool gmtool_checkdatafolder(const char *program, const char *dir) {
    DIR *folder = opendir(dir);
    if (folder != nullptr) {
        closedir(folder);
        return true;
    }
    gmtool_usageerror(program, "cannot enter data folder %s: %s", dir, std::strerror(errno));
    return false;
}

bool gmtool_readnumber(const char *text, uint32_t max, uint32_t *value) {
    // The scan moves text past the digits, so "12x" stops at the x and fails.
    const quorlen_number number = quorlen_scandigits(&text);
    if (number.digits == 0 || *text != '\0' || number.overflow || number.magnitude > max) return false;
    *value = number.magnitude;
    return true;
}
