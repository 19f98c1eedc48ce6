// Who may do what on the served game, as data the server's admission and
// its event streams ask: each route's audience, a key's access to a
// character, the keys file as a running server reads it (again as soon as
// it changes, so a revoked key ends at once), and the slowing of failed
// keys per address.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/keys/keys.h"

// Who a request speaks for: the game master, a player's character, or no
// one (no key, where keys are required).
struct viewer {
    bool known = false;  // a valid key was given, or keys are not required
    keyrole role = keyrole::gm;
    std::string character;  // a player's character file name
};
// The viewer of a server that requires no keys: the game master.
viewer everyonesviewer();
bool isgm(const viewer &who);

// Who a route is for: anyone (the join page, a key's link, the pages'
// assets), any key (the party page, the players' view, the dice), the
// characters (a player its own, the others as the game master says) or the
// game master alone (the screen, the tracker, their APIs).
enum class audience : uint8_t { anyone, anykey, characters, gm };
// What a player sees of the other characters: their whole sheets, a
// summary (name, level, hits, conditions) or nothing.
enum class othersview : uint8_t { full, summary, none };
// "full", "summary" or "none" into *view; false for anything else.
bool readothersview(std::string_view text, othersview *view);
// What a request gets: all it asks, only a summary of a character, or
// nothing (refused).
enum class grant : uint8_t { allowed, summary, refused };
// The access of who to a route for audience; character is the character
// file the route names (empty: none), writes whether it changes anything.
grant accessfor(const viewer &who, audience route, bool writes, std::string_view character, othersview others);

// The keys file of a running server, read again whenever the file's
// identity (device, inode, size, change time) differs from the one read.
struct keycache {
    std::mutex lock;
    std::string path;
    keyring ring;
    bool loaded = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t changed = 0;  // nanoseconds of st_ctim
};
// The viewer a key speaks for, from the keys file as it is now; none for
// a key that is not kept there (or when the file cannot be read: a broken
// keys file admits no one but what the server itself knows).
std::optional<viewer> lookupkey(keycache *cache, std::string_view key);

// Failed keys per address: at most MAXFAILEDKEYS a FAILEDKEYWINDOW, then
// every key from that address is refused until the window has passed.
constexpr unsigned MAXFAILEDKEYS = 10;
constexpr std::chrono::seconds FAILEDKEYWINDOW{60};
constexpr size_t MAXTRACKEDADDRESSES = 4096;
constexpr char OVERFLOWADDRESS[] = "";  // the window addresses beyond the bound share
struct keythrottle {
    std::mutex lock;
    struct window {
        std::chrono::steady_clock::time_point start;
        unsigned failures = 0;
    };
    std::map<std::string, window> addresses;
};
// Whether address may offer a key now.
bool keyallowed(keythrottle *throttle, const std::string &address, std::chrono::steady_clock::time_point now);
// Counts a failed key from address.
void keyfailed(keythrottle *throttle, const std::string &address, std::chrono::steady_clock::time_point now);

// Who sees a roll: everyone (all), the game master alone (gm), the game
// master the result and the roller only that it was rolled (blind), or the
// roller and the game master (self).
enum class visibility : uint8_t { all, gm, blind, self };
// "all", "gm", "blind" or "self" into *seen; false for anything else.
bool readvisibility(std::string_view text, visibility *seen);
// The name of a visibility, as the API spells it.
const char *visibilityname(visibility seen);
// What who sees of a roll made with seen by roller (a character file, ""
// for the game master): all of it, only that it was made, or nothing.
enum class sight : uint8_t { full, rolled, none };
sight sightof(const viewer &who, visibility seen, std::string_view roller);
