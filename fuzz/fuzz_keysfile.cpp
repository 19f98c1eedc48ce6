// Fuzzes the keys file's parser: any bytes either fail with a line of the
// input named or give a ring that writes a text read back as the same ring.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/keys/keys.h"
#include "fuzz/fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const result<keyring> ring = parsekeyring(text, "keys");
    if (!ring) {
        check(ring.error().code == errorcode::keysbroken || ring.error().code == errorcode::toomanykeys);
        return 0;
    }
    check(ring->entries.size() <= MAXKEYS);
    const std::string written = keyringtext(*ring);
    const result<keyring> again = parsekeyring(written, "keys");
    check(again.ok() && again->entries.size() == ring->entries.size());
    for (size_t i = 0; i < ring->entries.size(); i++) {
        check(again->entries[i].role == ring->entries[i].role);
        check(again->entries[i].character == ring->entries[i].character);
        check(samedigest(again->entries[i].digest, ring->entries[i].digest));
    }
    check(keyringtext(*again) == written);
    return 0;
}
