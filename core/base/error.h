// Errors as data: what went wrong as a code of one enumeration, what it is
// about (a file, a line, a field, a name) and its details as values. The
// core never words an error for a face: each code has one message template
// here, in which the faces spell the fields their own way (the command line
// "--dice", the API "\"dice\""), and one kind, which each face maps to its
// exit status or HTTP status in a table of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// What kind of failure a code is; the faces map kinds to statuses.
enum class errorkind : uint8_t {
    // Also the kind of some errors that depend on the state of an encounter: targetout, lastround
    // and nothingtoundo are usage, while devnothingtoundo, its counterpart in development, is
    // refused. A name looked up without success may be usage too, as in nosuchname, nocombatant
    // and nocreature. The row decides, so look the kind up with kindof instead of inferring it
    // from the wording.
    usage,     // the request itself is wrong: an option, a value, a name
    // Covers files, encounters, keys and pages, and also two cases where something is there but
    // does not serve: notplainfile, for a path that is not a plain file, and tablemissing, for a
    // table that did not load. A table named in a dice request is different: notable is usage,
    // while notablenamed is notfound.
    notfound,  // what it names is not there
    // Besides stale versions this holds names already taken (existsalready, fileexists,
    // encounterexists, keyexists) and changes that name no version at all: versionneeded and
    // versionorcreate are conflicts although nothing has been compared yet.
    conflict,  // it no longer fits what is there (a stale version, a state)
    // Two families share this kind: the game's rules (devnopoints, healdead) and the server's
    // admission (needskey, unknownkey, keynotfor, needstoken). kindof gives the same answer for
    // both, so code that must tell a missing key from a lack of points has to look at the error's
    // code.
    refused,   // the rules refuse it (not enough points, a dead target)
    // Two codes have this kind. The code busy names what is held in its subject; toomanywrongkeys
    // is no lock but a forced pause, and its detail 0 is the number of seconds to wait.
    busy,      // a lock not had in time: try again
    // Kept for things that are full or too big as a whole: filetoolarge, encounterfull,
    // conditionfull and toomanykeys. A request with too many or too long values is usage instead
    // (toomany, toolong, toomanycombatants). storedtoolarge has the same words as filetoolarge but
    // the kind system, so the two codes cannot be merged without changing the status one of them
    // gets.
    toolarge,  // beyond a limit
    // The request may be right and still fail this way, because the fault lies in stored data:
    // tables that cannot be read, a key file's line, or a current encounter's file that names no
    // encounter.
    broken,    // the data it reads is faulty (a table, a file's line)
    // Also the kind of internal, and so of a coreerror made without a code and of a value that has
    // no row. cannotread belongs here, while namedfolder, with the same words, is usage: the
    // choice between them is the caller's and decides the status.
    system,    // the system failed (a full disk, a read error)
};

// Every code of the core, each with its kind and its message template. A
// template names the field as {field}, the subject as {subject}, detail i
// as {i} and detail i spelled as a field as {fi}. Codes are grouped by the
// room of the core that gives them; add a code in its room's group.
#define QUORLEN_ERRORS(X)                                                                                              \
    /* base */                                                                                                         \
    X(internal, system, "{subject}")                                                                                   \
    X(outofmemory, system, "out of memory")                                                                            \
    X(badnumber, usage, "{field} takes a whole number from {0} to {1}, not \"{subject}\"")                             \
    X(notboth, usage, "give {field} or {f0}, not both")                                                                \
    X(toomany, usage, "{field} gives {0} values, more than {1}")                                                       \
    X(badtype, usage, "{field} must be {0}")                                                                           \
    X(toolong, usage, "{field} is longer than {0} bytes")                                                              \
    X(oneof, usage, "give {field} or {f0}")                                                                            \
    X(needs, usage, "{field} needs {f0}")                                                                              \
    X(missingfield, usage, "{field} is missing")                                                                       \
    X(badvalue, usage, "{field}: {subject}")                                                                           \
    X(nosuchname, usage, "no {0} {subject}{1}")                                                                        \
    X(ambiguousname, usage, "{subject} names more than one {0}: {1}")                                                  \
    X(filenotfound, notfound, "cannot read {subject}: no such file")                                                   \
    X(notplainfile, notfound, "{subject} is not a plain file")                                                         \
    X(filetoolarge, toolarge, "{subject} is larger than {0}")                                                          \
    X(cannotread, system, "cannot read {subject}: {0}")                                                                \
    X(namedfolder, usage, "cannot read {subject}: {0}")                                                                \
    X(cannotwrite, system, "cannot save {subject}: {0}")                                                               \
    X(stale, conflict, "{subject} changed since it was read: nothing was saved")                                       \
    X(busy, busy, "{subject} is busy, try again")                                                                      \
    X(toodeep, usage, "{field} is nested deeper than {0} levels")                                                      \
    X(tablesbroken, broken, "the {0} tables of {subject} cannot be read: {1}")                                         \
    X(notjson, usage, "the body is not JSON")                                                                          \
    X(bodytype, usage, "the body must be {0}")                                                                         \
    X(notd100list, usage, "{field} must be a list of at most {0} d100s")                                               \
    X(notd100item, usage, "each die of {field} must be a d100, 1 to 100, not \"{subject}\"")                           \
    X(storedtoolarge, system, "{subject} is larger than {0}")                                                          \
    /* sheet */                                                                                                        \
    X(badchange, usage, "{subject}")                                                                                   \
    X(changesspread, usage, "the changes would change more of the sheet than the numbers named")                       \
    X(charactermissing, notfound, "no character file {subject}")                                                       \
    X(toomanychanges, usage, "at most {0} changes at once")                                                            \
    X(changeshape, usage, "each change must be an object of {f0}, {f1} and {f2}")                                      \
    X(changemember, usage, "a change's {field} must be {0}")                                                           \
    X(versionneeded, conflict, "a change must name the version it was made against (If-Match: ETAG)")                  \
    X(versionorcreate, conflict,                                                                                       \
      "a change must name the version it was made against (If-Match: ETAG, or If-None-Match: * to create)")            \
    X(versionsclash, conflict, "If-Match and If-None-Match: * cannot both hold: nothing was saved")                    \
    X(versionstale, conflict, "{subject} changed since it was loaded: reload it, nothing was saved")                   \
    X(savedmeanwhile, conflict, "{subject} changed while saving: reload it, nothing was saved")                        \
    X(existsalready, conflict, "{subject} already exists")                                                             \
    /* creation */                                                                                                     \
    X(charactername, usage, "{field} takes 1 to {0} bytes on one line, no control bytes")                              \
    X(fileexists, conflict, "{subject} exists already: nothing was written")                                           \
    /* game */                                                                                                         \
    X(sheettables, broken, "the tables of {subject} cannot complete a sheet: {0}")                                     \
    X(notablenamed, notfound, "no table named {subject}")                                                              \
    X(tablemissing, notfound, "{subject} did not load")                                                                \
    X(creationtables, broken, "the tables cannot make a character: {0}")                                               \
    X(toomanynames, usage, "{field} names {0} characters, more than {1}")                                              \
    X(nocodecolumn, broken, "{subject} has no \"{0}\" column")                                                         \
    /* dice */                                                                                                         \
    X(dicecount, usage, "{field} gives {0} and the roll takes {1}")                                                    \
    X(dicetoofew, usage, "{field} gives {0}, too few: the rolls need at least {1}")                                    \
    X(dicetoomany, usage, "{field} gives {0}, too many: the rolls take {1}")                                           \
    X(toomanydice, usage, "{field} takes at most {0}")                                                                 \
    X(notd100, usage,                                                                                                  \
      "{field} takes d100 results, for one-d100 expressions (d100, d100!, d100!h, d100!l), not \"{subject}\"")         \
    X(baddie, usage, "{field} takes d100 results from 1 to 100 (00 for 100) apart by commas, not \"{subject}\"")       \
    X(dicewithout, usage, "{field} takes expressions, without {f0}, {f1} or {f2}")                                     \
    X(notexpr, usage, "\"{subject}\": {0}")                                                                            \
    X(oddsopen, usage, "\"{subject}\": an open-ended roll has no end to its values, so no table of odds")              \
    X(oddstoomany, usage, "\"{subject}\": the odds are tabulated for at most {0} dice and {1} values")                 \
    X(oddsoftable, usage, "{field} takes dice expressions, not {f0}")                                                  \
    X(notable, usage, "no table \"{subject}\" in the data folder {0}{1}")                                              \
    X(tablenotload, broken, "{subject} does not load (the loader says \"{0}\")")                                       \
    X(notd100table, usage, "{subject}: column 0 does not hold d100 keys (00 to 99, or ranges such as 07-12)")          \
    /* development */                                                                                                  \
    X(devundoalone, usage, "{field} takes back the last change alone")                                                 \
    X(devdicealone, usage, "{field} gives the d100s of a level gained ({f0})")                                         \
    X(devdicecount, usage, "a level gained rolls {0}, one per stat, and {field} gives {1}")                            \
    X(devoncearun, usage, "{field} gains one level a run: give it once")                                               \
    X(devnosuchitem, usage, "no skill or category {subject} in {0}{1}")                                                \
    X(devcannotbuy, refused, "cannot buy a rank of {subject}: {0}")                                                    \
    X(devnopoints, refused,                                                                                            \
      "cannot buy a rank of {subject}: it costs {0}, and {1} of the {2} points of level {3} are left")                 \
    X(devnolevelline, refused, "{subject} has no Nivel line to raise")                                                 \
    X(devlastlevel, refused, "level {subject} is the last of {0}")                                                     \
    X(devneedsexperience, refused,                                                                                     \
      "level {subject} needs {0} experience and the ledger records {1} ({f2} gives it; {f3} raises the level anyway)") \
    X(devnothingtoundo, refused, "nothing to undo: the ledger holds no change that stands")                            \
    X(devchangedbyhand, refused,                                                                                       \
      "cannot undo the {0} (ledger line {1}): {2}; it was changed by hand since (quorlen check)")                      \
    X(devcannotchange, refused, "cannot change {subject}: {0}")                                                        \
    X(ledgernotplain, conflict, "the ledger of {subject} is {0}, not a plain file")                                    \
    X(cannotwriteledger, system, "cannot write the ledger of {subject}: {0}")                                          \
    X(devbuyname, usage, "a buy needs {field}, a category or skill")                                                   \
    X(devawardexperience, usage, "an award needs {field}, a whole number from 0 to {0}")                               \
    X(devforce, usage, "{field} goes with level-up, true or false")                                                    \
    /* encounter */                                                                                                    \
    X(noencounter, notfound, "no encounter {subject}")                                                                 \
    X(encounterexists, conflict, "the encounter {subject} is there already")                                           \
    X(encounterfull, toolarge, "the encounter {subject} is full ({0} MiB)")                                            \
    X(actionunknown, usage, "{field} \"{subject}\" is none of {0}")                                                    \
    X(nottext, usage, "{field} is not a text")                                                                         \
    X(notflag, usage, "{field} is not true or false")                                                                  \
    X(nocombatant, usage, "no combatant {subject}{0}")                                                                 \
    X(combatantthere, usage, "combatant {subject} is already in the encounter")                                        \
    X(addstwice, usage, "the add names {subject} twice")                                                               \
    X(addsnone, usage, "the add adds no combatant")                                                                    \
    X(toomanycombatants, usage, "the encounter would hold more than {0} combatants")                                   \
    X(addwhat, usage, "an add takes one of {field}, {f0} or {f1}")                                                     \
    X(nocreature, usage, "no creature \"{subject}\" in {0}{1}")                                                        \
    X(nohitscategory, notfound, "{subject} has no category {0} to give its hits")                                      \
    X(initiativesum, usage,                                                                                            \
      "{field} takes each rolling combatant's sum of the initiative dice, {0} to {1}; \"{subject}\" is not one")       \
    X(initiativecount, usage, "{field} gives {0} and {1}")                                                             \
    X(outofthefight, usage, "{subject} is out of the fight")                                                           \
    X(attacksitself, usage, "{subject} cannot attack itself")                                                          \
    X(noweaponskill, usage, "{subject} has no weapon skill")                                                           \
    X(noweapon, usage, "{subject} has no weapon {0}; it has {1}")                                                      \
    X(attackdice, usage, "{field} gives {0} and this attack reads {1}")                                                \
    X(targetout, usage, "{subject} is out of the fight: give {field} to attack it anyway")                             \
    X(parryonlyattacker, usage, "{subject} can only parry this round: give {field} to attack anyway")                  \
    X(parrytoobig, usage, "{field} {subject} is more than {0}'s offensive bonus {1}")                                  \
    X(rolledtwice, usage, "{field} gives {subject} more than one roll")                                                \
    X(rolledbyid, usage, "{field} takes ID=N for each combatant rolled at the table, not \"{subject}\"")               \
    X(creaturerolls, usage, "{subject} is a creature: it rolls no skill")                                              \
    X(skillfile, usage, "a skill roll of {subject} reads its file {0}")                                                \
    X(damagenothing, usage, "the damage asks for nothing: give {field}, {f0}, {f1} or {f2}")                           \
    X(roundswithout, usage, "{field} is the rounds of a {f0}: give it too")                                            \
    X(nothingtoundo, usage, "nothing to undo")                                                                         \
    X(lastround, usage, "the encounter is at its last round")                                                          \
    X(notencountername, usage, "{subject} is not an encounter file's name (NAME.enc)")                                 \
    X(notingamefolder, usage, "{subject} is not an encounter of the game folder {0}: keep it in {0}/encounters")       \
    X(cannotkeepcurrent, system, "cannot keep the current encounter in {subject}: {0}")                                \
    X(currentbroken, broken, "{subject} names no encounter of the folder or of its {0} folder: choose one again")      \
    X(currentgone, notfound, "the current encounter {subject} is no longer there: choose another")                     \
    X(nocurrent, usage, "no current encounter in {subject}: name the encounter's FILE, or choose one first")           \
    X(simulatesides, usage, "{subject} has no fight to play: it needs combatants on two sides")                        \
    X(noencountersfolder, system, "the server has no encounters folder")                                               \
    /* condition */                                                                                                    \
    X(healnothing, usage, "the heal asks for nothing: give {field}, {f0}, {f1} or {f2}")                               \
    X(healdead, refused, "{subject} is dead: only {field} restores a dead character, the game master's call")          \
    X(wakenohits, refused, "{subject} has {0} hits: give back hits above 0 before {field}")                            \
    X(conditionfull, toolarge, "the condition log {subject} is full ({0} MiB)")                                        \
    /* keys */                                                                                                         \
    X(notcharname, usage, "{subject} is not a character file name (NAME.char)")                                        \
    X(keysbroken, broken, "{subject} line {0}: {1}")                                                                   \
    X(toomanykeys, toolarge, "{subject} holds {0} keys, the most it may")                                              \
    X(nokey, notfound, "{subject} has no key")                                                                         \
    X(toomanywrongkeys, busy, "too many wrong keys from this address: wait {0} seconds")                               \
    X(othersonparty, refused, "the game master shows the other characters on the party page only")                     \
    X(needskey, refused, "this server needs a key (Authorization: Bearer KEY)")                                        \
    X(unknownkey, refused, "this key is not one of the server's")                                                      \
    X(keynotfor, refused, "this key may not use this page or resource")                                                \
    X(notownkey, refused, "a player's key rolls for its own character alone")                                          \
    X(keyexists, conflict, "{subject} has a key already, which cannot be shown again: make a new one")                 \
    /* a request's admission by the server */                                                                          \
    X(otherhost, usage, "this server does not answer for the host named in the request")                               \
    X(nohost, usage, "a change must name this server in its Host header")                                              \
    X(othersite, refused, "a change must come from this server's own pages")                                           \
    X(needstoken, refused, "this change needs the server's token (Authorization: Bearer TOKEN)")                       \
    X(mediatype, usage, "the body must be {0}")                                                                        \
    X(takesnobody, usage, "this route takes no body")                                                                  \
    X(noresource, notfound, "no such page or resource")                                                                \
    X(notallowed, usage, "method {subject} is not allowed here")

// The values count up from 0 in the order of the list: internal is 0, outofmemory 1, badnumber 2.
// A code added in the middle moves those after it, so a number kept in a file or sent to a client
// would change its meaning; codename gives a text that does not depend on the order. internal has
// to stay first, because rowof falls back to row 0. The enumeration is scoped, which lets the code
// busy and the kind busy exist side by side.
enum class errorcode : uint16_t {
// Takes the name alone from each entry and drops its kind and template. A misspelt kind therefore
// passes here and stops the compiler only in error.cpp, where the rows are built.
#define QUORLEN_ERRORCODE(code, kind, text) code,
    // Expands to "internal, outofmemory, badnumber, " and so on; the comma after the last name is
    // allowed in an enumeration. A name listed twice fails to compile here as a repeated
    // enumerator. The helper macro is undefined afterwards so that it does not reach the files
    // that include this header, but QUORLEN_ERRORS stays defined because error.cpp expands it
    // again for the rows.
    QUORLEN_ERRORS(QUORLEN_ERRORCODE)
#undef QUORLEN_ERRORCODE
};

// One error of the core. field is the request's field it is about, as the
// core names it ("dice", "seed", "modifiers"), empty when none; subject the
// file, line, name or value; details the values its template names.
struct coreerror {
    // An error made without a code is thus a system failure whose whole message is its subject.
    // With the subject empty too, errortext returns an empty string, so code that reports internal
    // should say what happened in subject.
    errorcode code = errorcode::internal;
    // Holds the bare name, without dashes or quotes: errortext passes it through the face's
    // speller, so "--dice" stored here would be spelled a second time. makeerror fills the members
    // by position, and field and subject are both strings, so swapping the two arguments compiles
    // and yields a wrong message.
    std::string field;
    // Goes into the message as it is, without the speller; quotes around it come from the
    // template. Braces inside it are not expanded, since errortext scans the template and not the
    // text it has built: a subject "{0}" appears as "{0}".
    std::string subject;
    // Read by position, so their order is part of each code's contract, and numbers are given as
    // text. For badnumber with field "seed", subject "x" and details {"1", "9"}, the command
    // line's message reads: --seed takes a whole number from 1 to 9, not "x". A place written {fi}
    // needs a field name there: devneedsexperience takes two amounts first, then two fields.
    // Details the template does not name are left out without notice.
    std::vector<std::string> details;
};

// An error of code about field and subject, with details.
coreerror makeerror(errorcode code, std::string field, std::string subject, std::vector<std::string> details = {});

// The kind of a code.
errorkind kindof(errorcode code);
// The code's name as the API's "code" member gives it ("dicecount").
std::string_view codename(errorcode code);

// How a face spells a request's field in a message: the command line
// "--dice", the API "\"dice\"".
using fieldspeller = std::string (*)(std::string_view field);
// A field as the core names it, for words that no face spells ("dice").
std::string asnamed(std::string_view field);
// The error in words, its fields spelled by spell.
std::string errortext(const coreerror &error, fieldspeller spell);

// What a use case returns: a value, or the error that stopped it.
template <class T>
class result {
  public:
    // Not explicit, so a use case can simply return its value. The value is taken by copy or move
    // and then moved into place, which lets T be a type that can only be moved. The compiler makes
    // just one conversion of this sort: in a function that returns result<std::string>, returning
    // a string literal does not compile, while returning std::string("a") does. T cannot be void,
    // nor coreerror, which would give this constructor and the next the same signature.
    result(T value) : held(std::move(value)) {}
    // Lets a use case write "return makeerror(...)" whatever its T is. An error also passes from
    // one result to another of a different type: after a failed call, "return inner.error();"
    // copies the code, field, subject and details into the caller's own result. Neither
    // constructor can be called without an argument, so a result starts out as either a value or
    // an error.
    result(coreerror error) : held(std::move(error)) {}
    // To be asked before the value or the error is read, since the accessors below throw when the
    // other one is held.
    bool ok() const {
        // Index 0 is T, the first type of the variant, and index 1 the error. Only the index is
        // read, so moving the value out with std::move(*r) leaves ok() true although the value has
        // been emptied or changed by the move. If an assignment throws midway and leaves the
        // variant without a value, the index is neither 0 nor 1 and ok() is false.
        return held.index() == 0;
    }
    // Explicit, so that "if (r)" and "!r" work while "bool b = r;" and "r == 1" do not turn into a
    // test of success by accident. In a result<bool> it tells whether there is an answer and not
    // what it is: one that holds false still tests true, and *r gives the false.
    explicit operator bool() const {
        return ok();
    }
    // The reference points into this result and lives no longer than it does. "auto &v = *call();"
    // would refer to a temporary that is gone at the end of the statement; keep the result in a
    // variable first. "auto v = *r;" copies the value, and "auto v = std::move(*r);" moves it out,
    // which a type that cannot be copied needs.
    T &operator*() {
        // Throws std::bad_variant_access when an error is held, where the same operator of
        // std::optional has no check. A forgotten test of ok() thus ends in an exception and not
        // in a read of the wrong type.
        return std::get<0>(held);
    }
    // Chosen for a const result. The value cannot be changed through it, and std::move(*r) then
    // copies for the usual types, because a const value cannot be moved from.
    const T &operator*() const {
        return std::get<0>(held);
    }
    // Reaches a member of the value without naming the value: for a result<std::string> r,
    // r->size() is the string's length, while r.ok() asks the result itself.
    T *operator->() {
        // std::get runs before the address is taken, so a held error throws here and the pointer
        // returned is not null. Comparing it with nullptr is no substitute for ok().
        return &std::get<0>(held);
    }
    // The const twin, so that a function given a const reference to a result can read the value's
    // members but not change them.
    const T *operator->() const {
        return &std::get<0>(held);
    }
    // There is no overload that lets a caller change the error: to alter one, copy it and return
    // the copy. The reference lasts as long as the result. Typical use is errortext(r.error(),
    // spell) for the words and kindof(r.error().code) for the status.
    const coreerror &error() const {
        // The mirror of the value accessors: throws std::bad_variant_access when a value is held,
        // so it does not serve to ask whether there was an error.
        return std::get<1>(held);
    }

  private:
    // The order of the two types matters: ok() compares with index 0, and the accessors use
    // std::get by index. Swapping them would turn success into failure. The variant holds one of
    // the two at a time, inside the object itself, so a result takes at least the room of a
    // coreerror even when T is small.
    std::variant<T, coreerror> held;
};
