// The development ledger's lines: written from the records, and read back
// field by field, so that a line edited by hand or cut short is a problem at
// its line and never a half-read entry.
#include "core/development/ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/base/atomicfile.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Caps on the lists of one line. A longer list makes the whole line a problem; it is not cut to
// fit.
constexpr size_t MAXLEDGERSTATS = 10;
constexpr uint32_t MAXLEDGERDICE = 1000;

// A seed that was not used is written as null, not left out, because readdice takes a missing
// "seed" for a fault and null for none.
ordered_json seedjson(const std::optional<uint32_t> &seed) {
    return seed ? ordered_json(*seed) : ordered_json(nullptr);
}

// Reads the members of one line, remembering the first that is wrong.
struct fields {
    // A reference, so the parsed object must outlive the reader.
    const json &object;
    // Empty while nothing is wrong. Reads go on after a fault with "" or 0 in place of the value,
    // so a caller may read a whole entry and test this once at the end.
    std::string wrong;

    // Null only for an absent member, which is then noted as wrong. A member holding JSON null is
    // returned like any other, so callers that allow null test is_null themselves, and members
    // that may be absent are looked up before this is called.
    const json *member(const char *name) {
        const auto found = object.find(name);
        if (found == object.end()) {
            if (wrong.empty()) wrong = std::string("no \"") + name + "\"";
            return nullptr;
        }
        return &*found;
    }
    void fail(const char *name, const char *what) {
        if (wrong.empty()) wrong = std::string("\"") + name + "\" is not " + what;
    }
    std::string text(const char *name) {
        const json *value = member(name);
        if (value == nullptr) return "";
        if (value->is_string()) return value->get<std::string>();
        fail(name, "a text");
        return "";
    }
    // A null value means member() has already noted the fault, so nothing more is recorded.
    // Otherwise the result lies in min to max, or it is 0 with the fault noted; that range is what
    // makes the narrowing casts of the callers lossless.
    int64_t number(const json *value, const char *name, int64_t min, int64_t max) {
        if (value == nullptr) return 0;
        // The parser holds non-negative whole numbers as unsigned, so they are compared as
        // uint64_t before the cast: 2^63 would turn negative as int64_t and could slip under max.
        // The signed branch serves the negative numbers. A fraction, even 2.0, matches neither
        // branch and fails.
        if (value->is_number_unsigned()) {
            if (max >= 0 && value->get<uint64_t>() <= static_cast<uint64_t>(max) &&
                static_cast<int64_t>(value->get<uint64_t>()) >= min)
                return static_cast<int64_t>(value->get<uint64_t>());
        } else if (value->is_number_integer() && value->get<int64_t>() >= min && value->get<int64_t>() <= max) {
            return value->get<int64_t>();
        }
        fail(name, "a whole number in range");
        return 0;
    }
    int32_t signed32(const char *name) {
        return static_cast<int32_t>(number(member(name), name, INT32_MIN, INT32_MAX));
    }
    uint32_t unsigned32(const char *name) {
        return static_cast<uint32_t>(number(member(name), name, 0, UINT32_MAX));
    }
    // A pair [before, after].
    void pair(const char *name, int32_t *before, int32_t *after) {
        const json *value = member(name);
        if (value == nullptr) return;
        if (!value->is_array() || value->size() != 2) return fail(name, "[before, after]");
        *before = static_cast<int32_t>(number(&(*value)[0], name, INT32_MIN, INT32_MAX));
        *after = static_cast<int32_t>(number(&(*value)[1], name, INT32_MIN, INT32_MAX));
    }
};

// Compares with actionname, so what is read is spelled exactly as what is written. An action
// missing from this list can be written, but its lines come back as problems. *action is left
// alone when no name matches.
bool actionnamed(const std::string &name, ledgeraction *action) {
    for (const ledgeraction each :
         {ledgeraction::buy, ledgeraction::levelup, ledgeraction::undo, ledgeraction::created, ledgeraction::award})
        if (name == actionname(each)) {
            *action = each;
            return true;
        }
    return false;
}

void readstats(fields *read, ledgerentry *entry) {
    const json *list = read->member("stats");
    if (list == nullptr) return;
    if (!list->is_array() || list->size() > MAXLEDGERSTATS) return read->fail("stats", "a list of the stats");
    for (const json &each : *list) {
        if (!each.is_object()) return read->fail("stats", "a list of objects");
        // Each stat gets a reader of its own, so the same member names can be checked stat by stat
        // and the fault is reported with "a stat: " before it.
        fields stat{each, ""};
        // The zeros are placeholders for the die, gain, scores and potential, which are filled in
        // below.
        ledgerstat rolled{stat.text("name"), stat.unsigned32("line"), 0, 0, 0, 0, 0};
        rolled.die = static_cast<uint32_t>(stat.number(stat.member("die"), "die", 1, 100));
        rolled.gain = stat.signed32("gain");
        stat.pair("score", &rolled.before, &rolled.after);
        rolled.potential = stat.signed32("potential");
        if (!stat.wrong.empty()) {
            read->wrong = "a stat: " + stat.wrong;
            return;
        }
        entry->stats.push_back(std::move(rolled));
    }
}

// Both "dice" and "seed" must be on the line whatever its action: an empty list stands for no dice
// and null for no seed.
void readdice(fields *read, ledgerentry *entry) {
    const json *list = read->member("dice");
    if (list == nullptr) return;
    if (!list->is_array() || list->size() > MAXLEDGERDICE) return read->fail("dice", "a list of d100s");
    // A die outside 1 to 100 is pushed as 0, but the fault it leaves makes readentry refuse the
    // line.
    for (const json &die : *list) entry->dice.push_back(static_cast<uint32_t>(read->number(&die, "dice", 1, 100)));
    const json *seed = read->member("seed");
    if (seed != nullptr && !seed->is_null())
        entry->seed = static_cast<uint32_t>(read->number(seed, "seed", 0, UINT32_MAX));
}

// One line read into *entry; false with *why otherwise.
bool readentry(std::string_view line, ledgerentry *entry, std::string *why) {
    // Tells a line refused for its nesting from one that is not JSON, so that the message can say
    // which.
    bool toodeep = false;
    const json object = parseboundedjson(line, &toodeep);
    if (object.is_discarded() || !object.is_object()) {
        *why = toodeep ? "nested deeper than " + std::to_string(MAXJSONDEPTH) + " levels" : "not a JSON object";
        return false;
    }
    fields read{object, ""};
    entry->time = read.text("time");
    // The action has to be read before the switch that depends on it. When it is unknown, or
    // "time" was already wrong, entry->action keeps its initial value and some case still runs;
    // that does no harm, since a noted fault is not cleared and the line is refused at the end.
    if (read.wrong.empty() && !actionnamed(read.text("action"), &entry->action))
        read.wrong = "\"action\" is none of buy, level-up, undo, new, award";
    entry->level = read.signed32("level");
    entry->cost = read.signed32("cost");
    entry->points = read.signed32("points");
    entry->left = read.signed32("left");
    readdice(&read, entry);
    switch (entry->action) {
        case ledgeraction::buy:
            // A buy does not change the level, so its line has no "from" and the level is used for
            // both.
            entry->from = entry->level;
            entry->name = read.text("name");
            entry->kind = read.text("kind");
            if (read.wrong.empty() && entry->kind != "category" && entry->kind != "skill")
                read.wrong = "\"kind\" is neither category nor skill";
            // The key must be there, but null is accepted: ledgerjson writes null for an empty
            // category.
            if (const json *category = read.member("category"); category != nullptr && !category->is_null())
                entry->category = read.text("category");
            entry->line = read.unsigned32("line");
            read.pair("ranks", &entry->before, &entry->after);
            break;
        case ledgeraction::levelup:
            entry->from = read.signed32("from");
            readstats(&read, entry);
            // Looked up directly and not through member(), since ledgerjson writes "forced" only
            // when it is true: a line without it is a normal one.
            if (const auto forced = object.find("forced"); forced != object.end()) {
                if (forced->is_boolean())
                    entry->forced = forced->get<bool>();
                else
                    read.fail("forced", "true or false");
            }
            break;
        case ledgeraction::undo:
            entry->from = entry->level;
            entry->undoes = read.unsigned32("undoes");
            if (read.wrong.empty() && (!actionnamed(read.text("undone"), &entry->undone) ||
                                       entry->undone == ledgeraction::undo || entry->undone == ledgeraction::created))
                read.wrong = "\"undone\" is neither buy nor level-up";
            break;
        case ledgeraction::created:
            entry->people = read.text("people");
            entry->profession = read.text("profession");
            break;
        case ledgeraction::award:
            entry->award = read.unsigned32("award");
            // Bounded by INT64_MAX, not by the range of uint64_t, because number() returns an
            // int64_t.
            entry->experience =
                static_cast<uint64_t>(read.number(read.member("experience"), "experience", 0, INT64_MAX));
            if (const json *reason = read.member("reason"); reason != nullptr && !reason->is_null())
                entry->reason = read.text("reason");
            break;
    }
    // A line without "version" is accepted and keeps both versions empty, which firstuncommitted
    // takes as nothing to compare. When present, it must be a pair of texts.
    if (const json *version = object.contains("version") ? read.member("version") : nullptr; version != nullptr) {
        if (!version->is_array() || version->size() != 2 || !(*version)[0].is_string() || !(*version)[1].is_string())
            read.fail("version", "[before, after]");
        else {
            entry->versionbefore = (*version)[0].get<std::string>();
            entry->versionafter = (*version)[1].get<std::string>();
        }
    }
    *why = read.wrong;
    // On false the entry may be partly filled, so the caller has to drop it, as feedledger does.
    return why->empty();
}

}  // namespace

// The suffix is added to the whole name, extension included: "hero.txt" has its ledger in
// "hero.txt.log", in the same folder.
std::string ledgerpath(const std::string &charfile) {
    return charfile + ".log";
}

// These words are part of the ledger's format, used for "action" and "undone" alike. Changing one
// would make the lines already written with it unreadable.
const char *actionname(ledgeraction action) {
    switch (action) {
        case ledgeraction::buy:
            return "buy";
        case ledgeraction::levelup:
            return "level-up";
        case ledgeraction::undo:
            return "undo";
        case ledgeraction::created:
            return "new";
        case ledgeraction::award:
            return "award";
    }
    return "";
}

// The counterpart of readentry: a key it requires has to be written here, with null where there is
// no value. The members of the action come between the common ones, and ordered_json keeps them in
// that order in the file.
ordered_json ledgerjson(const ledgerentry &entry) {
    ordered_json line = {{"time", entry.time}, {"action", actionname(entry.action)}, {"level", entry.level}};
    switch (entry.action) {
        case ledgeraction::buy:
            line["name"] = entry.name;
            line["kind"] = entry.kind;
            line["category"] = entry.category.empty() ? ordered_json(nullptr) : ordered_json(entry.category);
            line["line"] = entry.line;
            line["ranks"] = {entry.before, entry.after};
            break;
        case ledgeraction::levelup: {
            line["from"] = entry.from;
            ordered_json stats = ordered_json::array();
            for (const ledgerstat &stat : entry.stats)
                stats.push_back({{"name", stat.name},
                                 {"line", stat.line},
                                 {"die", stat.die},
                                 {"gain", stat.gain},
                                 {"score", {stat.before, stat.after}},
                                 {"potential", stat.potential}});
            line["stats"] = std::move(stats);
            if (entry.forced) line["forced"] = true;
            break;
        }
        case ledgeraction::undo:
            line["undoes"] = entry.undoes;
            line["undone"] = actionname(entry.undone);
            break;
        case ledgeraction::created:
            line["people"] = entry.people;
            line["profession"] = entry.profession;
            break;
        case ledgeraction::award:
            line["award"] = entry.award;
            line["experience"] = entry.experience;
            line["reason"] = entry.reason.empty() ? ordered_json(nullptr) : ordered_json(entry.reason);
            break;
    }
    line["cost"] = entry.cost;
    line["points"] = entry.points;
    line["left"] = entry.left;
    line["dice"] = entry.dice;
    line["seed"] = seedjson(entry.seed);
    // Left out when the entry carries no version after, so that reading the line back gives empty
    // versions again.
    if (!entry.versionafter.empty()) line["version"] = {entry.versionbefore, entry.versionafter};
    return line;
}

// Adds lines to what *found already holds, so numbers and offsets run on from the earlier feeds:
// after 120 bytes in 2 lines, the next line is number 3 at offset 120. Feeds must come in file
// order and end at a line's end, since a line split between two of them would count as two.
void feedledger(ledger *found, std::string_view bytes) {
    const uint64_t base = found->size;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // A last line without its newline is read like the others; the step past its end then
        // stops the loop.
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        const size_t start = at;
        at = end + 1;
        found->nlines++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines are neither entries nor problems, but they have been counted, so an entry's
        // number is its line in the file and not its place in entries.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        ledgerentry entry;
        std::string why;
        // Checked before parsing, so an overlong line costs no parse.
        if (line.size() > MAXLEDGERLINE)
            why = "longer than " + std::to_string(MAXLEDGERLINE >> 20) + " MiB";
        else if (readentry(line, &entry, &why)) {
            entry.number = found->nlines;
            entry.offset = base + start;
            // A running total with one element per entry, so it must grow in step with entries. An
            // award of 100, a buy and an award of 50 give 100, 100, 150, and ledgerexperience
            // needs a single lookup.
            found->awarded.push_back((found->awarded.empty() ? 0 : found->awarded.back()) +
                                     (entry.action == ledgeraction::award ? entry.award : 0));
            found->entries.push_back(std::move(entry));
            continue;
        }
        found->problems.push_back({found->nlines, "not a ledger entry: " + validutf8(why)});
    }
    found->size = base + bytes.size();
}

ledger parseledger(std::string_view text) {
    ledger found;
    // A text over the limit is read up to it and a problem is added at the last line counted. The
    // cut may fall inside a line, whose first part is then read as a line of its own.
    const bool cut = text.size() > MAXLEDGERBYTES;
    if (cut) text = text.substr(0, MAXLEDGERBYTES);
    feedledger(&found, text);
    if (cut)
        found.problems.push_back({found.nlines, "the ledger is larger than " + std::to_string(MAXLEDGERBYTES >> 20) +
                                                    " MiB: the rest is not read"});
    return found;
}

// Reads only what was added since the last call on the same kept ledger. Say it was fed up to byte
// 480 and the file now has 700, the last newline being byte 649: 220 bytes are read, 170 are fed
// to the kept ledger, the next call starts at 650, and the 50 left over go into a copy for this
// caller alone.
readstatus readledgerat(int dirfd, const std::string &name, ledgercache *cache, std::shared_ptr<const ledger> *found,
                        std::string *kind) {
    int fd = -1;
    struct stat info {};
    const readstatus opened = openplainat(dirfd, name, &fd, &info, kind);
    if (opened != readstatus::ok) return opened;
    // Closes the descriptor on each return below.
    const std::unique_ptr<int, void (*)(int *)> closing(&fd, [](int *open) { close(*open); });
    // Refused outright here, whereas parseledger reads a text that is too large up to the limit.
    if (static_cast<uint64_t>(info.st_size) > MAXLEDGERBYTES) return readstatus::toolarge;
    // Without a cache a fresh record takes its place, so the same steps read the whole file from
    // offset 0.
    const std::shared_ptr<keptledger> kept = cache != nullptr ? cache->of(name) : std::make_shared<keptledger>();
    // Held until the return, so two callers sharing a kept ledger cannot feed it the same bytes
    // twice. It is declared after kept, so the mutex is released before the record that owns it
    // can go.
    const std::lock_guard<std::mutex> held(kept->lock);
    // When the file no longer continues what was fed, reading starts over in a new ledger. The old
    // one is not cleared, because earlier callers may still hold it.
    if (kept->read == nullptr || !stillfed(fd, info, kept->file)) {
        kept->read = std::make_shared<ledger>();
        kept->file.offset = 0;
    }
    const uint64_t from = kept->file.offset;
    kept->file.valid = false;  // until it is fed what the file holds
    std::string bytes;
    if (!readat(fd, from, static_cast<size_t>(static_cast<uint64_t>(info.st_size) - from), &bytes))
        return readstatus::failed;
    const size_t whole = bytes.rfind('\n');
    const size_t lines = whole == std::string::npos ? 0 : whole + 1;
    if (lines > 0) {
        // Another caller may still hold the entries read before: they stay as they were.
        if (kept->read.use_count() > 1) kept->read = std::make_shared<ledger>(*kept->read);
        feedledger(kept->read.get(), std::string_view(bytes).substr(0, lines));
    }
    // The mark stops at the end of the last whole line, not at the end of the file, so a torn tail
    // is read again next time, when it may have been completed.
    markfed(fd, info, from + lines, &kept->file);
    kept->fed = kept->file.offset;
    // Also the case when nothing was added: no bytes and no lines, and the kept ledger is handed
    // out as it is.
    if (lines == bytes.size()) {
        *found = kept->read;
        return readstatus::ok;
    }
    // A last line torn by a stopped writer is read, but not kept: the next
    // writer ends it before appending its own.
    auto torn = std::make_shared<ledger>(*kept->read);
    feedledger(torn.get(), std::string_view(bytes).substr(lines));
    *found = std::move(torn);
    return readstatus::ok;
}

// Three outcomes: the bytes, an empty optional when there is no ledger, which is no error, and an
// error when something is there that cannot be read as a plain file.
result<std::optional<std::string>> readledgerbytes(const std::string &charfile) {
    const std::string path = ledgerpath(charfile);
    // Without waiting: a FIFO under the ledger's name must not hang the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return makeerror(errorcode::cannotread, "", path, {writefailure(errno)});
    }
    struct stat info {};
    std::string text;
    const char *why = nullptr;
    // Checked on the open descriptor and not on the path, so the file examined is the one that is
    // read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        why = S_ISDIR(info.st_mode) ? "it is a folder" : "not a plain file";
    if (why == nullptr && readupto(fd, MAXLEDGERBYTES, &text) != 0) why = "a read failed";
    close(fd);
    if (why != nullptr) return makeerror(errorcode::cannotread, "", path, {why});
    return std::optional<std::string>(std::move(text));
}

// False has two meanings: with *error set the ledger could not be read, and with *error untouched
// there is none. A caller that tells them apart must pass in an empty *error.
bool readledger(const std::string &charfile, ledger *found, std::string *error) {
    result<std::optional<std::string>> read = readledgerbytes(charfile);
    if (!read) {
        *error = errortext(read.error(), asnamed);
        return false;
    }
    if (!*read) return false;
    *found = parseledger(**read);
    return true;
}

size_t firstuncommitted(const ledger &ledger, const std::string &fileversion,
                        bool (*holds)(const ledgerentry &last, const void *file), const void *file) {
    const std::vector<ledgerentry> &entries = ledger.entries;
    // Without a version on the last line there is nothing to hold against the file, so all entries
    // count as committed.
    if (entries.empty() || entries.back().versionafter.empty()) return entries.size();
    const ledgerentry &last = entries.back();
    if (fileversion == last.versionafter) return entries.size();
    // Lines that share both versions with the last one belong to the same replacement of the file,
    // so they are in it or missing from it together. With five entries, the last two going from A
    // to B, a file at version A gives 3 and a file at B gives 5.
    size_t first = entries.size() - 1;
    while (first > 0 && entries[first - 1].versionbefore == last.versionbefore &&
           entries[first - 1].versionafter == last.versionafter)
        first--;
    if (fileversion == last.versionbefore) return first;
    // The file matches neither version, so holds decides by the last entry: if the file does not
    // hold it, its whole group is uncommitted. Without holds, everything counts as committed.
    return holds != nullptr && !holds(last, file) ? first : entries.size();
}

uint64_t ledgerexperience(const ledger &ledger, size_t committed) {
    // Clamped, so a count past the end gives the full total; none committed gives 0.
    const size_t first = std::min(committed, ledger.awarded.size());
    return first == 0 ? 0 : ledger.awarded[first - 1];
}

bool keepsexperience(const ledger &ledger, size_t committed) {
    const auto end = ledger.entries.begin() + static_cast<ptrdiff_t>(std::min(committed, ledger.entries.size()));
    return std::any_of(ledger.entries.begin(), end, [](const ledgerentry &entry) {
        return entry.action == ledgeraction::created || entry.action == ledgeraction::award;
    });
}

std::vector<const ledgerentry *> standingentries(const ledger &ledger, size_t committed,
                                                 std::vector<ledgerproblem> *problems) {
    std::vector<const ledgerentry *> standing;
    for (size_t e = 0; e < committed && e < ledger.entries.size(); e++) {
        const ledgerentry &entry = ledger.entries[e];
        // These never enter the stack, so an undo that follows an award still finds the buy or
        // level before it on top.
        if (entry.action == ledgeraction::created || entry.action == ledgeraction::award) continue;
        if (entry.action != ledgeraction::undo) {
            standing.push_back(&entry);
            continue;
        }
        // Both the line number and the action must agree with the top. An undo that fails this
        // changes nothing in the stack, and it is reported only if the caller passed problems.
        if (!standing.empty() && standing.back()->number == entry.undoes && standing.back()->action == entry.undone) {
            standing.pop_back();
            continue;
        }
        if (problems != nullptr)
            problems->push_back({entry.number, "an undo of line " + std::to_string(entry.undoes) +
                                                   ", which is not the last change standing: it takes back nothing"});
    }
    return standing;
}
