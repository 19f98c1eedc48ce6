// What the server's pages share: the files of server/assets compiled in
// (templates, scripts, stylesheet, icons), the assets served under
// content-hashed names, the page frame, and the handlers of each page,
// which live in page_*.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheet/sheet.h"
#include "server/serve.h"

// A file of server/assets, compiled in by embed.cmake.
struct embeddedfile {
    const char *name;  // its name in the folder: "sheet.js"
    const char *bytes;
    size_t size;
};
// Every file of server/assets, in the order server/CMakeLists.txt lists them.
std::span<const embeddedfile> embeddedfiles();

// The part named part of the template file file (server/assets/FILE): the
// lines after its "<!-- part NAME -->" line up to the next part's; "" when
// there is no such part.
std::string_view templatepart(std::string_view file, std::string_view part);

// An asset as served: under /static/ with the hash of its bytes in its
// name, so that it may be cached for good.
struct servedasset {
    std::string source;                // its file's name: "sheet.js"; "manifest.webmanifest" for the one made here
    std::string path;                  // "/static/sheet.0123456789ab.js"
    std::string type;                  // its Content-Type
    std::string bytes;                 // as sent: a script's imports name the hashed paths
    std::vector<std::string> modules;  // a script's, the modules it loads, itself last
};
// Every served asset.
const std::vector<servedasset> &servedassets();
// The served asset made of the file source; null when there is none.
const servedasset *assetof(std::string_view source);

// A whole page: the frame (head, navigation) around body, with the title
// escaped; the bar links what who may open (the game master's pages, a
// player's own sheet first, nothing without a key); page names the page for the stylesheet ("party", "sheet", "gm"),
// script the module the page runs ("" for none), with the modules it
// imports preloaded; manifest the path of its web app manifest ("" for the
// one of all pages).
std::string pagehtml(const viewer &who, const std::string &title, const char *page, std::string_view script,
                     const std::string &body, const std::string &manifest = "");
// Sends a whole page (text/html unless type says otherwise), with its
// ETag; 304 when the client holds that version already.
void sendpage(const httprequest &request, httpresponse &response, const std::string &html,
              std::string_view type = "text/html; charset=utf-8");
// The web app manifest of a sheet, so that a phone's home screen opens the
// sheet of file under the character's name.
std::string sheetmanifest(const std::string &name, const std::string &file);

// The attack panel (server/page_attack.cpp): for the game master (no
// sheet: any character, or an OB as a number) or for a sheet's character,
// with its weapon skills; "" when the data folder has no combat tables fit
// to read.
std::string attackpanel(const servecontext &context, const charactersheet *sheet);

// The fields a skill roll asks besides the skill and the characters, with
// ids PREFIXdifficulty (a choice of the rules' difficulties, or none),
// PREFIXmodifiers and PREFIXmoving: the same on the sheet and the game
// master's page.
std::string skillfields(const servecontext &context, const std::string &prefix);

// A select's options, each name its value and its text.
std::string optionshtml(const std::vector<std::string> &names);

void partypage(servecontext &context, const routeargs &args, httpresponse &response);
void newcharacterpage(servecontext &context, const routeargs &args, httpresponse &response);
void sheetpage(servecontext &context, const routeargs &args, httpresponse &response);
void sheetmanifestpage(servecontext &context, const routeargs &args, httpresponse &response);
void gmpage(servecontext &context, const routeargs &args, httpresponse &response);
void encounterpage(servecontext &context, const routeargs &args, httpresponse &response);
void encounterview(servecontext &context, const routeargs &args, httpresponse &response);
// The game master page's list of encounters, with a form to create one.
std::string encounterlist(const servecontext &context);
