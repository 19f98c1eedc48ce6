// quorlen serve: the game in a browser, for the players' sheets and the game
// master's screen. The options are declared here; the server itself lives
// in server/, and this file, with the program's main, is where the command
// line meets it: the command-line library includes nothing of the server.
#include <cstdio>
#include <memory>

#include "cli/command.h"
#include "server/server.h"

std::function<int()> declareserve(CLI::App &app) {
    auto opts = std::make_shared<serveoptions>();
    app.description(
        "Serves the party's sheets and the game master's screen on the web until Ctrl-C (SIGINT or SIGTERM). "
        "Listening beyond loopback, every save needs the token: the one of --token-file, or one generated and "
        "printed at start. With keys required (beyond loopback, or --require-keys), every request needs a key "
        "made by quorlen keys, opened once as its link /k/KEY or sent as Authorization: Bearer KEY; the token "
        "is the game master's key.");
    adddataoption(app, opts->datadir);
    app.add_option("--characters", opts->charactersdir,
                   "Folder of the character files (default: DATA/characters; with the installed data, "
                   "$XDG_DATA_HOME/quorlen/characters, made with the example characters on first start)")
        ->type_name("DIR");
    app.add_option("--listen", opts->listen,
                   "Address and port to listen on (default 127.0.0.1:8080; :0 picks a free port and prints it)")
        ->type_name("ADDR:PORT");
    app.add_option("--token-file", opts->tokenfile, "File whose first line is the token saves need")->type_name("FILE");
    addnumberoption(
        app, "--threads", 1, 1024, [opts](uint32_t threads) { opts->threads = threads; },
        "Threads running the connections, and as many running the handlers (default: the cores, 2 to 8)");
    app.add_option("--allow-host", opts->allowhosts,
                   "A host name the server answers for besides its listen address, localhost and loopback (a LAN "
                   "name); repeatable")
        ->type_name("NAME");
    addlogoption(app, &opts->log);
    app.add_flag("--require-keys", opts->requirekeys,
                 "Every request needs a key of quorlen keys (or the token), on loopback too; beyond loopback "
                 "keys are always required");
    app.add_option("--others", opts->others,
                   "What a player's key reads of the other characters: full sheets, a summary (the party page: "
                   "name, level, hits; default) or none")
        ->check(CLI::IsMember({"full", "summary", "none"}))
        ->type_name("full|summary|none");
    // --port is what many servers take: it is no option here, and says where
    // the port is given instead.
    auto port = std::make_shared<std::string>();
    app.add_option("--port", *port)->group("");
    return [opts, port] {
        if (!port->empty())
            return usageerror("serve",
                              "there is no --port: give --listen ADDR:PORT (--listen 127.0.0.1:" + *port + ")");
        std::string error;
        switch (runserver(*opts, stdout, &error)) {
            case serveresult::stopped:
                return STATUSOK;
            case serveresult::tablesfailed:
                std::fprintf(stderr, "quorlen serve: %s\n", error.c_str());
                return STATUSPROBLEMS;
            case serveresult::badsetup:
                break;
        }
        return usageerror("serve", error);
    };
}
