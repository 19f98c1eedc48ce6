// A small blocking HTTP/1.1 client for the server benchmarks: one request
// at a time on a kept-alive loopback connection, the answer read by its
// Content-Length. It trusts the server it measures, and checks nothing else.
#pragma once

#include <string>

// A connection to 127.0.0.1:port from the loopback address source; -1 when
// it cannot be made.
int connectto(int port, const char *source = "127.0.0.1");

struct httpreply {
    int status = 0;
    std::string etag;
    std::string encoding;  // Content-Encoding
    std::string body;
};
// Sends request (whole, with its header's end) and reads one answer.
// Returns false when the connection fails or closes first.
bool exchange(int fd, const std::string &request, httpreply *reply);
// A GET of path, with extra header lines (each ending in "\r\n").
std::string getrequest(const std::string &path, const std::string &extra = "");
