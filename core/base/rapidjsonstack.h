// A mend for the RapidJSON of Debian 12 (1.1.0), private to the core's two
// streaming writers. A writer keeps its open objects and arrays on a stack
// that starts with no memory, and that stack tests for room by adding to its
// top pointer, null at first: undefined behaviour, which UBSan stops on. The
// room is measured as a difference of pointers instead, as later versions
// of the library do. The test is a member template of the stack, specialised
// for the entry type of one writer: name that type with this macro once, at
// namespace scope, in the file that uses the writer.
#pragma once

#include <rapidjson/internal/stack.h>

#include <cstddef>

#define QUORLEN_RAPIDJSON_SAFESTACK(LEVEL)                                                                    \
    namespace rapidjson::internal {                                                                           \
    template <>                                                                                               \
    template <>                                                                                               \
    inline void Stack<CrtAllocator>::Reserve<LEVEL>(size_t count) {                                           \
        if (static_cast<std::ptrdiff_t>(sizeof(LEVEL) * count) > stackEnd_ - stackTop_) Expand<LEVEL>(count); \
    }                                                                                                         \
    }
