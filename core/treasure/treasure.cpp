// Treasures as the game master sees them: the draw, the hoard it adds up to,
// its text and its JSON. The record of the rules library gives every text a
// treasure's d100 rolls selected; the dice in those texts are rolled here, in
// a fixed order (per object its item, bonus and properties, then the money),
// from the dice generator seeded with the treasure's seed.
#include "core/treasure/treasure.h"

#include <optional>
#include <utility>

#include "core/base/numbers.h"
#include "core/base/text.h"

namespace {

// Draws treasures by their code letters, adds up their money and writes the outcome as text or
// JSON. All rolling happens in drawtreasure, with one treasuredice passed from treasure to
// treasure, so the outcome depends on the seed and on the order of the codes. The writers only
// read what was rolled, which is why text and JSON of one draw agree. Rolled objects and
// properties stand in the same order as in the record and are matched by index. Money goes through
// addtohoard into a hoard, one for each treasure and one for them all.
const char MISSING[] = "--";

// ---- The hoard ------------------------------------------------------------------

void addamount(std::vector<amount> *amounts, const std::string &metal, int64_t value) {
    // Each metal has one entry, placed where it first appeared: 10 oro, 3 plata and 5 oro give oro
    // 15, then plata 3. The search is linear, which is enough for a handful of metals.
    for (amount &each : *amounts) {
        if (each.metal != metal) continue;
        each.value = addamounts(each.value, value);
        return;
    }
    amounts->push_back({metal, value});
}

// Sorts one money roll into the hoard. Coins and valuables are summed apart and also together in
// total, so 10 oro in coins and a jewel worth 50 oro give coins 10, worth 50 and total 60. Without
// keeplist the sums and the number of valuables still grow, but single items and other texts are
// not stored.
void addmoney(hoard *into, const rolledtext &money, bool keeplist) {
    const moneyvalue value = valueof(money);
    if (value.kind == moneykind::coins) {
        addamount(&into->coins, value.metal, value.amount);
        addamount(&into->total, value.metal, value.amount);
    } else if (value.kind == moneykind::valuable) {
        into->nvaluables++;
        addamount(&into->worth, value.metal, value.amount);
        addamount(&into->total, value.metal, value.amount);
        if (keeplist) into->valuables.push_back({value.item, value.amount, value.metal, money.text});
    } else if (money.text != nullptr && keeplist) {
        // What is neither coins nor a valuable has no amount to add, so only its words are kept
        // and the total leaves it out. A null text adds nothing.
        into->others.push_back(rolledwords(money));
    }
}

// An empty list gives an empty string, so hoardtext tests the list before it writes a label for
// it.
std::string amountstext(const std::vector<amount> &amounts) {
    std::string out;
    for (const amount &each : amounts) out += (out.empty() ? "" : ", ") + std::to_string(each.value) + " " + each.metal;
    return out;
}

nlohmann::ordered_json amountsjson(const std::vector<amount> &amounts) {
    // Starting from an array makes an empty list come out as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const amount &each : amounts) out.push_back({{"metal", each.metal}, {"amount", each.value}});
    return out;
}

// ---- The bonus in play ------------------------------------------------------------

// The bonus a treasure text opens with, its dice rolled: "+10" of
// "+10_magico"; alone when the text must be that number and nothing more.
std::optional<int32_t> leadingbonus(const rolledtext &text, bool alone) {
    // Nothing was selected for this text, which differs from a bonus of 0; callers can tell the
    // two apart by the empty optional.
    if (text.text == nullptr) return std::nullopt;
    const std::string words = rolledwords(text);
    // For a single word this is npos, and the substr below then takes the whole text.
    const size_t end = words.find(' ');
    if (alone && end != std::string::npos) return std::nullopt;
    int32_t value;
    // A number outside the limits reads as no bonus, so each part that inplaybonus adds is within
    // them.
    if (!readsignednumber(std::string_view(words).substr(0, end), -MAXINPLAYBONUS, MAXINPLAYBONUS, &value))
        return std::nullopt;
    return value;
}

// Here p counts from 0 within the object; firstproperty shifts it into the list that all objects
// of the record share. It must be below the object's nproperties.
bool isbonusletter(const quorlen_treasure &record, const quorlen_treasureobject &object, uint32_t p) {
    return record.properties[object.firstproperty + p].letter == 'B';
}

// What an object adds to its wielder's rolls: its composition's bonus when
// that is a plain number ("+15 contra espectros" holds only in its case),
// plus the magic bonus of each B property. Null when no part reads, or
// when the sum passes MAXINPLAYBONUS.
std::optional<int32_t> inplaybonus(const quorlen_treasure &record, const quorlen_treasureobject &object,
                                   const rolledobject &rolled) {
    const std::optional<int32_t> plain = leadingbonus(rolled.bonus, true);
    // Tells a sum of 0 from no number at all: a bonus of "+0" gives 0, while "+15 contra
    // espectros" without a B property gives null.
    bool read = plain.has_value();
    int64_t total = plain.value_or(0);
    for (uint32_t p = 0; p < object.nproperties; p++) {
        if (!isbonusletter(record, object, p)) continue;
        // Words may follow the number here, unlike in the composition's bonus: "+5" and a B of "+5
        // magico" add up to 10.
        const std::optional<int32_t> magic = leadingbonus(rolled.properties[p], false);
        if (!magic) continue;
        read = true;
        total += *magic;
        // Tested after each addition, so a sum that passes the limit on the way gives null even if
        // a later negative bonus would bring it back. It also makes the narrowing at the end
        // lossless.
        if (total < -MAXINPLAYBONUS || total > MAXINPLAYBONUS) return std::nullopt;
    }
    if (!read) return std::nullopt;
    return static_cast<int32_t>(total);
}

// Zero gets a plus too, "+0"; a negative number already brings its minus.
std::string signedtext(int32_t value) {
    return (value < 0 ? "" : "+") + std::to_string(value);
}

// ---- Text -------------------------------------------------------------------------

// "Daga (Metal, Hierro), bonus +0, letters H"; with a magic bonus the sum
// of the parts comes first: "bonus +10 in play (+5, B +5 magico), letters
// HB (B: +5 magico)".
std::string objectline(const quorlen_treasure &record, const quorlen_treasureobject &object,
                       const rolledobject &rolled) {
    std::string bonus = rolledline(rolled.bonus), magic;
    // Collects the B parts for the bracket after the sum. They are shown again in the list of
    // letters, where every property has its place.
    for (uint32_t p = 0; p < object.nproperties; p++)
        if (isbonusletter(record, object, p)) magic += ", B " + rolledline(rolled.properties[p]);
    const std::optional<int32_t> inplay = inplaybonus(record, object, rolled);
    // Without a B property, or when the sum is null, the bonus stays as it was rolled, and a B
    // text is then found only among the letters.
    if (!magic.empty() && inplay) bonus = signedtext(*inplay) + " in play (" + bonus + magic + ")";
    std::string line = rolledline(rolled.item) + " (" + writtenwords(object.type) + ", " +
                       writtenwords(object.composition) + "), bonus " + bonus;
    // A null pointer is a missing text, while "-" is the table's own way to say there are none.
    // The null test must come first, because a string_view can't be made from a null pointer.
    if (object.letters == nullptr) return line + ", letters " + MISSING;
    if (std::string_view(object.letters) == "-") return line + ", no letters";
    line += std::string(", letters ") + object.letters;
    for (uint32_t p = 0; p < object.nproperties; p++) {
        // Opens the bracket before the first property and separates the later ones; the return
        // closes it only if there was a property to open it.
        line += p == 0 ? " (" : "; ";
        line += std::string(1, record.properties[object.firstproperty + p].letter) + ": " +
                rolledline(rolled.properties[p]);
    }
    return line + (object.nproperties > 0 ? ")" : "");
}

// The indent goes before the heading, and two more blanks before each line under it, so a hoard
// can be nested in a treasure's text.
std::string hoardtext(const hoard &summary, const char *indent) {
    const std::string more = std::string(indent) + "  ";
    std::string out = std::string(indent) + "Hoard:";
    // The total takes in both coins and valuables, so it needs no separate test of those two.
    if (summary.total.empty() && summary.others.empty()) return out + " no money\n";
    out += "\n";
    if (!summary.coins.empty()) out += more + "coins: " + amountstext(summary.coins) + "\n";
    // The items are named when the hoard was gathered with keeplist. Otherwise this list is empty
    // while nvaluables is not, and the branch below gives their number and their worth.
    if (!summary.valuables.empty()) {
        out += more + "valuables:";
        for (size_t i = 0; i < summary.valuables.size(); i++) {
            const valuable &each = summary.valuables[i];
            out += (i == 0 ? " " : ", ") + each.item + " (" + std::to_string(each.worth) + " " + each.metal + ")";
        }
        out += "\n";
    } else if (summary.nvaluables > 0) {
        out +=
            more + "valuables: " + std::to_string(summary.nvaluables) + " worth " + amountstext(summary.worth) + "\n";
    }
    if (!summary.others.empty()) {
        out += more + "also:";
        for (size_t i = 0; i < summary.others.size(); i++) out += (i == 0 ? " " : ", ") + summary.others[i];
        out += "\n";
    }
    // Without valuables the total equals the coins, and the line would only repeat them.
    if (summary.nvaluables > 0) out += more + "in all: " + amountstext(summary.total) + "\n";
    return out;
}

// ---- JSON -------------------------------------------------------------------------

nlohmann::ordered_json moneyjson(const rolledtext &money) {
    // Starts from the fields of the rolled text and adds what valueof read from it, so the
    // original words stay beside the numbers.
    nlohmann::ordered_json out = rolledtextjson(money);
    const moneyvalue value = valueof(money);
    if (value.kind == moneykind::coins) {
        out["kind"] = "coins";
        out["amount"] = value.amount;
        out["metal"] = value.metal;
    } else if (value.kind == moneykind::valuable) {
        out["kind"] = "valuable";
        out["item"] = value.item;
        out["amount"] = value.amount;
        out["metal"] = value.metal;
    } else {
        // This kind has no amount and no metal, so a reader of the JSON must look at the kind
        // first.
        out["kind"] = "other";
    }
    return out;
}

nlohmann::ordered_json objectjson(const quorlen_treasure &record, const quorlen_treasureobject &object,
                                  const rolledobject &rolled) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::array();
    for (uint32_t p = 0; p < object.nproperties; p++) {
        // The JSON library stores a single char as a number; as a string of one letter it comes
        // out as "B".
        const char letter[2] = {record.properties[object.firstproperty + p].letter, '\0'};
        nlohmann::ordered_json property = {{"letter", letter}};
        property.update(rolledtextjson(rolled.properties[p]));
        properties.push_back(property);
    }
    // Null in the JSON says that no bonus could be given; the key itself is always there.
    const std::optional<int32_t> inplay = inplaybonus(record, object, rolled);
    return {{"composition", pooltextjson(object.composition)},
            {"type", pooltextjson(object.type)},
            {"item", rolledtextjson(rolled.item)},
            {"bonus", rolledtextjson(rolled.bonus)},
            {"inplay", inplay ? nlohmann::ordered_json(*inplay) : nlohmann::ordered_json(nullptr)},
            {"letters", pooltextjson(object.letters)},
            {"properties", properties}};
}

}  // namespace

// The d100 rolls use state inside the library, the dice in the texts use the generator returned
// here. Both start from the seed, so the same seed repeats a whole draw; seeding only one of them
// would not.
treasuredice seedtreasure(uint32_t seed) {
    quorlen_seedd100(seed);
    treasuredice dice{seed, {}};
    quorlen_seeddice(&dice.dice, seed);
    return dice;
}

// The order of the rolltext calls is part of the result: they all take from the same generator, so
// moving or adding one changes what later texts roll for the same seed.
rolledtreasure drawtreasure(const quorlen_game &game, char code, treasuredice *dice) {
    rolledtreasure rolled{std::unique_ptr<quorlen_treasure, freetreasure>(quorlen_rolltreasure(&game, code)), {}, {}};
    const quorlen_treasure *record = rolled.record.get();
    // Without a record the objects and money stay empty and no dice are rolled.
    if (record == nullptr) return rolled;
    for (uint32_t i = 0; i < record->nobjects; i++) {
        const quorlen_treasureobject &object = record->objects[i];
        // Values in braces are evaluated from left to right, so the item is rolled before the
        // bonus. As arguments of an ordinary function call the two would have no fixed order.
        rolledobject each{rolltext(object.item, &dice->dice), rolltext(object.bonus, &dice->dice), {}};
        for (uint32_t p = 0; p < object.nproperties; p++)
            each.properties.push_back(rolltext(record->properties[object.firstproperty + p].text, &dice->dice));
        rolled.objects.push_back(std::move(each));
    }
    for (uint32_t i = 0; i < record->nmoney; i++) rolled.money.push_back(rolltext(record->money[i], &dice->dice));
    return rolled;
}

// Seeds once for the whole list. With one seed, "AB" gives the same first treasure as "A" alone,
// while the second depends on what the first used up.
std::vector<rolledtreasure> drawtreasures(const quorlen_game &game, std::string_view codes, uint32_t seed) {
    treasuredice dice = seedtreasure(seed);
    std::vector<rolledtreasure> treasures;
    for (const char code : codes) treasures.push_back(drawtreasure(game, code, &dice));
    return treasures;
}

// Adds to what the hoard already holds and never clears it, so one hoard can gather many
// treasures. Start with a fresh one for a new sum.
void addtohoard(hoard *into, const rolledtreasure &treasure, bool keeplist) {
    for (const rolledtext &money : treasure.money) addmoney(into, money, keeplist);
}

// The record must not be null. The objects are read by the same index from the record and from the
// rolled treasure, which drawtreasure fills one for one.
std::string treasuretext(const rolledtreasure &treasure) {
    const quorlen_treasure &record = *treasure.record;
    std::string out = std::string("Treasure ") + record.code + ": " + writtenwords(record.carrier) + " (objects " +
                      writtenwords(record.objectkind) + ", money " + writtenwords(record.moneykind) + ")\n";
    out += "  Objects: " + std::to_string(record.nobjects) + "\n";
    for (uint32_t i = 0; i < record.nobjects; i++)
        out += "    " + objectline(record, record.objects[i], treasure.objects[i]) + "\n";
    out += "  Money rolls: " + std::to_string(record.nmoney) + "\n";
    for (const rolledtext &money : treasure.money) out += "    " + rolledline(money) + "\n";
    hoard summary;
    addtohoard(&summary, treasure, true);
    return out + hoardtext(summary, "  ");
}

// The number of treasures is only printed, so it has to match the treasures added to the hoard.
std::string wholehoardtext(const hoard &whole, uint64_t treasures) {
    return "All " + std::to_string(treasures) + " treasures\n" + hoardtext(whole, "  ");
}

std::string legendtext() {
    return "Letters: H  a tale of its own, for the game master to tell (no roll)\n"
           "         E  a spell bonus (Bonif.Hechizos)\n"
           "         L  lighter than its kind (Ligero)\n"
           "         B  a magic bonus (Bonificador)\n"
           "         -  none\n";
}

// Like treasuretext this needs a record, and it gathers a hoard of its own with the items listed.
nlohmann::ordered_json treasurejson(const rolledtreasure &treasure) {
    const quorlen_treasure &record = *treasure.record;
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    for (uint32_t i = 0; i < record.nobjects; i++)
        objects.push_back(objectjson(record, record.objects[i], treasure.objects[i]));
    nlohmann::ordered_json money = nlohmann::ordered_json::array();
    for (const rolledtext &each : treasure.money) money.push_back(moneyjson(each));
    hoard summary;
    addtohoard(&summary, treasure, true);
    const char code[2] = {record.code, '\0'};
    return {{"code", code},
            {"carrier", pooltextjson(record.carrier)},
            {"objectkind", pooltextjson(record.objectkind)},
            {"moneykind", pooltextjson(record.moneykind)},
            {"objects", objects},
            {"money", money},
            {"hoard", hoardjson(summary)}};
}

// Writes every key even when its list is empty, where hoardtext leaves the line out, so a reader
// can count on the same fields in each hoard.
nlohmann::ordered_json hoardjson(const hoard &summary) {
    nlohmann::ordered_json valuables = nlohmann::ordered_json::array();
    for (const valuable &each : summary.valuables)
        valuables.push_back({{"item", each.item}, {"worth", each.worth}, {"metal", each.metal}, {"text", each.text}});
    return {{"coins", amountsjson(summary.coins)}, {"valuables", valuables},   {"nvaluables", summary.nvaluables},
            {"worth", amountsjson(summary.worth)}, {"others", summary.others}, {"total", amountsjson(summary.total)}};
}

nlohmann::ordered_json treasurejson(const std::vector<rolledtreasure> &treasures, uint32_t seed) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    hoard whole;
    for (const rolledtreasure &treasure : treasures) {
        list.push_back(treasurejson(treasure));
        // The items already stand under their own treasure, so the common hoard keeps only sums
        // and the number of valuables; its lists of valuables and others stay empty.
        addtohoard(&whole, treasure, false);
    }
    return {{"seed", seed}, {"treasures", list}, {"hoard", hoardjson(whole)}};
}

// Gives back the codes with each letter in the case found in the table, or an error for the first
// one not found in either case. Nothing is returned for the codes before it, and an empty input
// gives an empty string.
result<std::string> knowncodes(const quorlen_game &game, std::string_view codes, const std::string &field) {
    const int32_t column = quorlen_searchcol(game.tesoro, QUORLENCOL_CODIGO);
    // The search takes a string, so the letter gets a terminating zero. Without the code column no
    // letter is known.
    const auto intable = [&](char code) {
        const char text[2] = {code, '\0'};
        return column >= 0 && quorlen_searchrow(game.tesoro, static_cast<uint32_t>(column), text) >= 0;
    };
    std::string known;
    for (const char code : codes) {
        // Swaps the case of ASCII letters only. Other characters stay the same, and the test below
        // then avoids a second search for them.
        const char other = code >= 'a' && code <= 'z'   ? static_cast<char>(code - 'a' + 'A')
                           : code >= 'A' && code <= 'Z' ? static_cast<char>(code - 'A' + 'a')
                                                        : code;
        // The letter as typed goes first, and the other case is tried only when that fails: if
        // only "A" is found, "a" turns into "A".
        if (intable(code)) {
            known += code;
        } else if (other != code && intable(other)) {
            known += other;
        } else {
            std::vector<std::string> all;
            // Without the column there is no cell to read, and the list of codes in the message
            // stays empty. Null cells are skipped.
            for (uint32_t row = 0; column >= 0 && row < game.tesoro->nrows; row++)
                if (const char *each = quorlen_getelement(game.tesoro, static_cast<uint32_t>(column), row))
                    all.emplace_back(each);
            return makeerror(errorcode::nosuchname, field, "\"" + validutf8(std::string(1, code)) + "\"",
                             {"treasure code", " in tesoros/tesoro.table; the codes: " + joinednames(all)});
        }
    }
    return known;
}

// ---- Codes ------------------------------------------------------------------------

namespace {

// Holds the pointers got from the table without copying the texts, so don't keep entries longer
// than the game they were read from.
struct codeentry {
    const char *code, *objectkind, *moneykind, *carrier;
};

std::vector<codeentry> codesof(const quorlen_game &game) {
    const quorlen_table *tesoro = game.tesoro;
    // The columns stand in the order of the fields of codeentry, because the four texts are put
    // into an entry by position. Change both together.
    const int32_t columns[] = {
        quorlen_searchcol(tesoro, QUORLENCOL_CODIGO), quorlen_searchcol(tesoro, QUORLENCOL_OBJETOS),
        quorlen_searchcol(tesoro, QUORLENCOL_DINERO), quorlen_searchcol(tesoro, QUORLENCOL_PORTADOR)};
    std::vector<codeentry> codes;
    for (uint32_t r = 0; tesoro != nullptr && r < tesoro->nrows; r++) {
        const char *texts[4];
        for (int c = 0; c < 4; c++) texts[c] = quorlen_getelement(tesoro, static_cast<uint32_t>(columns[c]), r);
        codes.push_back({texts[0], texts[1], texts[2], texts[3]});
    }
    return codes;
}

}  // namespace

// Lists the codes in the table's order, one line for each row, and gives an empty string for a
// table without rows.
std::string codelisttext(const quorlen_game &game) {
    std::string out;
    for (const codeentry &entry : codesof(game))
        out += writtenwords(entry.code) + "  " + writtenwords(entry.carrier) + " (objects " +
               writtenwords(entry.objectkind) + ", money " + writtenwords(entry.moneykind) + ")\n";
    return out;
}

// The same entries as codelisttext, in the same order, as an array under one key.
nlohmann::ordered_json codelistjson(const quorlen_game &game) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const codeentry &entry : codesof(game))
        list.push_back({{"code", pooltextjson(entry.code)},
                        {"objectkind", pooltextjson(entry.objectkind)},
                        {"moneykind", pooltextjson(entry.moneykind)},
                        {"carrier", pooltextjson(entry.carrier)}});
    return {{"codes", list}};
}
