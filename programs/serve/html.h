// The one escaping helper of the server's pages: every text that comes from
// a file or a request goes out through it, in element text and in quoted
// attribute values alike.
#pragma once

#include <string>
#include <string_view>

// text with &, <, >, " and ' replaced by entities, and bytes that are not
// UTF-8 replaced by U+FFFD, so a page is always valid UTF-8.
std::string htmltext(std::string_view text);
// text made safe for a path segment of a link (percent-encoded).
std::string urlsegment(std::string_view text);
