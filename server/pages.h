// What the server's pages share: the page frame (head, navigation, the one
// stylesheet and script), the assets compiled into the binary, and the
// handlers of each page, which live in page_*.cpp.
#pragma once

#include <string>

#include "core/sheet/sheet.h"
#include "server/serve.h"

// The start of a page up to its navigation bar, with the title escaped;
// page names the page for the script ("party", "sheet", "gm").
std::string pagestart(const std::string &title, const char *page);
// The end of a page.
std::string pageend();
// Sends a whole page as text/html.
void sendpage(httpresponse &response, const std::string &html);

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

void partypage(servecontext &context, const routeargs &args, httpresponse &response);
void newcharacterpage(servecontext &context, const routeargs &args, httpresponse &response);
void sheetpage(servecontext &context, const routeargs &args, httpresponse &response);
void gmpage(servecontext &context, const routeargs &args, httpresponse &response);
void encounterpage(servecontext &context, const routeargs &args, httpresponse &response);
void encounterview(servecontext &context, const routeargs &args, httpresponse &response);
// The game master page's list of encounters, with a form to create one.
std::string encounterlist(const servecontext &context);
