// Replacing a file whole or not at all: the new contents go to a temporary
// file beside it, which is synced and then renamed over it, and the folder
// is synced, so that a crash leaves the old file or the new one. A symbolic
// link is written through: the file it leads to is replaced, the link kept.
// A FIFO or a device has no contents to keep: the bytes are written into it.
#pragma once

#include <string>
#include <string_view>

// Writes contents to path: atomically for a regular file or a new one (also
// behind symbolic links), in place for a FIFO or a device. Returns false,
// with *error naming the path and the reason, when it could not (a regular
// file is then as it was): an empty path, a folder, a write that failed.
bool replacefile(const std::string &path, std::string_view contents, std::string *error);
// Writes all of bytes to the descriptor fd, again after an interrupted or
// short write. Returns false when a write fails.
bool writeall(int fd, std::string_view bytes);
