// Links and text areas of the server's pages. Every text of a page goes out through the
// one escaping helper of the renderers, htmlescape (core/base/text.h); a
// name in a link's path goes through urlsegment as well.
#pragma once

#include <string>
#include <string_view>

#include "core/base/text.h"

// text made safe for a path segment of a link (percent-encoded).
std::string urlsegment(std::string_view text);

// A file's whole text for a text area: htmlescape of each line, the line
// ends and tabs kept. Sets *faithful to whether the text area gives the very
// bytes back (no carriage return, no invalid UTF-8, no other control byte).
std::string textareahtml(std::string_view bytes, bool *faithful);
