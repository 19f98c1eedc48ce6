// The small pieces of HTTP on the wire, read without trusting them: a
// request's path, its Host and Accept-Encoding values, header names; and
// what goes out: the one writer of an answer's head and gzip with a memo of
// the bodies compressed last.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine.h"

// Whether two header names (or tokens) are the same, without case.
bool samename(std::string_view a, std::string_view b);
// A request path with %XX decoded (an invalid escape stays as it is).
std::string decodepath(std::string_view path);
// The host name of a Host value ("name:port", "[v6]:port"), lower case;
// "" when it is malformed.
std::string hostname(std::string_view host);
// Whether an Accept-Encoding value accepts gzip.
bool acceptsgzip(std::string_view acceptencoding);
// The body gzipped at a fast level; false when zlib fails.
bool gzipbody(std::string_view body, std::string *out);

// The head of an answer: its status line, then headers in the order added,
// then the blank line. A CR or LF in a name or value is dropped, so that no
// value a handler copied from a request can start a header of its own.
class headwriter {
  public:
    explicit headwriter(int status);
    void add(std::string_view name, std::string_view value);
    void add(const std::vector<httpheader> &headers);
    // The common headers, then the answer's own: a header the answer sets
    // itself (an asset's Cache-Control) stands for the common one.
    void add(const std::vector<httpheader> &common, const std::vector<httpheader> &own);
    // The head, ended; the writer is empty afterwards.
    std::string end();

  private:
    std::string text_;
};

// The gzipped forms of the last bodies sent: a sheet read again and again,
// and the stylesheet and script of every page, are compressed once. A body
// is found by its hash and then compared whole; bodies above MEMOBYTES are
// compressed each time, so the memo stays within MEMOENTRIES * 2 * MEMOBYTES.
// The lock is held only to find an entry by its hash; bodies are compared
// and copied outside it.
class gzipmemo {
  public:
    // The gzipped form of body, from the memo or made now.
    bool find(const std::string &body, std::string *packed);

  private:
    static constexpr size_t MEMOENTRIES = 32;
    static constexpr size_t MEMOBYTES = 64 * 1024;
    struct bodies {
        std::string plain, packed;
    };
    struct entry {
        size_t hash = 0;
        std::shared_ptr<const bodies> held;
        unsigned long long used = 0;
    };
    std::mutex lock_;
    std::vector<entry> entries_;
    unsigned long long clock_ = 0;
};
