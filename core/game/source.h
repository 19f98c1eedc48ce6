// Where every act of play gets what it reads: the game's tables, the rules
// tables and the character files, by the name the user gave. The command
// line reads a folder (foldersource, here: a character is a path); the
// server reads its store (a character is a file name of its characters
// folder). A use case takes a gamesource and never opens a file itself, so
// both faces read the same tables the same way.
//
// Usage:
//   foldersource source(finddatafolder(opts.dir));
//   result<sheetlist> sheets = readsheets(source, {"data/characters/brenna.char"});
//   result<const ruletables *> rules = rulesfor(source, rulegroup::maneuvers);
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/game/ruletables.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

// What an act reads, loaded at most once per source.
struct gamesource {
    virtual ~gamesource() = default;
    // The folder the game's and the rules tables come from, as messages name it.
    virtual const std::string &datafolder() const = 0;
    // The same folder as the files are opened in, for a table read by its path.
    virtual const std::string &tablesfolder() const = 0;
    // The game's ten tables.
    virtual const quorlen_game &game() = 0;
    // Why the tables that reader (a quorlen_tablefile reader, such as
    // "character sheet"; null: every table) reads cannot be used, as
    // firstloadfailure says it; "" when they all loaded.
    virtual std::string gamefailure(const char *reader) = 0;
    // What the loading of those tables warns of, as loadwarnings says it.
    virtual std::vector<std::string> gamewarnings(const char *reader) = 0;
    // The rules tables, whatever their problems (rulesfor judges them).
    virtual const ruletables &rules() = 0;
    // The bytes of the character file named as the user gave it.
    virtual result<std::string> characterfile(const std::string &name) = 0;
    // The character file named, as the sheet read from it names it.
    virtual std::string characterpath(const std::string &name) const {
        return name;
    }
    // Whether the character file named is there, a plain file: whether
    // there is a condition to keep beside it.
    virtual bool hascharacter(const std::string &name) {
        return static_cast<bool>(characterfile(name));
    }
    // The condition log of the character file named (docs/characters.md).
    virtual std::string conditionlog(const std::string &name) = 0;
    // What loading the game's ten tables gave, table by table.
    virtual const quorlen_gamereport &gamereport() = 0;
    // The bytes of the development ledger of the character file named (as
    // characterfile names it); none when the file has no ledger.
    virtual result<std::optional<std::string>> ledgerfile(const std::string &name) = 0;
};

// The condition log of a character file: its path with ".cond" added.
std::string conditionpath(const std::string &charfile);

// The command line's source: the tables of the folder dir, character files
// by their paths, or, given characters, a bare file name (as an encounter's
// log names a character) in that folder. Nothing is read before it is
// asked for.
class foldersource : public gamesource {
  public:
    explicit foldersource(std::string dir, std::string characters = "");
    ~foldersource() override;
    foldersource(const foldersource &) = delete;
    foldersource &operator=(const foldersource &) = delete;
    const std::string &datafolder() const override;
    const std::string &tablesfolder() const override;
    const quorlen_game &game() override;
    std::string gamefailure(const char *reader) override;
    std::vector<std::string> gamewarnings(const char *reader) override;
    const ruletables &rules() override;
    result<std::string> characterfile(const std::string &name) override;
    std::string characterpath(const std::string &name) const override;
    bool hascharacter(const std::string &name) override;
    std::string conditionlog(const std::string &name) override;
    const quorlen_gamereport &gamereport() override;
    result<std::optional<std::string>> ledgerfile(const std::string &name) override;

  private:
    std::string dir;
    std::string characters;
    std::unique_ptr<quorlen_game> loadedgame;
    quorlen_gamereport report{};
    std::unique_ptr<ruletables> loadedrules;
};

// The rules tables of source when the group's tables read without a
// problem; else tablesbroken naming the group and the first problem.
result<const ruletables *> rulesfor(gamesource &source, rulegroup group, const quorlen_table *stats = nullptr);

// A name typed (a skill, a weapon, a file) is no longer than this: a longer
// one is refused before it is compared with anything.
constexpr size_t MAXNAMEBYTES = 200;
// toolong about field for each name longer than MAXNAMEBYTES, else none.
std::optional<coreerror> longname(const std::string &field, const std::vector<std::string> &names);

// The most characters one request names; beyond, it is refused.
constexpr size_t MAXREQUESTCHARACTERS = 64;

// Sheets computed from the character files named, one per name in the
// order given; a name given again shares the sheet read for it first.
using sheetlist = std::vector<std::shared_ptr<const charactersheet>>;
// Reads and computes the sheet of each character named (field names the
// request's field for the errors: "characters", "attacker"). Refused when
// more than MAXREQUESTCHARACTERS names are given, when a file
// cannot be read, or when the game's tables cannot complete a sheet.
result<sheetlist> readsheets(gamesource &source, const std::vector<std::string> &names,
                             const std::string &field = "characters");
