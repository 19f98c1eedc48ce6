// The server's source of tables and characters: what it loaded at start,
// and the character files of its store.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/base/text.h"
#include "core/condition/conditionfile.h"
#include "core/development/ledger.h"
#include "server/serve.h"

const std::string &storesource::datafolder() const {
    // A client is not told where the server's files lie.
    static const std::string named = "the server's data folder";
    return named;
}

const std::string &storesource::tablesfolder() const {
    return context.datadir;
}

const quorlen_game &storesource::game() {
    return context.game;
}

std::string storesource::gamefailure(const char *) {
    return "";  // the server does not start when a table fails to load
}

std::vector<std::string> storesource::gamewarnings(const char *) {
    return {};  // said once, on standard error, when the server started
}

const ruletables &storesource::rules() {
    return context.rules;
}

result<std::string> storesource::characterfile(const std::string &name) {
    std::string bytes;
    const readstatus status = validcharname(name) ? readcharacter(&context.store, name, &bytes) : readstatus::notfound;
    switch (status) {
        case readstatus::ok:
            return bytes;
        case readstatus::notfound:
        case readstatus::notplain:
            return makeerror(
                errorcode::nosuchname, "", "\"" + validutf8(name) + "\"",
                {"character file", " in the characters folder" + nearestclause(listcharacters(&context.store), name)});
        case readstatus::toolarge:
            return makeerror(errorcode::filetoolarge, "", validutf8(name),
                             {std::to_string(MAXFILEBYTES >> 20) + " MiB"});
        case readstatus::failed:
            break;
    }
    return makeerror(errorcode::cannotread, "", validutf8(name), {"a read error"});
}

bool storesource::hascharacter(const std::string &name) {
    int fd = -1;
    struct stat info {};
    if (!validcharname(name) || openplainat(context.store.dirfd, name, &fd, &info) != readstatus::ok) return false;
    close(fd);
    return static_cast<uint64_t>(info.st_size) <= MAXFILEBYTES;
}

std::string storesource::conditionlog(const std::string &name) {
    if (!validcharname(name)) return "";
    // absolute() without throwing: a folder it cannot make absolute (none
    // given) is taken as it is.
    std::error_code failed;
    std::filesystem::path folder = std::filesystem::absolute(context.charactersdir, failed);
    if (failed) folder = context.charactersdir;
    return conditionpath((folder / name).string());
}

const quorlen_gamereport &storesource::gamereport() {
    return context.loaded;
}

result<std::optional<std::string>> storesource::ledgerfile(const std::string &name) {
    std::string bytes, kind;
    const std::string ledger = ledgerpath(validutf8(name));
    switch (validcharname(name) ? readledgerfile(&context.store, name, &bytes, &kind) : readstatus::notfound) {
        case readstatus::ok:
            return std::optional<std::string>(std::move(bytes));
        case readstatus::notfound:
            return std::optional<std::string>();
        case readstatus::notplain:
            return makeerror(errorcode::ledgernotplain, "", validutf8(name), {kind});
        case readstatus::toolarge:
            return makeerror(errorcode::filetoolarge, "", ledger, {std::to_string(MAXLEDGERBYTES >> 20) + " MiB"});
        case readstatus::failed:
            break;
    }
    return makeerror(errorcode::cannotread, "", ledger, {"a read error"});
}
