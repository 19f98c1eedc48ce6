// The sheet's JSON as a tree, built as the renderer built it before it
// wrote the document in one pass: the reference the written document is
// compared with, and the peer it is measured beside.
#pragma once

#include <nlohmann/json.hpp>

#include "core/sheet/sheet.h"

nlohmann::ordered_json sheettree(const charactersheet &sheet);
