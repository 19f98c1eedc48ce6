// A benchmark's scratch folder: made under the temporary folder with the
// files it is given, open as a descriptor, removed with all in it when it
// goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct benchfolder {
    std::filesystem::path path;
    int fd = -1;
    // files: each name and its bytes.
    explicit benchfolder(const std::vector<std::pair<std::string, std::string>> &files) {
        std::string name = (std::filesystem::temp_directory_path() / "benchXXXXXX").string();
        path = mkdtemp(name.data());
        for (const auto &[file, bytes] : files) std::ofstream(path / file, std::ios::binary) << bytes;
        fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~benchfolder() {
        close(fd);
        std::filesystem::remove_all(path);
    }
    benchfolder(const benchfolder &) = delete;
    benchfolder &operator=(const benchfolder &) = delete;
};
