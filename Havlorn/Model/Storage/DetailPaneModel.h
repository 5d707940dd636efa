// What the storage inspector shows for one item: the header, where it lies,
// what removing it means, why it is listed, what the cleanup would run, the
// facts, and for Claude Code's chats how to let the agent sweep them itself.
// Thread-safe: pure functions (dates in the user's locale).
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "HavlornCore/disk/DiskItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct DetailReason {
    enum class Kind { reason, unverified, blocked };
    Kind kind = Kind::reason;
    std::string text;
    bool operator==(const DetailReason&) const = default;

    // The kit symbol that leads the row (a tick, a question mark, a hand).
    static std::string symbol(Kind kind);
};

struct DetailPaneModel {
    std::string label;
    std::string symbol;
    ColorRole tint = ColorRole::secondary;
    std::string capsule;
    std::string categoryTitle;
    std::string figure; // unique bytes, "to get back"
    // The header as a screen reader reads it: name, safety, category and the
    // spoken figure with "to get back".
    std::string spokenHeader;
    std::string path;    // "~" form, or "Docker engine"
    bool onDisk = false; // a real path: reveal and protect apply
    std::string ifRemoved;
    // Empty when there is nothing to say ("Why it's here" is left out).
    std::vector<DetailReason> reasons;
    std::string commandHeading; // "Action" or "Command"
    std::string preview;
    bool isCommand = false; // a command line: monospaced, with a copy button
    std::optional<std::string> note;
    bool terminalOnly = false;
    std::vector<std::pair<std::string, std::string>> facts;
    // Claude Code's chats only: "Add this to ~/.claude/settings.json:".
    std::optional<std::string> chatHint;
    std::string configDir; // where "Read current setting" looks
    bool actionable = false;

    static DetailPaneModel of(const DiskItem& item, const std::string& home);
    static std::string sizeText(const DiskItem& item);
    // The reading after "Read current setting".
    static std::string reading(std::optional<std::int64_t> days);
    static std::string tickText(bool ticked) { return ticked ? "Untick" : "Tick for cleanup"; }

    static constexpr const char* figureCaption = "to get back";
    static constexpr const char* chatRule = "claude-projects";
    static constexpr const char* terminalNotice =
        "This tool asks you to confirm, so it runs in a terminal, never in the app.";
    static constexpr const char* unverifiedText = "Rule not verified on Linux yet";
    static constexpr const char* noSelectionTitle = "No selection";
    static constexpr const char* noSelectionText =
        "Pick a tile or a row to see what it is and what happens if you remove it.";
};

} // namespace havlorn
