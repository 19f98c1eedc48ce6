// Starting and stopping quorlen serve: the listen address, the token, the
// game and the characters folder, the HTTP engine, and a clean stop on
// SIGINT or SIGTERM (requests in flight finish within a grace period, a
// second signal stops at once, saves are whole files either way).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct serveoptions {
    std::string datadir;        // the tables
    std::string charactersdir;  // default: DATADIR/characters
    std::string listen = "127.0.0.1:8080";
    std::string tokenfile;
    unsigned threads = 0;                 // connection threads, and as many handler threads; 0: the cores, 2 to 8
    std::vector<std::string> allowhosts;  // host names besides the listen address and loopback
    std::string log;                      // the roll log to append to; empty: none
    bool requirekeys = false;             // keys even on loopback
    std::string others = "summary";       // what players see of the other characters
};

// A listen address split into host and port.
struct listenaddress {
    std::string host;
    int port = 0;
};
// Parses "HOST:PORT", "[V6]:PORT" or ":PORT" (host 127.0.0.1). Returns
// false for anything else or a port above 65535.
bool parselisten(const std::string &text, listenaddress *address);
// Whether host is a loopback address (127.0.0.0/8, ::1, localhost).
bool isloopback(const std::string &host);
// A fresh random token: 32 hex digits.
std::string newtoken();
// Reads the token from its file: the first line, without its line end.
// Returns false with *error set when it cannot be read or is empty.
bool readtokenfile(const std::string &path, std::string *token, std::string *error);

// How a run of the server ended.
enum class serveresult {
    stopped,       // by SIGINT or SIGTERM
    tablesfailed,  // the data folder's tables did not load (*error says which and why)
    badsetup,      // an address, folder or token file that cannot be used (*error says why)
};
// Runs the server until SIGINT or SIGTERM, printing the address to open on
// out.
serveresult runserver(const serveoptions &options, FILE *out, std::string *error);
