// Shared set-up of the fuzz targets.
#include "fuzzutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

void silencestdout() {
    // The GNU C library lets a program assign its stdout stream; the
    // library's messages follow it.
    FILE *devnull = std::fopen("/dev/null", "w");
    if (devnull == nullptr) std::abort();
    stdout = devnull;
}

namespace {

std::string scratch;

void removescratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

// Where the scratch folder goes: TMPDIR when it is set, otherwise /dev/shm
// (RAM-backed, so the many small writes stay off the disk) when there is one.
std::filesystem::path scratchbase() {
    if (std::getenv("TMPDIR") == nullptr && std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// Removes dir once this process has ended, however it ends: libFuzzer ends a
// crash, a timeout or a memory limit with _Exit, which runs no handler. A
// shell in a session of its own (so that an interrupt of the fuzzer's group
// spares it) reads a pipe whose write end only this process holds, open
// until it ends, then removes the folder.
void removeafterexit(const std::string &dir) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    const pid_t watcher = fork();
    if (watcher < 0) std::abort();
    if (watcher == 0) {
        // Only async-signal-safe calls between fork and exec.
        setsid();
        dup2(ends[0], STDIN_FILENO);
        execl("/bin/sh", "sh", "-c", "exec >/dev/null 2>&1; cat; rm -rf -- \"$0\"", dir.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(ends[0]);
}

}  // namespace

std::string scratchdir() {
    if (!scratch.empty()) return scratch;
    std::string pattern = (scratchbase() / "quorlen-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    scratch = pattern;
    // A normal end removes the folder at once, any other end through the watcher.
    std::atexit(removescratch);
    removeafterexit(scratch);
    return scratch;
}

void writebytes(const std::string &path, const uint8_t *data, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

void copygamedata(const std::string &dir) {
    for (const quorlen_tablefile &table : QUORLENTABLES) {
        const std::filesystem::path target = std::filesystem::path(dir) / table.path;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::filesystem::path(QUORLEN_DATA_DIR) / table.path, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}
