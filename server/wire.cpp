// The wire's small pieces: reading paths, Host and Accept-Encoding values
// without trusting them, the head of every answer, and gzip.
#include "server/wire.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>

// Turns raw request text into values the server can use and builds what is sent back. A value that
// cannot be read gives an empty string, false or the text as it stood. samename serves both
// directions: acceptsgzip matches the coding with it, headwriter the names of two header lists. A
// head grows in one string from the constructor's status line through the add calls to end.
// gzipmemo::find looks in its shared entries first and falls back to gzipbody, whose compressor
// belongs to the calling thread, so only the memo needs a lock.
bool samename(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {

const char *statusreason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 421:
            return "Misdirected Request";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        // An unlisted status still gives a complete status line: 299 becomes "HTTP/1.1 299
        // Status".
        default:
            return "Status";
    }
}

}  // namespace

// One pass from left to right, whose output is not decoded again: "%2541" gives "%41", not "A".
// %2F and %00 become a real slash and a zero byte, so checks on a path belong after this call.
std::string decodepath(std::string_view path) {
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); i++) {
        // Both digits must exist before they are read: a closing "%4" fails the size test and is
        // copied as it stands. "%41" gives 4 * 16 + 1 = 65, 'A', and i then skips its two digits.
        if (path[i] == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
            out += static_cast<char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Cuts the name off the front and judges what is left: "[::1]:80" gives "::1" and leaves ":80". An
// IPv6 address without brackets is cut at its first colon, leaves more than digits behind and
// gives "". A bare colon at the end, as in "name:", passes.
std::string hostname(std::string_view host) {
    std::string name;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::string();
        name = std::string(host.substr(1, close - 1));
        host.remove_prefix(close + 1);
    } else {
        const size_t colon = host.find(':');
        name = std::string(host.substr(0, colon));
        host.remove_prefix(colon == std::string_view::npos ? host.size() : colon);
    }
    // What may follow the name: nothing, or ":" and digits.
    if (!host.empty() &&
        (host[0] != ':' || !std::all_of(host.begin() + 1, host.end(), [](char c) { return c >= '0' && c <= '9'; })))
        return std::string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_';
        }))
        return std::string();
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The first item named gzip decides, whatever stands after it; "*" does not count as gzip.
bool acceptsgzip(std::string_view value) {
    while (!value.empty()) {
        // Without a further comma find gives npos; held to the size, the item is the whole rest,
        // and value is then emptied so that the loop ends.
        const size_t comma = std::min(value.find(','), value.size());
        std::string_view item = value.substr(0, comma);
        value.remove_prefix(std::min(comma + 1, value.size()));
        const auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
            return text;
        };
        const size_t semicolon = item.find(';');
        const std::string_view coding = trim(item.substr(0, semicolon));
        if (!samename(coding, "gzip")) continue;
        if (semicolon == std::string_view::npos) return true;
        // q=0 (0.0, 0.00, ...) refuses it.
        std::string_view parameter = trim(item.substr(semicolon + 1));
        if (parameter.size() < 2 || !samename(parameter.substr(0, 2), "q=")) return true;
        parameter.remove_prefix(2);
        // A single character other than 0 and the point makes the weight count: "0.5" accepts,
        // "0.000" refuses.
        return parameter.find_first_not_of("0.") != std::string_view::npos;
    }
    return false;
}

// body must not be a view into *out, which is resized before the input is read.
bool gzipbody(std::string_view body, std::string *out) {
    // One compressor per thread, reset for each body: setting one up costs
    // more than compressing a sheet. 15 + 16: a gzip wrapper; level 1: the
    // fastest.
    struct compressor {
        z_stream zs{};
        // Members are initialized in the order declared, so zs is zeroed before deflateInit2 sees
        // it; its null allocators select zlib's own.
        bool ready = deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        ~compressor() {
            if (ready) deflateEnd(&zs);
        }
    };
    thread_local compressor mine;
    if (!mine.ready || deflateReset(&mine.zs) != Z_OK) return false;
    z_stream &zs = mine.zs;
    // With room for the worst case, one deflate call with Z_FINISH can complete the stream; the
    // size is cut to what was written afterwards.
    out->resize(deflateBound(&zs, static_cast<uLong>(body.size())));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    zs.next_out = reinterpret_cast<Bytef *>(out->data());
    zs.avail_out = static_cast<uInt>(out->size());
    const int done = deflate(&zs, Z_FINISH);
    out->resize(zs.total_out);
    return done == Z_STREAM_END;
}

headwriter::headwriter(int status) {
    text_ = "HTTP/1.1 " + std::to_string(status) + " " + statusreason(status) + "\r\n";
}

void headwriter::add(std::string_view name, std::string_view value) {
    const auto clean = [this](std::string_view text) {
        for (const char c : text)
            if (c != '\r' && c != '\n') text_ += c;
    };
    clean(name);
    text_ += ": ";
    clean(value);
    text_ += "\r\n";
}

void headwriter::add(const std::vector<httpheader> &headers) {
    for (const httpheader &each : headers) add(each.name, each.value);
}

// Only common headers give way. A name that own holds twice is written twice, and headers from
// earlier add calls stay.
void headwriter::add(const std::vector<httpheader> &common, const std::vector<httpheader> &own) {
    for (const httpheader &each : common)
        if (std::none_of(own.begin(), own.end(),
                         [&each](const httpheader &mine) { return samename(mine.name, each.name); }))
            add(each.name, each.value);
    add(own);
}

std::string headwriter::end() {
    text_ += "\r\n";
    return std::move(text_);
}

bool gzipmemo::find(const std::string &body, std::string *packed) {
    const size_t hash = std::hash<std::string_view>()(body);
    std::shared_ptr<const bodies> found;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        for (entry &each : entries_)
            if (each.hash == hash) {
                each.used = ++clock_;
                // Sharing the bodies keeps them alive after the lock is released, even when
                // another thread replaces this entry meanwhile.
                found = each.held;
                break;
            }
    }
    if (found && found->plain == body) {
        *packed = found->packed;
        return true;
    }
    if (!gzipbody(body, packed)) return false;
    if (body.size() > MEMOBYTES) return true;
    auto made = std::make_shared<const bodies>(bodies{body, *packed});
    const std::lock_guard<std::mutex> guard(lock_);
    // A new entry has used 0, below every stamp given out, so the search for the oldest picks it;
    // once the memo is full, the entry unused for longest is replaced.
    if (entries_.size() < MEMOENTRIES) entries_.emplace_back();
    entry &oldest = *std::min_element(entries_.begin(), entries_.end(),
                                      [](const entry &a, const entry &b) { return a.used < b.used; });
    oldest = entry{hash, std::move(made), ++clock_};
    return true;
}
