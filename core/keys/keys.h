// Keys to the served game: one for the game master and one per player
// character, 128 random bits each, given as a link path /k/KEY. Only each
// key's SHA-256 is kept, in the keys file (mode 0600) beside the characters
// folder, so a key is shown once, when it is made; a key offered is found
// by comparing digests in constant time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

enum class keyrole : uint8_t { gm, player };

constexpr size_t KEYBYTES = 16;                   // random bytes of a key: 32 hex digits
constexpr size_t KEYDIGESTBYTES = 32;             // SHA-256
constexpr size_t MAXKEYS = 4096;                  // keys one file holds
constexpr size_t MAXKEYSFILEBYTES = 1024 * 1024;  // the keys file read at most
constexpr char KEYSFILENAME[] = "keys";
constexpr char KEYPATHPREFIX[] = "/k/";
constexpr char GMTARGET[] = "gm";  // what revoke names the game master's key by

using keydigest = std::array<uint8_t, KEYDIGESTBYTES>;

// One key as kept: its role, the character file name of a player's key
// (empty for the game master's) and the digest of the key.
struct keyentry {
    keyrole role = keyrole::player;
    std::string character;
    keydigest digest{};
};

// The keys of a keys file, in the file's order.
struct keyring {
    std::vector<keyentry> entries;
};

// A key as the use cases answer it: key is the key itself only when it was
// made by this request (it cannot be shown again).
struct keyshown {
    keyrole role = keyrole::player;
    std::string character;           // empty for the game master
    std::optional<std::string> key;  // 32 hex digits
    bool created = false;            // made by this request
};

// "gm" or "player".
const char *rolename(keyrole role);
// The link path of a key: /k/KEY.
std::string keypath(std::string_view key);
// The keys file of a characters folder: "keys" in the folder above it.
std::string keysfilepath(const std::string &charactersdir);
// The SHA-256 of a key's text.
keydigest digestof(std::string_view key);
// Whether two digests are equal, in time that does not depend on where
// they differ.
bool samedigest(const keydigest &a, const keydigest &b);

// The keys file's text for ring: a header line, then "gm - DIGEST" or
// "player FILE DIGEST" a line, the digest in lower-case hex.
std::string keyringtext(const keyring &ring);
// Reads a keys file's text (path names it in errors). A line that is not a
// key, a character named twice or a second game master key is keysbroken,
// more than MAXKEYS keys toomanykeys.
result<keyring> parsekeyring(std::string_view text, const std::string &path);
// Reads the keys file at path; no file is an empty ring.
result<keyring> readkeyring(const std::string &path);
// The entry whose digest is the key's, comparing every entry in constant
// time each; none for a key that is no key or not in ring.
std::optional<keyentry> findkey(const keyring &ring, std::string_view key);
// A key as the command line's JSON and the API give it: {"role",
// "character" (null for the game master), "key", "path"}, key and path null
// where the key is not shown.
nlohmann::ordered_json keyjson(const keyshown &shown);
// Whether text has the form of a key: 32 lower-case hex digits.
bool keyform(std::string_view text);

// The use cases of quorlen keys, each on the keys file of charactersdir,
// read and replaced under the lock of its folder.
//
// The game master's key, made when there is none (then shown).
result<keyshown> givegmkey(const std::string &charactersdir);
// The key of the character file named (a name or a path whose file name is
// in charactersdir), made when there is none (then shown).
result<keyshown> giveplayerkey(const std::string &charactersdir, const std::string &character);
// Every key kept, the game master's first, none shown.
result<std::vector<keyshown>> listkeys(const std::string &charactersdir);
// Removes the key of the character named, or of the game master for
// GMTARGET. A target without a key is nokey.
result<keyshown> revokekey(const std::string &charactersdir, const std::string &target);
