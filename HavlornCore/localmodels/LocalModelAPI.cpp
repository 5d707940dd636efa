/*
 * Builds the loopback URLs and the unload request, and turns server replies into LoadedModel
 * lists. Both list parsers take the same path: parse the body as an object, fetch its array
 * through objectList, then read each element's fields with the typed helpers. A wrong overall
 * shape fails the whole reply with nullopt, while an element without its required fields is merely
 * skipped.
 */
#include "HavlornCore/localmodels/LocalModelAPI.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace havlorn::LocalModelAPI {

namespace {

// The array of objects at `key`, or nullptr when the reply has the wrong shape.
const Json* objectList(const Json& top, const char* key) {
    auto it = top.find(key);
    if (it == top.end() || !it->is_array()) return nullptr;
    // One element that is not an object rejects the whole list, so the parsers can look up keys in
    // each element unchecked.
    if (!std::all_of(it->begin(), it->end(), [](const Json& e) { return e.is_object(); })) return nullptr;
    // The pointer leads into `top`, so the caller must keep the parsed document alive while using
    // it.
    return &*it;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A JSON number that is a whole, non-negative unsigned 64-bit value.
std::optional<std::uint64_t> unsignedAt(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    // Must follow the unsigned test, because is_number_integer is true for unsigned values too.
    if (it->is_number_integer()) return std::nullopt; // negative
    if (it->is_number_float()) {
        double d = it->get<double>();
        // The bound is 2^64, which a double holds exactly; converting a value at or above it would
        // be undefined. 4e9 is accepted as 4000000000, while 1.5 fails the trunc test.
        if (std::isfinite(d) && d >= 0 && std::trunc(d) == d && d < 18446744073709551616.0)
            return static_cast<std::uint64_t>(d);
    }
    return std::nullopt;
}

} // namespace

std::string url(std::uint16_t port, std::string_view path) {
    std::string out = "http://127.0.0.1:" + text::formatUInt(port);
    out.append(path);
    return out;
}

std::string url(LocalModelProvider provider, std::string_view path) { return url(defaultPort(provider), path); }

std::optional<Timestamp> parseOllamaExpiry(std::string_view text) {
    // Cut every fraction longer than three digits to three.
    std::string cut;
    for (std::size_t i = 0; i < text.size();) {
        cut.push_back(text[i]);
        if (text[i] == '.') {
            std::size_t digits = 0;
            // For ".123456789Z", digits is 9: ".123" is kept and i moves 10 places, to the "Z".
            // Fractions of up to three digits are copied unchanged by the normal path.
            while (i + 1 + digits < text.size() && text[i + 1 + digits] >= '0' && text[i + 1 + digits] <= '9')
                ++digits;
            if (digits > 3) {
                cut.append(text.substr(i + 1, 3));
                i += 1 + digits;
                continue;
            }
        }
        ++i;
    }
    return Timestamp::parseRfc3339(cut);
}

std::optional<std::vector<LoadedModel>> parseOllama(std::string_view body) {
    auto top = json::parseObject(body);
    if (!top) return std::nullopt;
    const Json* models = objectList(*top, "models");
    if (!models) return std::nullopt;
    std::vector<LoadedModel> out;
    for (const auto& element : *models) {
        auto name = stringAt(element, "name");
        if (!name) name = stringAt(element, "model");
        if (!name || name->empty()) continue;
        LoadedModel model;
        model.provider = LocalModelProvider::ollama;
        model.name = *name;
        auto vram = unsignedAt(element, "size_vram");
        // A missing or zero size_vram falls back to the total size: size_vram 0 with size 5000
        // reports 5000.
        model.sizeBytes = vram && *vram != 0 ? vram : unsignedAt(element, "size");
        // An expiry that does not parse leaves expiresAt empty, but the model is still listed.
        if (auto expires = stringAt(element, "expires_at")) model.expiresAt = parseOllamaExpiry(*expires);
        out.push_back(std::move(model));
    }
    return out;
}

std::optional<std::vector<LoadedModel>> parseLMStudio(std::string_view body) {
    auto top = json::parseObject(body);
    if (!top) return std::nullopt;
    const Json* data = objectList(*top, "data");
    if (!data) return std::nullopt;
    std::vector<LoadedModel> out;
    for (const auto& element : *data) {
        auto id = stringAt(element, "id");
        auto state = stringAt(element, "state");
        // A missing state compares unequal to "loaded", so such an entry is skipped as well.
        if (!id || state != "loaded") continue;
        out.push_back(LoadedModel{LocalModelProvider::lmStudio, *id, std::nullopt, std::nullopt});
    }
    return out;
}

std::string ollamaUnloadBody(const std::string& name) {
    Json body = Json::object();
    body["model"] = name;
    body["keep_alive"] = 0;
    try {
        return json::write(body, JsonStyle::CompactSorted, false);
    } catch (const HavlornError&) {
        // A HavlornError from the writer becomes an empty string, so it does not reach the caller.
        return {};
    }
}

} // namespace havlorn::LocalModelAPI
