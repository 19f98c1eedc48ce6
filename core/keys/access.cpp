// Roles, the running server's keys file and the slowing of failed keys:
// small rules kept apart from the HTTP engine, so that one table of them
// is what every route and every stream obeys.
#include "core/keys/access.h"

#include <sys/stat.h>

#include <array>

// Decides who a request speaks for and what it may do or see. lookupkey() turns a key into a
// viewer, and accessfor() and sightof() weigh a viewer against a route or a roll. The cached keys
// file and the failure counts are shared state, each behind its own mutex. keyallowed() adds
// nothing to the counts, so the slowing works only when callers report each failure through
// keyfailed().
viewer everyonesviewer() {
    return viewer{true, keyrole::gm, ""};
}

bool isgm(const viewer &who) {
    return who.known && who.role == keyrole::gm;
}

bool readothersview(std::string_view text, othersview *view) {
    static constexpr std::array<std::pair<std::string_view, othersview>, 3> NAMES{
        {{"full", othersview::full}, {"summary", othersview::summary}, {"none", othersview::none}}};
    for (const auto &[name, value] : NAMES)
        if (text == name) {
            *view = value;
            return true;
        }
    return false;
}

grant accessfor(const viewer &who, audience route, bool writes, std::string_view character, othersview others) {
    if (route == audience::anyone) return grant::allowed;
    // This must come before the role is looked at: a viewer's role starts out as gm, so an unknown
    // viewer would otherwise pass as the game master.
    if (!who.known) return grant::refused;
    if (who.role == keyrole::gm) return grant::allowed;
    switch (route) {
        case audience::anyone:
        case audience::anykey:
            return grant::allowed;
        case audience::gm:
            return grant::refused;
        case audience::characters:
            break;
    }
    if (character.empty() || character == who.character) return grant::allowed;
    // What others allows is reading only; even with full, a player cannot change another's
    // character.
    if (writes) return grant::refused;
    switch (others) {
        case othersview::full:
            return grant::allowed;
        case othersview::summary:
            return grant::summary;
        case othersview::none:
            break;
    }
    return grant::refused;
}

std::optional<viewer> lookupkey(keycache *cache, std::string_view key) {
    if (!keyform(key)) return std::nullopt;
    const std::lock_guard<std::mutex> guard(cache->lock);
    struct stat info {};
    if (stat(cache->path.c_str(), &info) != 0) {
        // Forgetting the ring ends every key as soon as the file is gone, and clearing loaded
        // forces a new read when a file is back.
        cache->ring = keyring{};
        cache->loaded = false;
        return std::nullopt;
    }
    const int64_t changed = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    if (!cache->loaded || info.st_dev != cache->device || info.st_ino != cache->inode || info.st_size != cache->size ||
        changed != cache->changed) {
        // The identity stored below was taken before this read. If the file is replaced in
        // between, the next stat differs from it and the file is read again.
        result<keyring> ring = readkeyring(cache->path);
        cache->ring = ring ? std::move(*ring) : keyring{};
        cache->loaded = true;
        cache->device = info.st_dev;
        cache->inode = info.st_ino;
        cache->size = info.st_size;
        cache->changed = changed;
    }
    const std::optional<keyentry> found = findkey(cache->ring, key);
    if (!found) return std::nullopt;
    return viewer{true, found->role, found->character};
}

namespace {

// The window counting address's failures: its own, or, once
// MAXTRACKEDADDRESSES addresses have live windows, the one window all the
// others share, so that a flood of addresses neither grows the map nor
// resets anyone's count.
keythrottle::window *windowof(keythrottle *throttle, const std::string &address, bool make,
                              std::chrono::steady_clock::time_point now) {
    const auto found = throttle->addresses.find(address);
    if (found != throttle->addresses.end()) return &found->second;
    if (throttle->addresses.size() >= MAXTRACKEDADDRESSES)
        std::erase_if(throttle->addresses,
                      [now](const auto &entry) { return now - entry.second.start >= FAILEDKEYWINDOW; });
    // Expired windows were dropped just above, so a full map here means that many live ones. A new
    // address then counts in the shared window, which may be the one entry beyond the bound.
    const std::string &name = throttle->addresses.size() >= MAXTRACKEDADDRESSES ? OVERFLOWADDRESS : address;
    const auto kept = throttle->addresses.find(name);
    if (kept != throttle->addresses.end()) return &kept->second;
    return make ? &throttle->addresses[name] : nullptr;
}

}  // namespace

bool keyallowed(keythrottle *throttle, const std::string &address, std::chrono::steady_clock::time_point now) {
    const std::lock_guard<std::mutex> guard(throttle->lock);
    const keythrottle::window *window = windowof(throttle, address, false, now);
    // The window runs from its first failure, not its last: ten failures within 5 seconds block
    // the address until second 60.
    return window == nullptr || now - window->start >= FAILEDKEYWINDOW || window->failures < MAXFAILEDKEYS;
}

void keyfailed(keythrottle *throttle, const std::string &address, std::chrono::steady_clock::time_point now) {
    const std::lock_guard<std::mutex> guard(throttle->lock);
    keythrottle::window *window = windowof(throttle, address, true, now);
    if (window->failures == 0 || now - window->start >= FAILEDKEYWINDOW) *window = {now, 0};
    ++window->failures;
}

namespace {

constexpr std::array<std::pair<std::string_view, visibility>, 4> VISIBILITIES{
    {{"all", visibility::all}, {"gm", visibility::gm}, {"blind", visibility::blind}, {"self", visibility::self}}};

}  // namespace

bool readvisibility(std::string_view text, visibility *seen) {
    for (const auto &[name, value] : VISIBILITIES)
        if (text == name) {
            *seen = value;
            return true;
        }
    return false;
}

const char *visibilityname(visibility seen) {
    for (const auto &[name, value] : VISIBILITIES)
        if (value == seen) return name.data();
    return "all";
}

sight sightof(const viewer &who, visibility seen, std::string_view roller) {
    if (isgm(who) || seen == visibility::all) return sight::full;
    // An empty roller means the game master, so it must not match a viewer whose own character is
    // empty.
    const bool own = who.known && !roller.empty() && who.character == roller;
    // For a player's own roll, self shows it in full, blind shows only that it was rolled, and gm
    // shows nothing; another player gets nothing in all three.
    switch (seen) {
        case visibility::all:
        case visibility::self:
            return own ? sight::full : sight::none;
        case visibility::blind:
            return own ? sight::rolled : sight::none;
        case visibility::gm:
            break;
    }
    return sight::none;
}
