/*
 * Asks pactl for the sound server's state as JSON and turns it into output devices and the
 * processes that play or record. A read first settles whether there is a server to ask, then runs
 * the tool twice, and parse() joins the answers: the default sink's name comes from one,
 * everything else from the other. Streams are matched to clients by client index. The config file
 * passed to pactl is created on the first run, shared by later ones and deleted with the reader.
 */
#include "HavlornCore/vitals/AudioReader.h"

#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace havlorn {

namespace {

// Indexes and pids come as numbers or, in some pactl versions, as strings.
std::optional<std::int64_t> integer(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (!value->is_string()) return std::nullopt;
    const auto& s = value->get_ref<const std::string&>();
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// An absent key, JSON null and a non-object all come back as nullptr, which integer() accepts, so
// lookups can be chained without checks between them.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// The shared empty array lets callers loop without a null check. Otherwise the reference points
// into object, which must outlive its use.
const Json& array(const Json& object, const char* key) {
    static const Json empty = Json::array();
    const Json* v = member(object, key);
    return v && v->is_array() ? *v : empty;
}

// The server's volume in 1/65536 steps as the desktop and pactl show it, a
// whole percentage rounded to nearest (20 % is stored as 13107, 19.9998 %), as
// the least float whose hundredfold is not below it, so cutting gives it back.
float desktopVolume(std::int64_t raw) {
    constexpr std::int64_t norm = 65536;
    // The clamp keeps the product within 64 bits. Raw 45875 gives (4587500 + 32768) / 65536 = 70;
    // 0.7f lies slightly below 0.7, so the loop moves up one float and cutting gives 70, not 69.
    const std::int64_t percent = (std::clamp<std::int64_t>(raw, 0, INT32_MAX) * 100 + norm / 2) / norm;
    float volume = static_cast<float>(percent) / 100.0f;
    while (static_cast<double>(volume) * 100.0 < static_cast<double>(percent))
        volume = std::nextafter(volume, 2.0f * volume + 1.0f);
    return volume;
}

// Client indexes that hold an uncorked stream of the given list.
std::vector<std::int64_t> activeClients(const Json& streams) {
    std::vector<std::int64_t> out;
    for (const Json& s : streams) {
        // A stream without a corked flag counts as active.
        const Json* corked = member(s, "corked");
        if (corked && corked->is_boolean() && corked->get<bool>()) continue;
        if (auto client = integer(member(s, "client"))) out.push_back(*client);
    }
    return out;
}

// Only absolute paths are taken from the environment, so the place does not depend on the working
// directory.
std::string temporaryFolder() {
    if (const char* t = std::getenv("XDG_RUNTIME_DIR"); t && t[0] == '/') return t;
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') return t;
    return "/tmp";
}

} // namespace

AudioReader::Environment AudioReader::Environment::current() {
    Environment e;
    if (const char* s = std::getenv("PULSE_SERVER"); s && *s) e.pulseServer = s;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/') e.runtimeDirectory = r;
    return e;
}

AudioReader::AudioReader(CommandRunning* runner, Environment environment, std::filesystem::path pactl)
    : runner_(runner), environment_(std::move(environment)), pactl_(std::move(pactl)) {}

AudioReader::~AudioReader() {
    if (!clientConfig_.empty()) ::unlink(clientConfig_.c_str());
}

// A set PULSE_SERVER is taken as given; otherwise the address is offered only if a socket stands
// at the expected path. nullopt keeps run() from starting pactl at all.
std::optional<std::string> AudioReader::serverAddress() const {
    if (environment_.pulseServer) return environment_.pulseServer;
    if (!environment_.runtimeDirectory) return std::nullopt;
    const std::string socket = *environment_.runtimeDirectory + "/pulse/native";
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return "unix:" + socket;
}

std::optional<std::string> AudioReader::run(const char* what) {
    const auto server = serverAddress();
    if (!server) return std::nullopt;
    // The autospawn line keeps pactl from starting a sound server just because it was asked. If
    // the file can't be made, clientConfig_ stays empty and the next call tries again.
    if (clientConfig_.empty()) {
        std::string pattern = temporaryFolder() + "/havlorn-pulse-XXXXXX";
        // mkstemp replaces the X's in pattern itself, so pattern holds the real path afterwards.
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return std::nullopt;
        const std::string text = "autospawn = no\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            ::unlink(pattern.c_str());
            return std::nullopt;
        }
        clientConfig_ = pattern;
    }
    CommandOptions options;
    options.timeout = toolTimeout;
    options.mergeStandardError = false;
    // env sets the two variables for this one child and leaves the program's own environment
    // untouched.
    auto result = runner_->run({"/usr/bin/env", "PULSE_CLIENTCONFIG=" + clientConfig_.string(),
                                "PULSE_SERVER=" + *server, pactl_.string(), "-f", "json", what},
                               options);
    if (result.status != 0) return std::nullopt;
    return std::move(result.output);
}

// If either run fails the snapshot is empty, so one answer is not shown without the other.
AudioReader::Snapshot AudioReader::read() {
    if (!runner_ || ::access(pactl_.c_str(), X_OK) != 0) return {};
    const auto info = run("info");
    if (!info) return {};
    const auto list = run("list");
    if (!list) return {};
    return parse(*info, *list);
}

// An unreadable info text costs only the default mark, while an unreadable list gives an empty
// snapshot.
AudioReader::Snapshot AudioReader::parse(std::string_view infoText, std::string_view listText) {
    Snapshot out;
    const auto info = json::parse(text::sanitizeUtf8(infoText));
    const auto list = json::parse(text::sanitizeUtf8(listText));
    if (!list || !list->is_object()) return out;
    const auto defaultSink = info ? stringMember(*info, "default_sink_name") : std::nullopt;

    for (const Json& sink : array(*list, "sinks")) {
        const auto index = integer(member(sink, "index"));
        if (!index || *index < 0 || *index > UINT32_MAX) continue;
        AudioDevice d;
        d.id = static_cast<std::uint32_t>(*index);
        if (auto description = stringMember(sink, "description"); description && !description->empty())
            d.name = *description;
        // Without the first test a sink with no name would match an unknown default, since two
        // empty optionals compare equal.
        d.isDefault = defaultSink && stringMember(sink, "name") == defaultSink;
        if (const Json* volume = member(sink, "volume"); volume && volume->is_object()) {
            // The loudest channel speaks for the sink: left 30000 and right 45875 show as 70 %.
            // With no readable channel the volume keeps its default.
            std::optional<std::int64_t> loudest;
            for (const auto& [channel, value] : volume->items())
                if (auto v = integer(member(value, "value"))) loudest = std::max(loudest.value_or(0), *v);
            if (loudest) d.volume = desktopVolume(*loudest);
        }
        const Json* mute = member(sink, "mute");
        d.muted = mute && mute->is_boolean() && mute->get<bool>();
        out.outputs.push_back(std::move(d));
    }

    const auto playing = activeClients(array(*list, "sink_inputs"));
    const auto recording = activeClients(array(*list, "source_outputs"));
    for (const Json& client : array(*list, "clients")) {
        const Json* properties = member(client, "properties");
        if (!properties) continue;
        // pactl's own connection comes and goes with every read.
        if (stringMember(*properties, "application.process.binary") == std::optional<std::string>("pactl"))
            continue;
        const auto pid = integer(member(*properties, "application.process.id"));
        // Clients are reported by process, so one without a positive pid that fits 32 bits is left
        // out.
        if (!pid || *pid <= 0 || *pid > INT32_MAX) continue;
        AudioClient c;
        c.pid = static_cast<std::int32_t>(*pid);
        c.bundleID = stringMember(*properties, "application.id");
        if (c.bundleID && c.bundleID->empty()) c.bundleID.reset();
        // A client without an index can't be matched to streams, so playing and recording keep
        // their defaults.
        if (auto index = integer(member(client, "index"))) {
            c.playing = std::find(playing.begin(), playing.end(), *index) != playing.end();
            c.recording = std::find(recording.begin(), recording.end(), *index) != recording.end();
        }
        out.clients.push_back(std::move(c));
    }
    return out;
}

} // namespace havlorn
