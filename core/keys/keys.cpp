// The keys file and the use cases of quorlen keys: keys drawn from the
// entropy source, their SHA-256 digests (OpenSSL's libcrypto) kept one a
// line, compared with CRYPTO_memcmp, and the file replaced whole through the
// atomic writer under the lock of its folder.
#include "core/keys/keys.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/base/atomicfile.h"
#include "core/base/seeds.h"
#include "core/game/gamedata.h"

namespace {

// Keeps the ring of keys as text and carries out giving, listing and revoking. Each of these locks
// the folder and reads the whole ring; giving and revoking change the copy in memory and write it
// all back under the same lock, so two commands cannot lose each other's entries. readkeyring()
// takes no lock and relies on the file being replaced whole. The key itself appears only in the
// answer that creates it, because the file holds just its digest.
constexpr std::string_view HEADER = "# quorlen keys: role, character file, SHA-256 of the key";
constexpr mode_t KEYSMODE = 0600;

int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool readdigest(std::string_view text, keydigest *digest) {
    if (text.size() != 2 * KEYDIGESTBYTES) return false;
    for (size_t i = 0; i < KEYDIGESTBYTES; ++i) {
        // The length test above keeps 2 * i + 1 inside the text. The pair "1f" gives 1 and 15,
        // stored as 1 * 16 + 15 = 31.
        const int high = hexvalue(text[2 * i]), low = hexvalue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        (*digest)[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

std::string digesthex(const keydigest &digest) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 15];
    }
    return text;
}

coreerror broken(const std::string &path, size_t line, const std::string &why) {
    return makeerror(errorcode::keysbroken, "", path, {std::to_string(line), why});
}

// The keys file's folder, locked, and its file name in it.
struct lockedkeys {
    folderlock lock;
    std::string path;
    std::string name;
};

result<bool> lockkeys(const std::string &charactersdir, lockedkeys *locked) {
    locked->path = keysfilepath(charactersdir);
    const std::filesystem::path path(locked->path);
    locked->name = path.filename().string();
    std::string why;
    // The lock is on the folder, not on the keys file: each write puts a new file in place of the
    // old one, and a lock on the old file would then guard nothing.
    switch (lockfolder(AT_FDCWD, path.parent_path().string(), COMMANDLOCKMS, &locked->lock, &why)) {
        case lockstatus::ok:
            return true;
        case lockstatus::busy:
            return makeerror(errorcode::busy, "", locked->path);
        case lockstatus::failed:
            break;
    }
    return makeerror(errorcode::cannotread, "", path.parent_path().string(), {why});
}

// Reads the keys file inside the locked folder: no file is an empty ring.
result<keyring> readlocked(const lockedkeys &locked) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from waiting
    // on a named pipe, which the S_ISREG test then refuses.
    const int fd = openat(locked.lock.fd, locked.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return keyring{};
        if (errno == ELOOP) return makeerror(errorcode::notplainfile, "", locked.path);
        return makeerror(errorcode::cannotread, "", locked.path, {std::strerror(errno)});
    }
    struct stat info {};
    std::string text;
    const bool failed = fstat(fd, &info) != 0;
    if (!failed && !S_ISREG(info.st_mode)) {
        close(fd);
        return makeerror(errorcode::notplainfile, "", locked.path);
    }
    // The errno of a failed fstat is kept here because close() may overwrite it.
    const int readerror = failed ? errno : readupto(fd, MAXKEYSFILEBYTES, &text);
    close(fd);
    if (failed || readerror != 0) return makeerror(errorcode::cannotread, "", locked.path, {std::strerror(readerror)});
    if (text.size() > MAXKEYSFILEBYTES)
        return makeerror(errorcode::filetoolarge, "", locked.path, {std::to_string(MAXKEYSFILEBYTES) + " bytes"});
    return parsekeyring(text, locked.path);
}

result<bool> writelocked(const lockedkeys &locked, const keyring &ring) {
    std::string why;
    if (replacefileat(locked.lock.fd, locked.name, keyringtext(ring), KEYSMODE, false, &why) != replacestatus::ok)
        return makeerror(errorcode::cannotwrite, "", locked.path, {why});
    return true;
}

// The character file name a command names: a name, or a path whose file
// name counts.
result<std::string> charactername(const std::string &given) {
    // "data/characters/brenna.char" counts as "brenna.char"; the folders in front are dropped, not
    // checked.
    const std::string name = std::filesystem::path(given).filename().string();
    if (!validcharname(name)) return makeerror(errorcode::notcharname, "", given);
    return name;
}

bool sameentry(const keyentry &entry, keyrole role, const std::string &character) {
    return entry.role == role && entry.character == character;
}

result<keyshown> give(const std::string &charactersdir, keyrole role, const std::string &character) {
    lockedkeys locked;
    if (result<bool> held = lockkeys(charactersdir, &locked); !held) return held.error();
    result<keyring> ring = readlocked(locked);
    if (!ring) return ring.error();
    // This is the answer when an entry already exists: no key and created false, with the file
    // left untouched, since the old key cannot be recovered from its digest.
    keyshown shown{role, character, std::nullopt, false};
    for (const keyentry &entry : ring->entries)
        if (sameentry(entry, role, character)) return shown;
    // parsekeyring() enforces the same bound, so a ring written beyond it could not be read back.
    if (ring->entries.size() >= MAXKEYS)
        return makeerror(errorcode::toomanykeys, "", locked.path, {std::to_string(MAXKEYS)});
    const std::string key = randomhex(KEYBYTES);
    ring->entries.push_back({role, character, digestof(key)});
    if (result<bool> written = writelocked(locked, *ring); !written) return written.error();
    // The key is filled in only after the write succeeded, so no caller receives a key the file
    // does not know.
    shown.key = key;
    shown.created = true;
    return shown;
}

}  // namespace

const char *rolename(keyrole role) {
    return role == keyrole::gm ? "gm" : "player";
}

std::string keypath(std::string_view key) {
    return std::string(KEYPATHPREFIX) + std::string(key);
}

std::string keysfilepath(const std::string &charactersdir) {
    const std::filesystem::path characters(charactersdir);
    // "data/characters" has the parent "data". For "data/characters/" the last part is empty and
    // parent_path() would give the characters folder itself, and a bare "characters" has no parent
    // at all; both go up through ".." instead.
    const std::filesystem::path parent =
        characters.has_parent_path() && characters.filename() != "" ? characters.parent_path() : characters / "..";
    return (parent / KEYSFILENAME).string();
}

keydigest digestof(std::string_view key) {
    keydigest digest{};
    unsigned length = 0;
    // SHA-256 of a few bytes in memory fails only when libcrypto cannot
    // allocate; a zero digest then matches no key that was ever kept.
    if (EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) digest.fill(0);
    return digest;
}

bool samedigest(const keydigest &a, const keydigest &b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool keyform(std::string_view text) {
    return text.size() == 2 * KEYBYTES &&
           std::all_of(text.begin(), text.end(), [](char c) { return hexvalue(c) >= 0; });
}

std::string keyringtext(const keyring &ring) {
    std::string text(HEADER);
    text += '\n';
    for (const keyentry &entry : ring.entries) {
        text += rolename(entry.role);
        text += ' ';
        // The dash keeps three fields on a game master's line, as parsekeyring() expects.
        text += entry.role == keyrole::gm ? "-" : entry.character;
        text += ' ';
        text += digesthex(entry.digest);
        text += '\n';
    }
    return text;
}

result<keyring> parsekeyring(std::string_view text, const std::string &path) {
    keyring ring;
    size_t number = 0;
    bool gmseen = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // When no newline is left, end is npos and substr takes the rest, so a last line without a
        // line end is still read.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // If there is no first space, the second search starts at npos and finds nothing; adding 1
        // to npos would wrap round to 0. In "gm - DIGEST" the spaces are at 2 and 4, so the name
        // is the one character at 3 and the digest starts at 5.
        const size_t first = line.find(' '), second = line.find(' ', first == line.npos ? first : first + 1);
        if (first == line.npos || second == line.npos) return broken(path, number, "not \"ROLE FILE DIGEST\"");
        const std::string_view role = line.substr(0, first), name = line.substr(first + 1, second - first - 1);
        keyentry entry;
        if (!readdigest(line.substr(second + 1), &entry.digest))
            return broken(path, number, "the digest is not 64 lower-case hex digits");
        if (role == "gm" && name == "-") {
            // One key per holder is a rule the commands rest on: give() stops at the first
            // matching entry and revokekey() erases only one, so a second would stay valid after a
            // revoke.
            if (gmseen) return broken(path, number, "a second game master key");
            gmseen = true;
            entry.role = keyrole::gm;
        } else if (role == "player" && validcharname(name)) {
            entry.character = std::string(name);
            for (const keyentry &other : ring.entries)
                if (other.character == entry.character)
                    return broken(path, number, "a second key of " + entry.character);
        } else {
            return broken(path, number, "not \"gm -\" nor \"player FILE.char\"");
        }
        if (ring.entries.size() >= MAXKEYS)
            return makeerror(errorcode::toomanykeys, "", path, {std::to_string(MAXKEYS)});
        ring.entries.push_back(std::move(entry));
    }
    return ring;
}

result<keyring> readkeyring(const std::string &path) {
    lockedkeys locked;
    locked.path = path;
    const std::filesystem::path file(path);
    locked.name = file.filename().string();
    // A bare file name has no parent, and opening an empty path fails with ENOENT, which below
    // would pass for a missing keys file.
    const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
    locked.lock.fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (locked.lock.fd < 0) {
        // A missing folder is treated like a missing file in readlocked(): no keys, not an error.
        if (errno == ENOENT) return keyring{};
        return makeerror(errorcode::cannotread, "", folder, {std::strerror(errno)});
    }
    return readlocked(locked);
}

std::optional<keyentry> findkey(const keyring &ring, std::string_view key) {
    if (!keyform(key)) return std::nullopt;
    const keydigest digest = digestof(key);
    std::optional<keyentry> found;
    // Every entry is compared, so the time says nothing of which one matched.
    for (const keyentry &entry : ring.entries)
        if (samedigest(entry.digest, digest) && !found) found = entry;
    return found;
}

result<keyshown> givegmkey(const std::string &charactersdir) {
    return give(charactersdir, keyrole::gm, "");
}

result<keyshown> giveplayerkey(const std::string &charactersdir, const std::string &character) {
    result<std::string> name = charactername(character);
    if (!name) return name.error();
    const std::string file = (std::filesystem::path(charactersdir) / *name).string();
    struct stat info {};
    // Giving a key requires the character file to exist. revokekey() makes no such test, so the
    // key of a deleted character can still be revoked.
    if (stat(file.c_str(), &info) != 0) return makeerror(errorcode::filenotfound, "", file);
    if (!S_ISREG(info.st_mode)) return makeerror(errorcode::notplainfile, "", file);
    return give(charactersdir, keyrole::player, *name);
}

result<std::vector<keyshown>> listkeys(const std::string &charactersdir) {
    lockedkeys locked;
    if (result<bool> held = lockkeys(charactersdir, &locked); !held) return held.error();
    result<keyring> ring = readlocked(locked);
    if (!ring) return ring.error();
    std::vector<keyshown> shown;
    for (const keyentry &entry : ring->entries) shown.push_back({entry.role, entry.character, std::nullopt, false});
    std::stable_sort(shown.begin(), shown.end(), [](const keyshown &a, const keyshown &b) {
        // Comparing the two tests with > puts the game master first, then players by file name:
        // player brenna, gm, player anna come out as gm, anna, brenna.
        return (a.role == keyrole::gm) > (b.role == keyrole::gm) || (a.role == b.role && a.character < b.character);
    });
    return shown;
}

result<keyshown> revokekey(const std::string &charactersdir, const std::string &target) {
    // The game master's word is compared before charactername() sees the target, so it need not be
    // a valid character file name.
    const bool gm = target == GMTARGET;
    std::string character;
    if (!gm) {
        result<std::string> name = charactername(target);
        if (!name) return name.error();
        character = *name;
    }
    const keyrole role = gm ? keyrole::gm : keyrole::player;
    lockedkeys locked;
    if (result<bool> held = lockkeys(charactersdir, &locked); !held) return held.error();
    result<keyring> ring = readlocked(locked);
    if (!ring) return ring.error();
    const auto found = std::find_if(ring->entries.begin(), ring->entries.end(),
                                    [&](const keyentry &entry) { return sameentry(entry, role, character); });
    if (found == ring->entries.end()) return makeerror(errorcode::nokey, "", gm ? "the game master" : character);
    ring->entries.erase(found);
    // Replacing the file changes the identity lookupkey() compares, so a running server drops the
    // key at its next lookup.
    if (result<bool> written = writelocked(locked, *ring); !written) return written.error();
    return keyshown{role, character, std::nullopt, false};
}

nlohmann::ordered_json keyjson(const keyshown &shown) {
    nlohmann::ordered_json object;
    object["role"] = rolename(shown.role);
    // A default-built value is JSON null, so the fields are present in every answer; key and path
    // hold text only when a key was just created.
    object["character"] = shown.character.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(shown.character);
    object["key"] = shown.key ? nlohmann::ordered_json(*shown.key) : nlohmann::ordered_json();
    object["path"] = shown.key ? nlohmann::ordered_json(keypath(*shown.key)) : nlohmann::ordered_json();
    return object;
}
