// The README's shell examples, run as a reader would type them from the
// repository root, against the output the README shows.
//
// What counts as an example: in an indented code block (four spaces, after a
// blank line), a line starting with "$ " is a command, and the lines below it
// up to the next "$ " line or the end of the block are its output (trailing
// blank lines aside). A block line without "$ " is a command whose output is
// not shown. A line ending in a backslash goes on in the next.
//
// How they run: every command's leading cmake and ctest steps (each ended by
// " && ") are dropped, since the test's own build, linked as build/ in the
// copy, stands for them (and ctest would run this test again); what is left
// of a "$ " command, or of a command without "$ " that began with such a step,
// runs. Other commands without "$ " (installing, setting up as root, long
// fuzz runs) are the reader's own. The commands run in the README's order in
// one copy of the repository root, each in a fresh /bin/sh started at the
// root, so files carry over from one to the next but shell variables and the
// working folder do not; HOME and TMPDIR are folders of the test.
//
// What passes: the command leaves the shell at the root; a "$ " command
// prints, on standard output and standard error together, exactly the lines
// shown (none if none are); a command that shows no output exits with 0, one
// that does with the status of its program's own choosing (below 126: the
// shell ran it and no signal ended it).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

namespace fs = std::filesystem;

struct example {
    int line;             // of the README, where the command starts
    std::string command;  // as it runs, the leading build steps dropped
    bool shown;           // a "$ " command, whose output the README shows
    std::string output;   // the lines shown, each ended by a newline
};

bool startswith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string withouttrailingnewlines(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The command without its leading cmake and ctest steps; built tells
// whether it had any.
std::string withoutbuildsteps(std::string command, bool *built) {
    *built = false;
    for (;;) {
        command.erase(0, std::min(command.size(), command.find_first_not_of(' ')));
        if (!startswith(command, "cmake ") && !startswith(command, "ctest ")) return command;
        *built = true;
        const size_t next = command.find(" && ");
        if (next == std::string::npos) return "";
        command.erase(0, next + 4);
    }
}

// The code of block line *i, joined with the lines it goes on in (a
// backslash at the end); *i is left on the last of them.
std::string joinedcode(const std::vector<std::string> &lines, size_t *i) {
    std::string code = lines[*i].substr(4);
    while (!code.empty() && code.back() == '\\' && *i + 1 < lines.size()) {
        code.pop_back();
        ++*i;
        code += lines[*i].substr(std::min<size_t>(4, lines[*i].size()));
    }
    return code;
}

// The examples of a markdown text, as the comment at the top describes them.
std::vector<example> examplesof(const std::string &markdown) {
    const std::vector<std::string> lines = linesof(markdown);
    std::vector<example> examples;
    bool inblock = false, afterblank = true, takingoutput = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const bool blank = lines[i].find_first_not_of(" \t") == std::string::npos;
        const bool code = !blank && startswith(lines[i], "    ") && (inblock || afterblank);
        afterblank = blank;
        if (blank) {
            if (takingoutput) examples.back().output += "\n";
            continue;
        }
        inblock = code;
        if (!code) {
            takingoutput = false;
            continue;
        }
        const bool prompt = startswith(lines[i], "    $ ");
        if (takingoutput && !prompt) {
            examples.back().output += lines[i].substr(4) + "\n";
            continue;
        }
        const int line = static_cast<int>(i) + 1;
        const std::string text = joinedcode(lines, &i);
        bool built = false;
        const std::string command = withoutbuildsteps(prompt ? text.substr(2) : text, &built);
        takingoutput = prompt;
        if (prompt)
            examples.push_back({line, command, true, ""});
        else if (built && !command.empty())
            examples.push_back({line, command, false, ""});
    }
    // A "$ " command left empty by its build steps is not run.
    std::erase_if(examples, [](const example &e) { return e.command.empty(); });
    return examples;
}

TEST(Readme, FindsTheExamplesOfABlockAsDescribed) {
    const std::string markdown =
        "Text\n"
        "    not code: it goes on a paragraph\n"
        "\n"
        "    cmake -S . -B build && cmake --build build && (cd data && ls) && echo done\n"
        "    cmake -S . -B build && ctest --test-dir build\n"
        "    setup --as-root\n"
        "\n"
        "  - a list item\n"
        "\n"
        "    $ first \\\n"
        "      --option\n"
        "    out 1\n"
        "\n"
        "    out 2\n"
        "\n"
        "    $ cmake --build build && second\n"
        "    $ cmake --build build\n"
        "    $ third\n"
        "Text again\n"
        "    not code either\n";
    const std::vector<example> found = examplesof(markdown);
    const std::vector<example> expected = {
        {4, "(cd data && ls) && echo done", false, ""},
        {10, "first   --option", true, "out 1\n\nout 2\n\n"},
        {16, "second", true, ""},
        {18, "third", true, ""},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); i++) {
        EXPECT_EQ(found[i].line, expected[i].line);
        EXPECT_EQ(found[i].command, expected[i].command);
        EXPECT_EQ(found[i].shown, expected[i].shown);
        EXPECT_EQ(found[i].output, expected[i].output);
    }
}

// Copies the repository root to target, without its git folder and any build
// tree (a folder holding a CMakeCache.txt), and links the test's build as build/.
void copyrepository(const fs::path &target) {
    const fs::path source = QUORLEN_SOURCE_DIR;
    fs::create_directories(target);
    for (auto entry = fs::recursive_directory_iterator(source); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = fs::relative(entry->path(), source);
        const bool folder = entry->is_directory() && !entry->is_symlink();
        if (folder && (relative == ".git" || fs::exists(entry->path() / "CMakeCache.txt"))) {
            entry.disable_recursion_pending();
            continue;
        }
        if (folder)
            fs::create_directories(target / relative);
        else
            fs::copy(entry->path(), target / relative, fs::copy_options::copy_symlinks);
    }
    fs::remove_all(target / "build");
    fs::create_directory_symlink(QUORLEN_BUILD_DIR, target / "build");
}

struct examplerun {
    int status;
    std::string output;  // standard output and standard error together
    std::string folder;  // where the shell was when the command ended
};

examplerun runexample(const std::string &root, const std::string &scratch, const std::string &command) {
    writefile(scratch + "/example.sh", command + "\nstatus=$?\npwd >&3\nexit $status\n");
    fs::create_directories(scratch + "/home");
    fs::create_directories(scratch + "/tmp");
    const std::string shell = "cd '" + root + "' && HOME='" + scratch + "/home' TMPDIR='" + scratch +
                              "/tmp' timeout -k 5 120 /bin/sh '" + scratch + "/example.sh' >'" + scratch +
                              "/output' 2>&1 3>'" + scratch + "/folder' </dev/null";
    const int raw = std::system(shell.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), readfile(scratch + "/output"),
            withouttrailingnewlines(readfile(scratch + "/folder"))};
}

TEST(Readme, ExamplesRunAsShown) {
    const std::vector<example> examples = examplesof(readfile(std::string(QUORLEN_SOURCE_DIR) + "/README.md"));
    ASSERT_FALSE(examples.empty()) << "no example found in README.md";
    const scratchfolder scratch;
    const std::string root = scratch.path + "/repository";
    copyrepository(root);
    for (const example &e : examples) {
        SCOPED_TRACE("README.md:" + std::to_string(e.line) + ": " + e.command);
        const examplerun run = runexample(root, scratch.path, e.command);
        EXPECT_EQ(run.folder, root) << "the command leaves the shell in another folder";
        if (e.shown) {
            EXPECT_EQ(withouttrailingnewlines(run.output), withouttrailingnewlines(e.output));
        }
        if (e.shown && !e.output.empty()) {
            EXPECT_LT(run.status, 126) << run.output;
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
        }
    }
}

}  // namespace
