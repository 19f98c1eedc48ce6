// Links, text areas and page templates of the server's pages. Every text
// of a page goes out through the one escaping helper of the renderers,
// htmlescape (core/base/text.h): a template's {{name}} escapes its value; a
// name in a link's path goes through urlsegment as well.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/text.h"

// text made safe for a path segment of a link (percent-encoded).
std::string urlsegment(std::string_view text);
// A QR code of text as an SVG image (dark modules on a light ground, with
// its quiet zone), labelled label for a screen reader; "" when text does
// not fit a QR code.
std::string qrsvg(std::string_view text, std::string_view label);

// A file's whole text for a text area: htmlescape of each line, the line
// ends and tabs kept. Sets *faithful to whether the text area gives the very
// bytes back (no carriage return, no invalid UTF-8, no other control byte).
std::string textareahtml(std::string_view bytes, bool *faithful);

// A value for the placeholders of a template named name: {{name}} takes it
// as text, escaped; {{{name}}} as markup the caller built of escaped parts.
struct templateslot {
    std::string_view name;
    std::string value;
};

// The template with each placeholder replaced by its slot's value (the
// first slot of that name); a placeholder without a slot becomes "", and
// braces that open no placeholder stay as they are.
std::string filltemplate(std::string_view source, std::initializer_list<templateslot> slots);
