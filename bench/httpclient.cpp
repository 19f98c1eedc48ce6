// The benchmarks' HTTP client: plain blocking sockets.
#include "bench/httpclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

// A caller connects once and hands the descriptor to exchange for one request after another.
// exchange reads up to the blank line that ends the header, then as many body bytes as
// Content-Length gives, which leaves the connection open for the next request. It never closes the
// descriptor, even when it returns false.
int connectto(int port, const char *source) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int yes = 1;
    // Without this, Nagle's algorithm could hold a small segment back until earlier data is
    // acknowledged, and the wait would count in the timings.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // bind fixes the source address before connect would choose one; the port stays 0, so the
    // kernel picks it.
    if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The value of a header line "Name: value" in head, "" when absent.
std::string headervalue(const std::string &head, const char *name) {
    size_t at = 0;
    const size_t length = std::char_traits<char>::length(name);
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        // Past the line break, at is where a header line starts; the status line is never
        // compared.
        at += 2;
        if (strncasecmp(head.c_str() + at, name, length) == 0 && head.compare(at + length, 2, ": ") == 0) {
            const size_t end = head.find("\r\n", at);
            return head.substr(at + length + 2, end - at - length - 2);
        }
    }
    return std::string();
}

}  // namespace

bool exchange(int fd, const std::string &request, httpreply *reply) {
    for (size_t sent = 0; sent < request.size();) {
        // A send may take only part of the request; MSG_NOSIGNAL turns a closed peer into an error
        // instead of a SIGPIPE.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    char chunk[65536];
    size_t end;
    while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        got.append(chunk, static_cast<size_t>(n));
    }
    const std::string head = got.substr(0, end + 2);
    // "HTTP/1.1 " is 9 characters, so "HTTP/1.1 304 Not Modified" is read from the 3 and atoi
    // stops at the space.
    reply->status = got.size() > 12 ? std::atoi(got.c_str() + 9) : 0;
    reply->etag = headervalue(head, "ETag");
    reply->encoding = headervalue(head, "Content-Encoding");
    const size_t length = static_cast<size_t>(std::atol(headervalue(head, "Content-Length").c_str()));
    // The last recv may have brought body bytes too: with a length of 100 and 30 here already, the
    // loop waits for 70 more.
    reply->body = got.substr(end + 4);
    while (reply->body.size() < length) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        reply->body.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

std::string getrequest(const std::string &path, const std::string &extra) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}
