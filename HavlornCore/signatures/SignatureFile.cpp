/*
 * Converts signature rules between JSON and SignatureSet. Going in, fromData parses the bytes and
 * fromJson reads the version and then hands each rule array to decodeList with the decoder for its
 * type; an error thrown for one element gains the array's name and index on its way up and ends
 * the whole decode. Going out, SignatureSet::toJson applies the toJson overload for each rule
 * type, writing the same keys that the decoders read. The two directions have to be changed
 * together.
 */
#include "HavlornCore/signatures/SignatureFile.h"

#include <string>

namespace havlorn {
namespace {

using Kind = SignatureSet::AgentRoot::Kind;
using Strings = std::vector<std::string>;

// Decodes every element of a required array, naming the element in errors.
template <typename T, typename Decode>
std::vector<T> decodeList(const json::ObjectReader& reader, std::string_view key, Decode decode) {
    // raw gives null for a missing key and for a null value alike, so both end in the same error.
    const Json* array = reader.raw(key);
    if (!array) json::detail::fail(key, "required key is missing or null");
    if (!array->is_array()) json::detail::fail(key, "expected an array");
    std::vector<T> out;
    out.reserve(array->size());
    // Counts by index because the error needs it: a failure in the third ghost is reported with
    // "ghosts[2]: " in front.
    for (std::size_t i = 0; i < array->size(); ++i) {
        try {
            out.push_back(decode((*array)[i]));
        } catch (const DecodeError& error) {
            // Only decode errors are given a position; other exceptions pass through unchanged.
            throw DecodeError(std::string(key) + "[" + std::to_string(i) + "]: " + error.what());
        }
    }
    return out;
}

// Fields are read in a fixed order and the first bad one throws, so an entry with several mistakes
// reports only the first.
SignatureSet::AgentRoot decodeRoot(const Json& value) {
    json::ObjectReader r(value);
    SignatureSet::AgentRoot root;
    root.id = r.required<std::string>("id");
    root.agent = r.required<std::string>("agent");
    auto kindText = r.required<std::string>("kind");
    auto kind = agentRootKindFromString(kindText);
    if (!kind) json::detail::fail("kind", "unknown kind \"" + kindText + "\"");
    root.kind = *kind;
    root.exeBasenames = r.required<Strings>("exeBasenames");
    root.exePathContains = r.required<Strings>("exePathContains");
    root.argvPatterns = r.required<Strings>("argvPatterns");
    root.verified = r.required<bool>("verified");
    return root;
}

SignatureSet::Ghost decodeGhost(const Json& value) {
    json::ObjectReader r(value);
    SignatureSet::Ghost ghost;
    ghost.id = r.required<std::string>("id");
    ghost.label = r.required<std::string>("label");
    ghost.patterns = r.required<Strings>("patterns");
    // Left unset when absent, which is not the same as an empty list: toJson writes the key for an
    // empty list and omits it for an unset one.
    ghost.exePatterns = r.optional<Strings>("exePatterns");
    ghost.requiresGhostAncestor = r.optional<bool>("requiresGhostAncestor");
    ghost.verified = r.required<bool>("verified");
    return ghost;
}

SignatureSet::DevServer decodeServer(const Json& value) {
    json::ObjectReader r(value);
    SignatureSet::DevServer server;
    server.id = r.required<std::string>("id");
    server.framework = r.required<std::string>("framework");
    server.patterns = r.required<Strings>("patterns");
    // Decoded straight into the 16-bit type, so the port range is enforced by the reader and needs
    // no test here.
    server.ports = r.required<std::vector<std::uint16_t>>("ports");
    return server;
}

SignatureSet::EnvHint decodeEnvHint(const Json& value) {
    json::ObjectReader r(value);
    SignatureSet::EnvHint hint;
    hint.agent = r.required<std::string>("agent");
    hint.variables = r.required<Strings>("variables");
    hint.prefixes = r.required<Strings>("prefixes");
    hint.requireAll = r.optional<Strings>("requireAll");
    // The object as a whole may be left out, but once it is there both of its keys are required.
    if (const Json* contains = r.raw("anyValueContains")) {
        json::ObjectReader c(*contains);
        hint.anyValueContains = SignatureSet::EnvHint::ValueContains{c.required<std::string>("namePrefix"),
                                                                     c.required<std::string>("text")};
    }
    hint.verified = r.required<bool>("verified");
    return hint;
}

SignatureSet::PathHint decodePathHint(const Json& value) {
    json::ObjectReader r(value);
    // Braced initialisers are evaluated left to right, so a missing agent is reported before
    // missing patterns. Their order must follow the fields of PathHint.
    return {r.required<std::string>("agent"), r.required<Strings>("patterns")};
}

Json strings(const Strings& list) {
    Json array = Json::array();
    for (const auto& s : list)
        array.push_back(s);
    return array;
}

} // namespace

// These texts are part of the file format, and agentRootKindFromString compares against them;
// changing one makes existing files fail to decode.
std::string_view toString(Kind kind) {
    switch (kind) {
    case Kind::agent:
        return "agent";
    case Kind::ide:
        return "ide";
    case Kind::terminal:
        return "terminal";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so that
    // compilers which warn about unhandled enumerators can point here when a kind is added.
    return "agent";
}

// Searches through toString so that the texts are written down once. A new kind must be added to
// this list as well, or its text is rejected on decoding.
std::optional<Kind> agentRootKindFromString(std::string_view text) {
    for (auto kind : {Kind::agent, Kind::ide, Kind::terminal})
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

SignatureSet SignatureSet::fromData(std::string_view bytes) {
    auto document = json::parse(bytes);
    if (!document) throw DecodeError("signatures: the file is not valid JSON");
    return fromJson(*document);
}

SignatureSet SignatureSet::fromJson(const Json& value) {
    if (!value.is_object()) throw DecodeError("signatures: the top level is not a JSON object");
    json::ObjectReader r(value);
    SignatureSet set;
    set.version = r.required<std::int64_t>("version");
    // All five arrays must be present, though they may be empty. They are decoded in this order,
    // which decides the error reported when several are faulty.
    set.agentRoots = decodeList<AgentRoot>(r, "agentRoots", decodeRoot);
    set.ghosts = decodeList<Ghost>(r, "ghosts", decodeGhost);
    set.devServers = decodeList<DevServer>(r, "devServers", decodeServer);
    set.envHints = decodeList<EnvHint>(r, "envHints", decodeEnvHint);
    set.pathHints = decodeList<PathHint>(r, "pathHints", decodePathHint);
    return set;
}

// Mirrors decodeRoot. A field added there but not here would be lost when a set is written and
// read again.
Json toJson(const SignatureSet::AgentRoot& root) {
    Json j = Json::object();
    j["id"] = root.id;
    j["agent"] = root.agent;
    j["kind"] = std::string(toString(root.kind));
    j["exeBasenames"] = strings(root.exeBasenames);
    j["exePathContains"] = strings(root.exePathContains);
    j["argvPatterns"] = strings(root.argvPatterns);
    j["verified"] = root.verified;
    return j;
}

Json toJson(const SignatureSet::Ghost& ghost) {
    Json j = Json::object();
    j["id"] = ghost.id;
    j["label"] = ghost.label;
    j["patterns"] = strings(ghost.patterns);
    // Tests whether the list is set, not whether it has entries, so an empty list survives the
    // round trip.
    if (ghost.exePatterns) j["exePatterns"] = strings(*ghost.exePatterns);
    if (ghost.requiresGhostAncestor) j["requiresGhostAncestor"] = *ghost.requiresGhostAncestor;
    j["verified"] = ghost.verified;
    return j;
}

Json toJson(const SignatureSet::DevServer& server) {
    Json j = Json::object();
    j["id"] = server.id;
    j["framework"] = server.framework;
    j["patterns"] = strings(server.patterns);
    Json ports = Json::array();
    for (auto port : server.ports)
        ports.push_back(port);
    j["ports"] = ports;
    return j;
}

Json toJson(const SignatureSet::EnvHint& hint) {
    Json j = Json::object();
    j["agent"] = hint.agent;
    j["variables"] = strings(hint.variables);
    j["prefixes"] = strings(hint.prefixes);
    if (hint.requireAll) j["requireAll"] = strings(*hint.requireAll);
    // Written as a nested object with the two keys that decodeEnvHint requires.
    if (hint.anyValueContains) {
        Json c = Json::object();
        c["namePrefix"] = hint.anyValueContains->namePrefix;
        c["text"] = hint.anyValueContains->text;
        j["anyValueContains"] = c;
    }
    j["verified"] = hint.verified;
    return j;
}

Json toJson(const SignatureSet::PathHint& hint) {
    Json j = Json::object();
    j["agent"] = hint.agent;
    j["patterns"] = strings(hint.patterns);
    return j;
}

Json SignatureSet::toJson() const {
    // The call is qualified because inside this member function the plain name toJson finds the
    // member, which takes no argument and hides the overloads for the rule types.
    auto list = [](const auto& items) {
        Json array = Json::array();
        for (const auto& item : items)
            array.push_back(havlorn::toJson(item));
        return array;
    };
    Json j = Json::object();
    j["version"] = version;
    j["agentRoots"] = list(agentRoots);
    j["ghosts"] = list(ghosts);
    j["devServers"] = list(devServers);
    j["envHints"] = list(envHints);
    j["pathHints"] = list(pathHints);
    return j;
}

} // namespace havlorn
