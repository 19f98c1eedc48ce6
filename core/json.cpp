// The one place a JSON document becomes text.
#include "core/json.h"

// Serialises JSON values with a closing newline; an indent of -1 keeps the document on one line,
// and a null C string becomes JSON null because it cannot be read as text.
nlohmann::ordered_json pooltextjson(const char *text) {
    return text != nullptr ? nlohmann::ordered_json(text) : nlohmann::ordered_json(nullptr);
}

std::string jsontext(const nlohmann::ordered_json &value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string jsontext(const nlohmann::json &value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string prettyjsontext(const nlohmann::ordered_json &value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
