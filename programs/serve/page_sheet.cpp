// The sheet page: the character's sheet with its editable numbers, and the
// file's text, which can be edited and saved whole.
#include <memory>
#include <string>

#include "programs/serve/html.h"
#include "programs/serve/pages.h"
#include "programs/serve/sheets.h"

// Reads the file once and builds the page from those bytes: computesheet supplies the name for the
// title, while the etag and the text area come from the bytes themselves. A rejected name or a
// failed read ends in a 404 page instead.
void sheetpage(servecontext &context, const routeargs &args, httplib::Response &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    // The name is checked first, so a rejected one never reaches readcharacter.
    if (!validcharname(file) || readcharacter(&context.store, file, &bytes) != readstatus::ok) {
        response.status = 404;
        return sendpage(response, pagestart("No such sheet", "missing") + "<h1>No such sheet</h1><p>" + htmltext(file) +
                                      " is not a character file of this folder.</p>" + pageend());
    }
    auto character = std::make_unique<quorlen_character>();
    // The result is not used: text the reader refuses still gets a page to edit it in, titled with
    // the file name when the record's name is empty.
    computesheet(&context.game, bytes, character.get());
    const std::string title = character->name[0] != '\0' ? character->name : file;
    std::string html = pagestart(title, "sheet");
    html += "<article id=\"sheet\" data-file=\"" + htmltext(file) + "\" data-etag=\"" + htmltext(etagof(bytes)) +
            "\">\n<h1>" + htmltext(title) + "</h1>\n";
    html += "<section id=\"source\"><h2>File</h2><textarea id=\"sourcetext\" spellcheck=\"false\" rows=\"20\">" +
            htmltext(bytes) +
            "</textarea>\n<button type=\"button\" id=\"savesource\">Save the file</button></section>\n";
    sendpage(response, html + "</article>\n" + pageend());
}
