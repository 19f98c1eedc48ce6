// Shared set-up of the targets that drive quorlen serve's route table
// without a socket: a copy of the data folder in the scratch folder, its
// game and rules tables loaded once per process, a token and a roll log,
// and the folders a write may change put back as they were after each input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "server/serve.h"

// The server's token: a write passes only with "Authorization: Bearer fuzztoken".
inline constexpr char SERVEDTOKEN[] = "fuzztoken";
// The encounter the folder holds at the start of each input: two
// characters, two bandits and a wolf, initiative rolled, the first acting.
inline constexpr char SERVEDENCOUNTER[] = "mesa.enc";

// The server's state and its route table's two steps, made on the first call.
struct servedgame {
    servecontext context;
    httphandlers handlers;
};
servedgame &served();

// Admits and answers a request as the engine does once its header and body
// are in: the path decoded from the target, HEAD answered as GET without a
// body.
httpresponse ask(const std::string &method, const std::string &target, const std::vector<httpheader> &headers,
                 const std::string &body);
// What every answer must be: a status from 100 to 599, a JSON body that
// reads back when it says it is JSON, and for an error a JSON object with
// its "error" text (on a page, api false, a page may say it instead).
void checkanswer(const httpresponse &response, bool api);
// Puts the characters and encounters folders back as they were made, and
// the roll log empty.
void restoreserved();
