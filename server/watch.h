// Watching the characters folder for changes made beside the server: a file
// written by a text editor, created, removed or renamed. Each burst of
// changes to one name becomes one event "changed" {"file", "etag"} on the
// event streams, its ETag that of the store's read (null once the file is
// gone), unless the file is the version last announced (a save through the
// API has announced its own).
#pragma once

#include <chrono>
#include <string>

struct servecontext;

// Changes to one name closer together than this are one change; a file
// written without pause is announced at least this often.
constexpr std::chrono::milliseconds QUIETMILLISECONDS{100};
constexpr std::chrono::milliseconds BURSTMILLISECONDS{500};
// The names waiting for their burst to end; beyond, the whole folder is
// looked at again.
constexpr size_t WATCHEDNAMES = 1024;

struct folderwatch;

// Starts watching context's characters folder on a thread of its own.
// Returns null with *error set when the folder cannot be watched.
folderwatch *startwatch(servecontext *context, std::string *error);
// Stops the thread and frees the watch (null: nothing to do).
void stopwatch(folderwatch *watch);
