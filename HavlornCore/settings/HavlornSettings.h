// HavlornSettings: the engine settings of the application, stored whole as
// settings.json in the application-support folder: sampling, grace period,
// ghost age, onboarding flags and one group of rules per engine. Each group's
// value and codec live with the group's owner; this value only puts them
// together. A missing or null key decodes to its default; a present key of the
// wrong type (also inside a group) fails the whole document. Only the
// application saves it (through SettingsFile); the tool only reads it.
// Thread-safe: plain value; owners hand out copies.
#pragma once

#include "HavlornCore/disk/DiskRules.h"
#include "HavlornCore/localmodels/LocalModelRules.h"
#include "HavlornCore/reaper/ReaperRules.h"
#include "HavlornCore/watchdogs/DiskWriteRules.h"
#include "HavlornCore/watchdogs/HogRules.h"
#include "HavlornCore/watchdogs/StormRules.h"
#include "HavlornLogic/agent-events/AgentNotifyRules.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/keep-awake/KeepAwakeRules.h"

#include <array>

namespace havlorn {

// The MCP integration's switch, the "mcp" group.
struct MCPSettings {
    bool enabled = false;
    bool operator==(const MCPSettings&) const = default;
};

Json toJson(const MCPSettings& settings);
MCPSettings mcpSettingsFromJson(const Json& value);

struct HavlornSettings {
    double samplingInterval = 10; // seconds between refreshes, popover closed
    double gracePeriod = 3;       // seconds before SIGKILL
    bool folderAccessExplained = false;
    bool onboardingDone = false;
    double ghostMinimumAge = 60; // seconds
    ReaperRules reaper;
    HogRules hogs;
    DiskRules disk;
    MCPSettings mcp;
    DiskWriteRules diskWrites;
    StormRules storms;
    LocalModelRules localModels;
    KeepAwakeRules keepAwake;
    AgentNotifyRules agentNotify;

    // What the settings offer; any number in the file is used as it is.
    static constexpr std::array<double, 3> samplingIntervals = {5, 10, 30};

    static constexpr const char* fileName = "settings.json";

    // Throws DecodeError when the document is not an object or a present
    // key has the wrong type; unknown keys are ignored.
    static HavlornSettings fromJson(const Json& value);
    // Every field, groups as nested objects.
    Json toJson() const;

    bool operator==(const HavlornSettings&) const = default;
};

} // namespace havlorn
