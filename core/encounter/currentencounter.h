// The current encounter of a game folder: a small file the toolkit keeps
// in the folder, naming one of its encounters, so that the actions on the
// command line may leave the encounter's file out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

// The file of a game folder that names its current encounter: one line,
// the encounter's path inside the folder ("encounters/pelea.enc").
inline constexpr char CURRENTENCOUNTERFILE[] = ".current-encounter";

// The path inside the game folder that the current file's bytes name:
// "NAME.enc" or "encounters/NAME.enc", one line; none for any other bytes.
std::optional<std::string> readcurrentline(std::string_view bytes);

// Makes file the current encounter of gamefolder, written atomically: a
// plain encounter file of the folder itself or of its encounters/ folder
// (another folder's is notingamefolder, a missing one noencounter).
// Returns the file's path inside the folder.
result<std::string> usecurrentencounter(const std::string &gamefolder, const std::string &file);
// The path of gamefolder's current encounter (gamefolder/encounters/...),
// none when none was chosen; currentgone when its file is no longer there.
result<std::optional<std::string>> currentencounter(const std::string &gamefolder);
