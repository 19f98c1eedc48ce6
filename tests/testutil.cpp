// Test helpers: scratch folders, output capture and program runs.
#include "testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string readwhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string makescratchdir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlen-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

void writefile(const std::string &path, const std::string &contents) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder);
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

stdoutcapture startcapture() {
    std::fflush(stdout);
    stdoutcapture capture{dup(fileno(stdout)), makescratchdir() + "/stdout"};
    if (std::freopen(capture.path.c_str(), "w", stdout) == nullptr) std::abort();
    return capture;
}

std::string endcapture(stdoutcapture &capture) {
    std::fflush(stdout);
    dup2(capture.savedfd, fileno(stdout));
    close(capture.savedfd);
    std::clearerr(stdout);
    std::string text = readwhole(capture.path);
    std::filesystem::remove_all(std::filesystem::path(capture.path).parent_path());
    return text;
}

std::string programpath(const std::string &program) {
    return std::string(QUORLEN_BIN_DIR) + "/" + program;
}

std::string datadir() {
    return QUORLEN_DATA_DIR;
}

programrun runprogram(const std::string &dir, const std::string &program, const std::string &arguments) {
    const std::string scratch = makescratchdir();
    const std::string command = "cd '" + dir + "' && '" + programpath(program) + "' " + arguments + " >'" + scratch +
                                "/out' 2>'" + scratch + "/err' </dev/null";
    const int raw = std::system(command.c_str());
    programrun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), readwhole(scratch + "/out"),
                   readwhole(scratch + "/err")};
    std::filesystem::remove_all(scratch);
    return run;
}
