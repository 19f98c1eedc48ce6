// The check over character files given by their bytes: a folder source
// whose character files and ledgers are the ones given.
#include "givencheck.h"

#include "core/base/text.h"
#include "core/game/source.h"

namespace {

// The tables of a folder, and the character files given by their bytes
// where they are given.
class givensource : public foldersource {
  public:
    givensource(const std::string &dir, const std::vector<charactertocheck> &given) : foldersource(dir), given(given) {}
    result<std::string> characterfile(const std::string &name) override {
        const charactertocheck *file = find(name);
        if (file != nullptr && !file->readerror.empty())
            return makeerror(errorcode::cannotread, "", validutf8(name), {file->readerror});
        if (file != nullptr && file->bytes) return *file->bytes;
        return foldersource::characterfile(name);
    }
    result<std::optional<std::string>> ledgerfile(const std::string &name) override {
        const charactertocheck *file = find(name);
        if (file != nullptr && file->bytes) return file->ledger;
        return foldersource::ledgerfile(name);
    }

  private:
    const charactertocheck *find(const std::string &name) const {
        for (const charactertocheck &file : given)
            if (file.path == name) return &file;
        return nullptr;
    }
    const std::vector<charactertocheck> &given;
};

}  // namespace

checkreport checkdata(const std::string &dir, const std::vector<charactertocheck> &characters) {
    givensource source(dir, characters);
    std::vector<std::string> names;
    for (const charactertocheck &character : characters) names.push_back(character.path);
    return checkgame(source, names);
}
