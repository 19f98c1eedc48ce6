// GET /api/check: the findings of `quorlen check` over the server's tables
// and characters. The check runs as a child process of this same program,
// so the answer is the command's, line for line, and its printing never
// meets the server's threads; the child has a time and an output limit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "programs/serve/serve.h"

extern char **environ;

namespace {

using nlohmann::json;

constexpr int CHECKMILLISECONDS = 10000;
constexpr size_t MAXCHECKOUTPUT = 1024 * 1024;

// Reads the child's output until it closes or the time is up. Returns
// false when the time ran out.
bool readoutput(int fd, std::string *output) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CHECKMILLISECONDS);
    char buffer[8192];
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return true;
        if (output->size() < MAXCHECKOUTPUT) output->append(buffer, static_cast<size_t>(got));
    }
}

// One finding from a line of the check: "file:line:column: severity:
// message" for a character, "file: message" for a table.
json finding(const std::string &line) {
    static const std::regex located(R"(^(.*?):(\d+):(\d+): (warning|error): (.*)$)");
    static const std::regex plain(R"(^([^ :]+): (.*)$)");
    std::smatch match;
    if (std::regex_match(line, match, located))
        return {{"file", match[1]},     {"line", std::stoi(match[2])}, {"column", std::stoi(match[3])},
                {"severity", match[4]}, {"message", match[5]},         {"text", line}};
    if (std::regex_match(line, match, plain))
        return {{"file", match[1]}, {"severity", "error"}, {"message", match[2]}, {"text", line}};
    return {{"severity", "note"}, {"message", line}, {"text", line}};
}

// A line without the server's folders in it: answers name no absolute path.
std::string withoutfolders(std::string line, const servecontext &context) {
    for (const auto &[folder, shown] :
         {std::pair{context.charactersdir + "/", std::string()}, std::pair{context.datadir + "/", std::string()},
          std::pair{context.datadir, std::string("the data folder")}}) {
        for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + shown.size()))
            line.replace(at, folder.size(), shown);
    }
    return line;
}

}  // namespace

checkrun runcheck(const servecontext &context, const std::vector<std::string> &paths) {
    checkrun run{-1, {}};
    int pipefds[2];
    if (pipe2(pipefds, O_CLOEXEC) != 0) return run;
    std::vector<std::string> words = {"quorlen", "check", "--data", context.datadir};
    words.insert(words.end(), paths.begin(), paths.end());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, context.self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefds[1]);
    std::string output;
    const bool intime = spawned == 0 && readoutput(pipefds[0], &output);
    close(pipefds[0]);
    if (spawned != 0) return run;
    if (!intime) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!intime || !WIFEXITED(status)) return run;
    run.status = WEXITSTATUS(status);
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        run.lines.push_back(withoutfolders(output.substr(start, end - start), context));
        start = end + 1;
    }
    return run;
}

json checkfindings(const checkrun &run) {
    json findings = json::array();
    for (const std::string &line : run.lines)
        if (!line.starts_with("pool: ") && !line.starts_with("quorlen check: ")) findings.push_back(finding(line));
    return findings;
}

namespace {

void check(servecontext &context, const routeargs &, httplib::Response &response) {
    const checkrun run = runcheck(context, {});
    if (run.status < 0 || run.status > 1) return senderror(response, 500, "the check did not run");
    std::string summary = run.lines.empty() ? "" : run.lines.back();
    sendjson(response, {{"status", run.status}, {"summary", summary}, {"findings", checkfindings(run)}});
}

const route ROUTES[] = {
    {"GET", "/api/check", check, false, bodykind::none},
};

}  // namespace

std::span<const route> checkroutes() {
    return ROUTES;
}
