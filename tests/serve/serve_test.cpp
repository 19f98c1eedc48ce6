// The server's pieces that need no socket: file names, tags, routes, tokens,
// escaping, listen addresses, and value changes made in a file's text.
#include "server/serve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/sheet/patch.h"
#include "server/html.h"
#include "server/pages.h"
#include "server/server.h"

// Accepted names end in .char and use letters, digits, hyphens, underscores and single inner dots.
// Anything that could name another folder, hide the file or need decoding is refused, and so are
// names that are too long.
TEST(CharacterName, OnlyPlainCharNamesPass) {
    for (const char *good : {"brenna.char", "a.char", "Old_Hero-2.v1.char"}) EXPECT_TRUE(validcharname(good)) << good;
    // The explicit length 8 keeps the zero byte and what follows it; built from the literal alone,
    // the string would end after "a".
    const std::string nul("a\0b.char", 8);
    for (const std::string &bad :
         {std::string(".char"), std::string("brenna"), std::string("brenna.txt"), std::string(".brenna.char"),
          std::string("../brenna.char"), std::string("a/b.char"), std::string("a\\b.char"), std::string("a..b.char"),
          std::string("a%2fb.char"), std::string("a b.char"), std::string("a\nb.char"), std::string("a\x7f.char"),
          std::string("\xc3\xa9.char"), nul, std::string(300, 'a') + ".char", std::string("brenna.char/")})
        EXPECT_FALSE(validcharname(bad)) << bad;
}

// Equal text must give equal tags, since a client compares the tag it kept with the current one to
// learn whether the content changed.
TEST(EntityTag, ChangesWithEveryByte) {
    EXPECT_EQ(etagof("Name=x\n"), etagof("Name=x\n"));
    EXPECT_NE(etagof("Name=x\n"), etagof("Name=y\n"));
    // A single zero byte differs from no bytes at all, so the tag has to be taken over the
    // string's full length and not up to a terminator.
    EXPECT_NE(etagof(""), etagof(std::string(1, '\0')));
    EXPECT_EQ(etagof("").size(), 34u);
}

// In a pattern {} stands for exactly one segment that is not empty, and its text goes into params.
// So "/api/characters/{}" takes "brenna.char" but neither an empty name nor "a/b", and a trailing
// slash makes a different path.
TEST(Route, SegmentsMatchWhole) {
    struct routecase {
        const char *pattern, *path;
        bool matches;
        std::vector<std::string> params;
    };
    const routecase cases[] = {
        {"/api/characters", "/api/characters", true, {}},
        {"/api/characters", "/api/characters/", false, {}},
        {"/api/characters/{}", "/api/characters/brenna.char", true, {"brenna.char"}},
        {"/api/characters/{}", "/api/characters/", false, {}},
        {"/api/characters/{}", "/api/characters/a/b", false, {}},
        {"/api/characters/{}/source", "/api/characters/x.char/source", true, {"x.char"}},
        {"/api/characters/{}/source", "/api/characters/x.char/sourc", false, {}},
        {"/", "/", true, {}},
        {"/", "", false, {}},
    };
    for (const routecase &each : cases) {
        // A new list for each case keeps captures from one match out of the next comparison.
        std::vector<std::string> params;
        EXPECT_EQ(matchroute(each.pattern, each.path, &params), each.matches) << each.pattern << " " << each.path;
        // The captures are compared only after a match; what a failed match leaves in params is
        // not part of the contract tested here.
        if (each.matches) {
            EXPECT_EQ(params, each.params);
        }
    }
}

// The wrong tokens differ in one way each: empty, one character short, one too long, another
// letter case, and a different first character.
TEST(Token, SameOnlyWhenEqual) {
    EXPECT_TRUE(sametoken("s3cret", "s3cret"));
    for (const char *other : {"", "s3cre", "s3cret!", "S3cret", "x3cret"}) EXPECT_FALSE(sametoken(other, "s3cret"));
    // Two empty tokens count as different, so a token that was never set matches nothing, not even
    // an empty one from a request.
    EXPECT_FALSE(sametoken("", ""));
    EXPECT_EQ(newtoken().size(), 32u);
    // Each call must make a new token, so two in a row may not be equal.
    EXPECT_NE(newtoken(), newtoken());
}

TEST(Escape, TextAndAttributesAndBadUtf8) {
    // Both kinds of quotes are escaped along with the angle brackets and the ampersand, so the
    // same function serves for text and for quoted attribute values.
    EXPECT_EQ(htmlescape("<script>alert('x') & \"y\"</script>"),
              "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
    EXPECT_EQ(htmlescape("Peñaroja"), "Peñaroja");
    // The literals are split because a hex escape takes as many hex digits as follow: "\xffb"
    // would be read as one escape. The stray byte becomes the replacement character U+FFFD and the
    // b after it survives.
    EXPECT_EQ(htmlescape("a\xff"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A sequence cut off at the end of the text becomes one replacement character, while the three
    // bytes of the surrogate below become one each.
    EXPECT_EQ(htmlescape("\xc3"), "\xEF\xBF\xBD");
    EXPECT_EQ(htmlescape("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
    // The slash is encoded too, so that the result stays one path segment, and ñ is encoded as its
    // two UTF-8 bytes.
    EXPECT_EQ(urlsegment("a b/ñ.char"), "a%20b%2F%C3%B1.char");
}

TEST(Template, TextIsEscapedMarkupIsNot) {
    // Double braces insert a value escaped and triple braces insert it as it stands. A name
    // without a value leaves nothing behind, but a placeholder that is not properly closed remains
    // as plain text.
    const struct {
        const char *source, *expected;
    } cases[] = {
        {"<p title=\"{{name}}\">{{name}}</p>", "<p title=\"&lt;b&gt; &amp; &quot;\">&lt;b&gt; &amp; &quot;</p>"},
        {"<div>{{{body}}}</div>", "<div><b>bold</b></div>"},
        // A value is never read again for placeholders of its own.
        {"{{{body}}}{{loop}}", "<b>bold</b>{{name}}"},
        {"{{unknown}}|{{{unknown}}}", "|"},
        {"{{name", "{{name"},
        {"a {{{body}} b", "a {{{body}} b"},
        {"}} {{", "}} {{"},
        {"", ""},
    };
    // The value of loop looks like a placeholder itself. If the filler scanned its own output
    // again, "{{name}}" would be replaced and the third case would fail.
    for (const auto &each : cases)
        EXPECT_EQ(filltemplate(each.source, {{"name", "<b> & \""}, {"body", "<b>bold</b>"}, {"loop", "{{name}}"}}),
                  each.expected)
            << each.source;
}

TEST(Template, PartsOfAFile) {
    // The part comes back with its line end and with its placeholders still unfilled, ready to be
    // passed to filltemplate.
    const std::string_view script = templatepart("page.html", "script");
    EXPECT_EQ(script, "<script type=\"module\" src=\"{{src}}\"></script>\n");
    // "scrip" is the start of an existing part's name, so names have to be compared whole. A
    // missing part and a missing file both give an empty view, not an error.
    EXPECT_TRUE(templatepart("page.html", "scrip").empty());
    EXPECT_TRUE(templatepart("page.html", "nothing").empty());
    EXPECT_TRUE(templatepart("nothing.html", "script").empty());
    // The last part of a file runs to its end.
    EXPECT_TRUE(templatepart("encounter.html", "nocombatants").ends_with("</p>\n"));
}

TEST(Assets, HashedNamesAndImportsResolved) {
    for (const servedasset &asset : servedassets()) {
        EXPECT_TRUE(asset.path.starts_with("/static/")) << asset.path;
        // Compares addresses, not contents: the lookup must return the very element of the served
        // list, so both have to work on one lasting container.
        EXPECT_EQ(assetof(asset.source), &asset);
        if (!asset.source.ends_with(".js")) continue;
        // Imports are named in double quotes, as the build's hashing finds them.
        EXPECT_EQ(asset.bytes.find("'./"), std::string::npos) << asset.source;
        EXPECT_EQ(asset.bytes.find("`./"), std::string::npos) << asset.source;
        // A module loads itself last, after what it imports, and names no unhashed module.
        ASSERT_FALSE(asset.modules.empty());
        EXPECT_EQ(asset.modules.back(), asset.path);
        for (size_t at = asset.bytes.find("\"./"); at != std::string::npos; at = asset.bytes.find("\"./", at + 1)) {
            // at + 3 skips the quote, the dot and the slash, and the name runs up to the closing
            // quote. For "./util.js" found at 10, the name starts at 13, the closing quote is at
            // 20, and the length is 20 - 10 - 3 = 7.
            const std::string name = asset.bytes.substr(at + 3, asset.bytes.find('"', at + 3) - at - 3);
            // The imported name must be the served path of some asset. An import that kept its
            // source name would point at a path that isn't served.
            EXPECT_TRUE(std::any_of(servedassets().begin(), servedassets().end(),
                                    [&](const servedasset &other) { return other.path == "/static/" + name; }))
                << asset.source << " imports " << name;
        }
    }
    // Page templates are filled on the server and are not served as assets, so looking one up
    // gives null.
    EXPECT_EQ(assetof("page.html"), nullptr);
    EXPECT_NE(assetof("manifest.webmanifest"), nullptr);
}

TEST(Listen, AddressesAndLoopback) {
    listenaddress address;
    ASSERT_TRUE(parselisten("127.0.0.1:8080", &address));
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, 8080);
    // An empty host means loopback, not all interfaces, so the server is reached from other
    // machines only when asked to be. Port 0 is accepted as well; binding it lets the system
    // choose a free port.
    ASSERT_TRUE(parselisten(":0", &address));
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, 0);
    // The brackets mark where an IPv6 address ends and are not kept in host. Without them "::1:80"
    // is refused below, since its last colon could belong to the address.
    ASSERT_TRUE(parselisten("[::1]:80", &address));
    EXPECT_EQ(address.host, "::1");
    for (const char *bad : {"8080", "host:", "host:65536", "host:-1", "::1:80", "host:8o", "host: 80"})
        EXPECT_FALSE(parselisten(bad, &address)) << bad;
    for (const char *loopback : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(isloopback(loopback));
    for (const char *open : {"0.0.0.0", "192.168.1.10", "::", "10.0.0.1", "example"}) EXPECT_FALSE(isloopback(open));
}

// ---- Value changes ----------------------------------------------------------

struct patchcase {
    const char *name;
    const char *line;
    // The kind decides where a field stands on the line: ranks is the first number after the
    // equals sign for a skill, but for a category it follows the stats and costs.
    linekind kind;
    const char *field;
    int32_t value;
    const char *expected;  // null: refused
};

TEST(Patch, ChangesOnlyTheNumber) {
    // In "Strength=78 85 0 0 0 0" value is the first number, addbonus1 the fourth and addbonus2
    // the fifth. A line too short for the field is filled up with zeros as far as needed: "78 85"
    // with addbonus1 5 becomes "78 85 0 5". Spacing, tabs and multipliers such as x2 are kept, and
    // ranks written as na cannot be replaced by a number.
    const patchcase cases[] = {
        {"stat value", "Strength=78 85 0 0 0 0", linekind::stat, "value", 80, "Strength=80 85 0 0 0 0"},
        {"stat bonus", "Strength=78 85 0 -5 0 0", linekind::stat, "addbonus1", 10, "Strength=78 85 0 10 0 0"},
        {"stat bonus negative", "Strength=78  85\t0 0 0 0", linekind::stat, "addbonus2", -3,
         "Strength=78  85\t0 0 -3 0"},
        {"stat short line", "Strength=78 85", linekind::stat, "addbonus1", 5, "Strength=78 85 0 5"},
        {"stat total not editable", "Strength=78 85 0 0 0 0", linekind::stat, "totalbonus", 5, nullptr},
        {"stat junk", "Strength=78 85 zz", linekind::stat, "addbonus1", 5, nullptr},
        {"skill ranks", "Espada larga=9 0 0 10 0 0", linekind::skill, "ranks", 12, "Espada larga=12 0 0 10 0 0"},
        {"skill multiplier kept", "Nadar=4x2 0 0 0 0 0", linekind::skill, "ranks", 5, "Nadar=5x2 0 0 0 0 0"},
        {"skill bonus after multiplier", "Nadar=4x2 0 0 0 0 0", linekind::skill, "addbonus2", 7, "Nadar=4x2 0 0 0 7 0"},
        {"skill ranks only", "Trepar=5", linekind::skill, "addbonus1", 2, "Trepar=5 0 0 2"},
        {"skill ranks out of range", "Trepar=5", linekind::skill, "ranks", -1, nullptr},
        {"category ranks", "[Atletismo]=Fu/Re/Ag 1/3 2 0 0 0 0 0", linekind::category, "ranks", 4,
         "[Atletismo]=Fu/Re/Ag 1/3 4 0 0 0 0 0"},
        {"category kind and three costs", "[Armadura]l=Ag/Fu/-- 2/2/2 3 0 0 0 0 0", linekind::category, "addbonus1", 5,
         "[Armadura]l=Ag/Fu/-- 2/2/2 3 0 0 5 0 0"},
        {"category na ranks", "[Armadura]l=Ag/Fu/-- 2/2/2 na 0 0 0 0 0", linekind::category, "ranks", 3, nullptr},
        {"category na bonus", "[Armadura]l=Ag/Fu/-- 2/2/2 na 0 0 0 0 0", linekind::category, "addbonus2", 3,
         "[Armadura]l=Ag/Fu/-- 2/2/2 na 0 0 0 3 0"},
        {"category multiplier", "[Armas]=Fu/Ag/Fu 2/5 2x3 0 0 0 0 0", linekind::category, "ranks", 9,
         "[Armas]=Fu/Ag/Fu 2/5 9x3 0 0 0 0 0"},
        {"no such field", "Trepar=5 0 0 0 0 0", linekind::skill, "name", 1, nullptr},
    };
    for (const patchcase &each : cases) {
        // The comment and the empty line put the tested line third, hence the 3 in the call below.
        // The carriage return and the lines around it must come through unchanged.
        const std::string text = std::string("% a comment\n\n") + each.line + "\r\n% after\n";
        std::string edited, error;
        const bool done = applychanges(text, {{3, each.field, each.value}}, {{3, each.kind}}, &edited, &error);
        ASSERT_EQ(done, each.expected != nullptr) << each.name << ": " << error;
        if (done) {
            EXPECT_EQ(edited, std::string("% a comment\n\n") + each.expected + "\r\n% after\n") << each.name;
        } else {
            // A refusal has to name the line, so that the user can find the spot in the file.
            EXPECT_NE(error.find("line 3"), std::string::npos) << each.name << ": " << error;
        }
    }
}

TEST(Patch, LinesMustBeKnownAndExist) {
    std::string edited, error;
    EXPECT_FALSE(applychanges("Nivel=3\n", {{1, "ranks", 2}}, {}, &edited, &error));
    EXPECT_FALSE(applychanges("Nivel=3\n", {{5, "ranks", 2}}, {{5, linekind::skill}}, &edited, &error));
    EXPECT_NE(error.find("no such line"), std::string::npos);
    ASSERT_TRUE(applychanges("[C]=Fu/Fu/Fu 1 2 0 0 0 0 0\nA=1\nB=2\n", {{2, "ranks", 7}, {3, "ranks", 8}},
                             {{1, linekind::category}, {2, linekind::skill}, {3, linekind::skill}}, &edited, &error));
    EXPECT_EQ(edited, "[C]=Fu/Fu/Fu 1 2 0 0 0 0 0\nA=7\nB=8\n");
}

TEST(Request, PathsHostsOriginsAndEncodings) {
    EXPECT_EQ(decodepath("/api/characters/a%2eb.char"), "/api/characters/a.b.char");
    // An escape that is malformed or cut short stays as written, rather than being dropped or
    // failing the whole path.
    EXPECT_EQ(decodepath("/%zz/%4"), "/%zz/%4");
    EXPECT_EQ(decodepath("/%00%2F"), std::string("/\0/", 3));
    // The host name comes back in lower case without port or brackets. A malformed value gives an
    // empty name, but a colon with no port after it, as in "host:", is let through.
    const std::map<std::string, std::string> hosts = {{"Example.LAN:8080", "example.lan"},
                                                      {"127.0.0.1", "127.0.0.1"},
                                                      {"[::1]:80", "::1"},
                                                      {"[::1", ""},
                                                      {"host:80x", ""},
                                                      {"a b", ""},
                                                      {"", ""},
                                                      {":80", ""},
                                                      {"host:", "host"},
                                                      {"[::1]x", ""}};
    for (const auto &[value, name] : hosts) EXPECT_EQ(hostname(value), name) << value;
    servecontext context;
    context.listenhost = "0.0.0.0";
    context.allowedhosts = {"table.lan"};
    // A request's host counts as the server's own when it is loopback, on the allowed list or
    // equal to the address given as third argument. The port plays no part here.
    for (const char *own : {"localhost:1", "127.9.9.9", "[::1]:8", "table.lan:8080", "192.168.1.5:8080"})
        EXPECT_TRUE(ownhost(context, own, "192.168.1.5")) << own;
    for (const char *other : {"evil.example", "table.lan.evil", "192.168.1.6", "0.0.0.1", "x y"})
        EXPECT_FALSE(ownhost(context, other, "192.168.1.5")) << other;
    // The origin must be http with the same host and port as the request. Letter case and a path
    // after the port don't matter, but another port or https does.
    EXPECT_TRUE(ownorigin("http://127.0.0.1:8080", "127.0.0.1:8080"));
    EXPECT_TRUE(ownorigin("HTTP://Table.lan:1/sheet/x", "table.lan:1"));
    for (const char *other :
         {"http://127.0.0.1:8081", "https://127.0.0.1:8080", "null", "http://127.0.0.1:8080.x", "", "127.0.0.1:8080"})
        EXPECT_FALSE(ownorigin(other, "127.0.0.1:8080")) << other;
    // gzip must appear as a whole name in the list, in either letter case, with a weight above
    // zero. A weight of 0, however many decimals it is written with, means that the client refuses
    // it.
    for (const char *yes : {"gzip", "deflate, gzip", "GZIP;q=0.5", "gzip ; q=1", "br,gzip"})
        EXPECT_TRUE(acceptsgzip(yes)) << yes;
    for (const char *no : {"", "br", "gzip;q=0", "gzip;q=0.000", "x-gzip", "gzipped"})
        EXPECT_FALSE(acceptsgzip(no)) << no;
}

// The QR code's modules as drawn: its grid read back from the path's unit
// squares must hold the three finder patterns in their corners, inside the
// quiet zone, and a label and text are escaped.
TEST(QrCode, DrawsTheFinderPatternsInsideTheQuietZone) {
    const std::string svg = qrsvg("http://192.168.1.20:8080/k/0123456789abcdef0123456789abcdef", "link of <b>.char");
    ASSERT_FALSE(svg.empty());
    EXPECT_NE(svg.find("aria-label=\"link of &lt;b&gt;.char\""), std::string::npos);
    const size_t box = svg.find("viewBox=\"0 0 ");
    ASSERT_NE(box, std::string::npos);
    // 13 is the length of the searched text, viewBox="0 0 with its trailing space, so stoi starts
    // at the width.
    const int side = std::stoi(svg.substr(box + 13));
    constexpr int QUIET = 4;
    const int width = side - 2 * QUIET;
    ASSERT_GE(width, 21);
    ASSERT_EQ((width - 17) % 4, 0);  // a QR code is 17 + 4 * version modules wide
    std::vector<std::vector<bool>> dark(side, std::vector<bool>(side, false));
    const size_t path = svg.find(" d=\"");
    ASSERT_NE(path, std::string::npos);
    // Each M in the path starts one module's square. stoi reports through used how many characters
    // x took, so y is read right after it; stoi skips the white space between them.
    for (size_t at = svg.find('M', path); at != std::string::npos && at < svg.size(); at = svg.find('M', at + 1)) {
        size_t used = 0;
        const int x = std::stoi(svg.substr(at + 1), &used);
        const int y = std::stoi(svg.substr(at + 1 + used));
        // Checks that the quiet zone stays empty and also keeps the index into dark within the
        // grid, so it must come before the assignment.
        ASSERT_TRUE(x >= QUIET && y >= QUIET && x < side - QUIET && y < side - QUIET) << x << "," << y;
        dark[y][x] = true;
    }
    // A finder pattern: a dark ring of 7, a light ring of 5, a dark square of 3.
    const auto finder = [&](int left, int top) {
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 7; x++) {
                // ring is the distance to the nearest edge of the 7 by 7 square: 0 is the dark
                // outer ring, 1 the light ring, 2 and 3 the dark centre. At x 1, y 3 it is min(1,
                // 3, 5, 3) = 1, so that module must be light.
                const int ring = std::min({x, y, 6 - x, 6 - y});
                EXPECT_EQ(dark[top + y][left + x], ring != 1) << left << "," << top << " at " << x << "," << y;
            }
    };
    // Top left, top right and bottom left. The fourth corner of a QR code has no finder pattern,
    // which is how a reader tells which way up it is.
    finder(QUIET, QUIET);
    finder(QUIET + width - 7, QUIET);
    finder(QUIET, QUIET + width - 7);
    // 8000 characters are more than the largest QR code can hold, and the result is then an empty
    // string, which a caller can test for.
    EXPECT_EQ(qrsvg(std::string(8000, 'a'), "too long"), "");
}
