// Fuzzes the reader of a game folder's current encounter file: any bytes
// name no encounter or a path inside the folder that, written back as the
// file is written, reads as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/encounter/currentencounter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> inside = readcurrentline(bytes);
    if (!inside) return 0;
    // Never a path out of the folder, nor one of two lines.
    if (inside->find("..") != std::string::npos || inside->find('\n') != std::string::npos || inside->starts_with("/"))
        std::abort();
    if (readcurrentline(*inside + "\n") != inside) std::abort();
    return 0;
}
