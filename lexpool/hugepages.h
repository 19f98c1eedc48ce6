// Huge-page advice for large heap blocks, shared by the pool and the table
// loader. Internal; not part of the pool's API.
#pragma once

#include <cstddef>

// Asks the system to back the block of bytes at block with huge pages where
// it offers them on request: a block written or probed all over then takes a
// page fault and a TLB entry per 2 MiB instead of per 4 KiB. Blocks below
// 4 MiB are left alone. The advice covers every page the block touches, so a
// block with a mapping of its own stays one mapping, which realloc can move
// without copying (advice on a part of it would split it, and a move of a
// split mapping fails into a copy). Nothing changes where the advice is not
// known; its failure is harmless.
void advisehugepages(void *block, size_t bytes);
