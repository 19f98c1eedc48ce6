// quorlen sheet: computes a character sheet exactly as sheetcalc does and
// renders it as text, one HTML page or JSON, on standard output or into a
// file that is replaced atomically and is never the character file read.
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cli/command.h"
#include "core/base/atomicfile.h"
#include "core/game/source.h"
#include "core/sheet/sheet.h"
#include "quorlen/quorlen.h"

namespace {

const char NAME[] = "sheet";

struct options {
    std::string dir;
    std::string format = "text";
    bool outputgiven = false;  // else standard output
    std::string output;
    std::string character;
};

std::string render(const charactersheet &sheet, const std::string &format) {
    if (format == "html") return sheettohtml(sheet, htmloptions{});
    if (format == "json") return sheettojson(sheet, 2);
    return sheettotext(sheet);
}

// Whether writing to output would replace the character file itself: the
// same file (device and inode, so through symbolic and hard links), or the
// same name of a file that is not there yet.
bool isthecharacterfile(const std::string &output, const std::string &character) {
    struct stat out, read;
    if (stat(output.c_str(), &out) == 0 && stat(character.c_str(), &read) == 0)
        return out.st_dev == read.st_dev && out.st_ino == read.st_ino;
    std::error_code failed;
    return std::filesystem::weakly_canonical(output, failed) == std::filesystem::weakly_canonical(character, failed);
}

// Why output cannot be written to, or an empty text.
std::string outputproblem(const options &opts) {
    if (!opts.outputgiven) return "";
    if (opts.output.empty()) return "-o names no file (\"\")";
    if (isthecharacterfile(opts.output, opts.character))
        return "will not write over the character file it reads: " + opts.output;
    std::error_code failed;
    if (std::filesystem::is_directory(opts.output, failed)) return "-o names a folder, not a file: " + opts.output;
    return "";
}

int run(const options &opts) {
    std::string error = outputproblem(opts);
    if (!error.empty()) return usageerror(NAME, error);
    std::string dir;
    if (opendatafolder(NAME, opts.dir, {opts.character}, &dir) != STATUSOK) return STATUSUSAGE;
    foldersource source(dir);
    const result<sheetlist> read = readsheets(source, {opts.character});
    if (!read) return reporterror(NAME, read.error());
    for (const std::string &warning : source.gamewarnings("character sheet"))
        std::fprintf(stderr, "quorlen sheet: warning: %s\n", warning.c_str());
    const charactersheet &sheet = *read->front();
    const std::string rendered = render(sheet, opts.format);
    if (!opts.outputgiven) {
        std::fwrite(rendered.data(), 1, rendered.size(), stdout);
    } else if (!replacefile(opts.output, rendered, &error)) {
        return usageerror(NAME, error);
    }
    return sheet.nerrors > 0 ? STATUSPROBLEMS : STATUSOK;
}

}  // namespace

std::function<int()> declaresheet(CLI::App &app) {
    auto opts = std::make_shared<options>();
    app.description(
        "Reads CHARFILE, computes its stat, category and skill bonuses exactly as sheetcalc does and prints the "
        "completed sheet: as a table with headings (text), as one self-contained page for a browser or a printer "
        "(html) or as JSON (json, described by docs/character.schema.json). The character file's comments are kept "
        "where they stood, and what quorlen check finds in it is shown with the sheet; an error among the findings "
        "makes the exit status 1, the sheet being printed all the same.");
    app.add_option("CHARFILE", opts->character, "The character file")->required();
    app.add_option("--format", opts->format, "text (the default), html or json")
        ->check(CLI::IsMember({"text", "html", "json"}))
        ->type_name("FORMAT");
    app.add_option("-o,--output", opts->output,
                   "Write to FILE instead of standard output, replacing it whole (never the character file itself); "
                   "a symbolic link is written through, a FIFO or a device is written into")
        ->type_name("FILE")
        ->each([opts](const std::string &) { opts->outputgiven = true; });
    adddataoption(app, opts->dir);
    return [opts] { return run(*opts); };
}
