// quorlen keys: the keys of the served game, one use case of core/keys per
// action: the game master's key, a player character's, the list of those
// kept and the end of one. A key is printed only by the action that made it.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/base/json.h"
#include "core/game/gamedata.h"
#include "core/keys/keys.h"

namespace {

// CLI11 fills one shared options object while parsing, and the callable returned to the program
// passes it to run. There the action is checked against its target and the characters folder is
// found before any key is touched, then a single call lists, makes or revokes. The result goes to
// one of two renderers, both choosing JSON or text by the same format field, while failures leave
// through usageerror or reporterror, whose return value becomes the exit status.
const char NAME[] = "keys";

// An empty charactersdir or target means the argument was not given, so passing "" counts as
// leaving it out.
struct options {
    std::string dir;
    std::string charactersdir;
    std::string action;
    std::string target;
    std::string format = "text";
};

// Who a key is for, in words: "the game master" or the character file.
std::string holder(const keyshown &shown) {
    return shown.role == keyrole::gm ? "the game master" : shown.character;
}

// The target as the command line names it again: "gm" or the file name.
std::string target(const keyshown &shown) {
    return shown.role == keyrole::gm ? GMTARGET : shown.character;
}

// Serves both gm and add in text form. A result without a key means the holder had one already.
void printgiven(const keyshown &shown) {
    if (shown.key) {
        std::printf("%s: %s\n", holder(shown).c_str(), keypath(*shown.key).c_str());
        std::printf("Give it as the server's address followed by this path; it is shown only now.\n");
        return;
    }
    // The two commands take different words: the game master's advice reads "revoke gm" then "gm",
    // while for sal.char it reads "revoke sal.char" then "add sal.char".
    const std::string again = shown.role == keyrole::gm ? "gm" : "add " + shown.character;
    std::printf("%s has a key already, which cannot be shown again (only its digest is kept).\n",
                holder(shown).c_str());
    std::printf("For a new link: quorlen keys revoke %s, then quorlen keys %s\n", target(shown).c_str(), again.c_str());
}

// JSON is tested before the action, so a revocation prints the same object as gm and add. The
// status is STATUSOK even when no new key was made, so a script must look at the key itself.
int render(const options &opts, const keyshown &shown) {
    if (opts.format == "json")
        std::fputs(jsontext(keyjson(shown)).c_str(), stdout);
    else if (opts.action == "revoke")
        std::printf("revoked the key of %s\n", holder(shown).c_str());
    else
        printgiven(shown);
    return STATUSOK;
}

int renderlist(const options &opts, const std::vector<keyshown> &keys) {
    if (opts.format == "json") {
        // Starting from array() makes an empty list print as an empty array; a default-constructed
        // value would print null.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const keyshown &shown : keys) array.push_back(keyjson(shown));
        std::fputs(jsontext(array).c_str(), stdout);
        return STATUSOK;
    }
    // Only text output gets this hint; the loop below then has nothing to print.
    if (keys.empty()) std::printf("no keys yet: quorlen keys gm, quorlen keys add CHARFILE\n");
    for (const keyshown &shown : keys)
        std::printf("%-6s %s\n", rolename(shown.role), shown.character.empty() ? "-" : shown.character.c_str());
    return STATUSOK;
}

int run(const options &opts) {
    // The parser accepts a CHARFILE after any action, since that argument is optional there, so
    // the pairing of action and target is checked here.
    const bool needstarget = opts.action == "add" || opts.action == "revoke";
    if (needstarget && opts.target.empty())
        return usageerror(NAME, opts.action + " takes " + (opts.action == "add" ? "CHARFILE" : "CHARFILE or gm"));
    if (!needstarget && !opts.target.empty()) return usageerror(NAME, opts.action + " takes no CHARFILE");
    std::vector<std::string> named;
    // A folder given with --characters also takes part in finding the data folder, whose result
    // charactersfolder then receives.
    if (!opts.charactersdir.empty()) named.push_back(opts.charactersdir);
    const std::string characters = charactersfolder(opts.charactersdir, finddatafolder(opts.dir, named));
    if (characters.empty())
        return usageerror(NAME,
                          "neither XDG_DATA_HOME nor HOME names a folder for the characters: give "
                          "--characters DIR");
    // Listing is handled apart because it yields a vector, where the other three actions yield a
    // single keyshown.
    if (opts.action == "list") {
        result<std::vector<keyshown>> keys = listkeys(characters);
        return keys ? renderlist(opts, *keys) : reporterror(NAME, keys.error());
    }
    // The last arm is reached without naming revoke, relying on the IsMember check in declarekeys.
    // An action added to that check needs its own arm here, or it would end a key.
    result<keyshown> shown = opts.action == "gm"    ? givegmkey(characters)
                             : opts.action == "add" ? giveplayerkey(characters, opts.target)
                                                    : revokekey(characters, opts.target);
    return shown ? render(opts, *shown) : reporterror(NAME, shown.error());
}

}  // namespace

std::function<int()> declarekeys(CLI::App &app) {
    // The options are held by shared pointer because CLI11 writes into them after this function
    // has returned; the lambda's copy keeps them alive until the command runs.
    auto opts = std::make_shared<options>();
    app.description(
        "The keys of quorlen serve: gm makes the game master's key, add CHARFILE the key of a player's character "
        "(a file of the characters folder), each printed as the link path /k/KEY to open on the server; list "
        "names the keys kept; revoke CHARFILE (or revoke gm) ends a key at once, on a running server too. Only "
        "the SHA-256 of each key is kept, in the file \"keys\" beside the characters folder (mode 0600), so a "
        "key is shown once, when it is made: for a new link, revoke the key and make it again. JSON: "
        "{\"role\": \"gm\"|\"player\", \"character\", \"key\", \"path\"} (key and path null where not shown), "
        "an array for list.");
    app.add_option("ACTION", opts->action, "gm, add, list or revoke")
        ->required()
        ->check(CLI::IsMember({"gm", "add", "list", "revoke"}));
    app.add_option("CHARFILE", opts->target, "The character file (add, revoke) or gm (revoke)");
    adddataoption(app, opts->dir);
    app.add_option("--characters", opts->charactersdir,
                   "Folder of the character files, as quorlen serve is given it (default: DATA/characters; with "
                   "the installed data, $XDG_DATA_HOME/quorlen/characters)")
        ->type_name("DIR");
    addformatoption(app, &opts->format);
    return [opts] { return run(*opts); };
}
