// The sheet page: the sheet of quorlen sheet --format html with its scores,
// added bonuses and ranks editable, a bar to save or print it, and the
// file's whole text to edit. The page's script sends what is typed to the
// preview route and shows the totals the server computes.
#include <memory>
#include <string>

#include "core/sheet.h"
#include "server/html.h"
#include "server/pages.h"

namespace {

// The file's whole text to edit; read only when a text area cannot give
// its bytes back (carriage returns, invalid UTF-8), so a save never mangles it.
std::string sourcesection(const std::string &bytes) {
    bool faithful = false;
    const std::string text = textareahtml(bytes, &faithful);
    // The newline after the tag is the parser's: it keeps a first blank line.
    std::string html =
        "<details id=\"source\"><summary>The file's text</summary><textarea id=\"sourcetext\" "
        "spellcheck=\"false\" rows=\"24\" aria-label=\"the file's text\"" +
        std::string(faithful ? "" : " readonly") + ">\n" + text + "</textarea>\n";
    if (!faithful)
        return html +
               "<p class=\"note\">This file holds carriage returns or bytes that are not UTF-8: edit its "
               "text in a text editor.</p></details>\n";
    return html + "<button type=\"button\" id=\"savesource\">Save the text</button></details>\n";
}

}  // namespace

void sheetpage(servecontext &context, const routeargs &args, httpresponse &response) {
    const std::string &file = args.params[0];
    std::string bytes;
    if (!validcharname(file) || readcharacter(&context.store, file, &bytes) != readstatus::ok) {
        response.status = 404;
        return sendpage(response, pagestart("No such sheet", "missing") + "<main>\n<h1>No such sheet</h1><p>" +
                                      htmlescape(file) + " is not a character file of this folder.</p>\n</main>\n" +
                                      pageend());
    }
    auto sheet = std::make_unique<charactersheet>();
    loadsheet(context.game, bytes, file, sheet.get());
    const std::string title = sheet->character.name[0] != '\0' ? sheet->character.name : file;
    htmloptions options;
    options.editable = true;
    std::string html = pagestart(title, "sheet");
    html += "<div id=\"sheet\" data-file=\"" + htmlescape(file) + "\" data-etag=\"" + htmlescape(etagof(bytes)) +
            "\">\n<div class=\"sheetbar\"><button type=\"button\" id=\"save\" class=\"primary\">Save</button>"
            "<button type=\"button\" id=\"print\">Print</button><span id=\"message\" role=\"status\"></span></div>\n"
            "<section id=\"conflict\" hidden aria-labelledby=\"conflicttitle\"><h2 id=\"conflicttitle\">Changed "
            "elsewhere</h2><div id=\"conflictlines\"></div><button type=\"button\" id=\"takenew\">Load the new "
            "version, keeping my typed values</button> <button type=\"button\" id=\"keepediting\">Keep editing</button>"
            "</section>\n";
    html += sheettohtmlbody(*sheet, options);
    html += sourcesection(bytes) + attackpanel(context, sheet.get()) + "</div>\n";
    sendpage(response, html + pageend());
}
