// Sound output devices and the processes with audio open, from the user's
// PulseAudio or PipeWire server through `pactl -f json` (`info` for the
// default sink, `list` for sinks, clients, sink inputs and source outputs).
// pactl runs only when a server is there to answer ($PULSE_SERVER is set, or
// $XDG_RUNTIME_DIR/pulse/native exists), with PULSE_CLIENTCONFIG naming a
// file of the reader's own that says "autospawn = no" (pactl would otherwise
// start a sound server), and with a 2 s limit. Read on every third monitor
// tick; everything that fails gives empty lists.
// Thread-safety: one caller at a time.
#pragma once

#include "HavlornCore/system/CommandRunning.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct AudioDevice {
    std::uint32_t id = 0;        // the sink's index
    std::string name = "Output"; // its description
    bool isDefault = false;
    std::optional<float> volume; // the loudest channel as the desktop rounds it, 1.0 = 100 %
    bool muted = false;
    bool operator==(const AudioDevice&) const = default;
};

struct AudioClient {
    std::int32_t pid = 0;                // always > 0
    std::optional<std::string> bundleID; // the client's application.id (a desktop ID) when it gives one
    bool playing = false;                // an uncorked sink input
    bool recording = false;              // an uncorked source output
    bool operator==(const AudioClient&) const = default;
};

class AudioReader {
  public:
    static constexpr double toolTimeout = 2.0;

    struct Environment {
        std::optional<std::string> pulseServer;      // $PULSE_SERVER
        std::optional<std::string> runtimeDirectory; // $XDG_RUNTIME_DIR
        static Environment current();
    };

    struct Snapshot {
        std::vector<AudioDevice> outputs; // in the server's sink order
        std::vector<AudioClient> clients; // in the server's client order
        bool operator==(const Snapshot&) const = default;
    };

    // `runner` null gives empty snapshots.
    explicit AudioReader(CommandRunning* runner, Environment environment = Environment::current(),
                         std::filesystem::path pactl = "/usr/bin/pactl");
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The server address pactl will be given, or none when no server is there.
    std::optional<std::string> serverAddress() const;
    Snapshot read();

    // The two JSON texts of `pactl -f json info` and `pactl -f json list`;
    // undecodable text gives empty lists. pactl's own connection is left out.
    static Snapshot parse(std::string_view info, std::string_view list);

  private:
    std::optional<std::string> run(const char* what);

    CommandRunning* runner_;
    Environment environment_;
    std::filesystem::path pactl_;
    std::filesystem::path clientConfig_;
};

} // namespace havlorn
