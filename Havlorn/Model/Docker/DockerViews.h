// What the Docker views show, worked out from the state's container groups
// and the monitor's live figures: the section's summary, body and cards, the
// main tab's summary (memory chart, legend, tiles, published ports), the
// container table's flat list of group and container rows, and the popover
// tab's hero and rows. A container the monitor has not read yet counts as 0
// everywhere and is still listed.
// Thread-safe: plain values and pure functions.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Vitals/TimeSeries.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"
#include "HavlornCore/docker/DockerContainer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

// The monitor's figures of one container.
struct DockerFigures {
    double cpu = 0;           // percent, 100 = one core
    std::uint64_t memory = 0; // bytes
    double netRate = 0;       // bytes per second
    double diskRate = 0;
    double down = 0;
    double up = 0;
    bool operator==(const DockerFigures&) const = default;
};

// A copy of the monitor's tables the views read, keyed by container id.
struct DockerReadings {
    std::map<std::string, DockerFigures> live;
    std::map<std::string, std::vector<double>> history; // bytes, oldest first
    // Zeros for a container without figures.
    const DockerFigures& of(const std::string& id) const;
    const std::vector<double>& historyOf(const std::string& id) const;
    bool operator==(const DockerReadings&) const = default;
};

namespace DockerText {
inline constexpr Rgba teal{8, 145, 178};
inline constexpr Rgba orange{232, 116, 61};
inline constexpr Rgba gray{142, 142, 147};
inline constexpr Rgba dockerGreen{31, 163, 91};

// Decimal byte count ("1.5 MB").
std::string bytes(std::uint64_t count);
// "%.1f%%".
std::string percent(double value);
// The chart's axis label: the value cut to a whole number, then " MB".
std::string megabyteLabel(double megabytes);
// "http://localhost:PORT".
std::string localhostURL(std::uint16_t port);
// The busy key of a project stopped from the section: "project-" and the group's id.
std::string projectKey(const DockerGroup& group);
// "Stop all N containers in P?", the plural kept for one.
std::string confirmTitle(const DockerGroup& group);
inline constexpr std::string_view confirmMessage =
    "Containers are stopped, never removed. Volumes and images stay.";
// The section header's summary: "" before the first check, "not running",
// else "P compose projects · C containers".
std::string sectionSummary(std::optional<bool> running, const std::vector<DockerGroup>& groups);
// A container's status while its stop runs: the engine waits out its grace
// (10 s by default) before it kills it, and the row would read "Up 16 minutes".
inline constexpr std::string_view stoppingStatus = "Stopping\u2026";
// The engine's texts (names, images, status, projects) are shown escaped as
// the tool prints them (text::terminalSafe), so a control character, a line
// break or a bidirectional control cannot draw as a box, start a line or
// turn the text around.
// The compose service, else the engine's name.
std::string displayName(const DockerContainer& container);
// The group's compose project, else `none`.
std::string shownProject(const DockerGroup& group, std::string_view none);
} // namespace DockerText

// The expanded section's content.
struct DockerSectionModel {
    struct Port {
        std::uint16_t port = 0;
        bool server = false; // a dev server of the scan listens on it
        bool operator==(const Port&) const = default;
    };
    struct Row {
        std::string id;
        std::string name;
        std::vector<Port> ports;
        std::string status;
        bool busy = false;
        bool operator==(const Row&) const = default;
    };
    struct Card {
        std::string key; // the group's id
        std::string title;
        std::optional<std::string> project; // a project card has a confirmed "Stop"
        bool stopBusy = false;
        std::vector<Row> rows;
        bool operator==(const Card&) const = default;
    };
    std::string summary;
    std::optional<std::string> sentence; // shown in place of the cards
    std::vector<Card> cards;

    // `stopping`: ids of the containers a stop is under way for; their rows
    // say so in place of the engine's status, and cannot be stopped again.
    static DockerSectionModel make(std::optional<bool> running, const std::vector<DockerGroup>& groups,
                                   const std::set<std::string>& busy,
                                   const std::set<std::uint16_t>& serverPorts,
                                   const std::set<std::string>& stopping = {});
    bool operator==(const DockerSectionModel&) const = default;
};

// The main tab's summary blocks.
struct DockerSummary {
    VitalsHero hero;
    std::vector<LegendPart> legend;
    VitalsTile cpu;
    VitalsTile largest;
    VitalsTile network;
    std::vector<std::uint16_t> ports; // distinct, ascending
    std::vector<std::uint16_t> chips; // the first six of them

    static constexpr std::size_t topCount = 3;
    static constexpr std::size_t chipCount = 6;

    static DockerSummary make(const std::vector<DockerGroup>& groups, const DockerReadings& readings,
                              bool inBits);
    // Most live memory first; equal figures keep their order.
    static std::vector<DockerContainer> byMemory(std::vector<DockerContainer> containers,
                                                 const DockerReadings& readings);
    // Summed position by position, the histories aligned at their newest end.
    static std::vector<double> totalMemoryHistory(const std::vector<const std::vector<double>*>& histories);
    bool operator==(const DockerSummary&) const = default;
};

// One row of the container table: a project group's header or a container.
struct DockerTableRow {
    enum class Kind { group, container };
    Kind kind = Kind::group;
    std::string key;                     // the group's id, or the container's id
    std::string groupKey;                // the group's id
    bool expanded = true;                // group rows
    std::string title;                   // project or "Other containers"; service or name
    std::string detail;                  // "N containers"; the image
    std::string ports;                   // group rows: "N ports"
    std::vector<std::uint16_t> portList; // container rows: published ports
    std::string status;                  // "N running"; the engine's status
    std::string cpu;
    std::string memory;
    std::string network;
    std::string disk;
    std::optional<double> cpuFraction; // container rows only
    std::optional<double> memoryFraction;
    std::string stopTitle; // "Stop all in P", "Stop NAME"
    std::string stopKey;
    std::vector<DockerContainer> stopped; // what the menu's item stops
    bool operator==(const DockerTableRow&) const = default;
};

namespace DockerTable {
enum Column { name, ports, status, cpu, memory, network, disk, count };
inline constexpr int widths[count] = {0, 120, 150, 120, 150, 90, 90}; // 0: the rest
std::string_view title(Column column);
bool trailing(Column column);

// The filter lower-cased and trimmed of spaces (of any width) and tabs.
std::string query(std::string_view filter);
// The group's containers whose name or project holds the query.
std::vector<DockerContainer> shown(const DockerGroup& group, const std::string& query);
// Header and container rows of every group with a shown container; a group
// whose id is in `collapsed` gives its header only. A container whose id is
// in `stopping` reads DockerText::stoppingStatus as its status.
std::vector<DockerTableRow> rows(const std::vector<DockerGroup>& groups, const DockerReadings& readings,
                                 const std::string& query, const std::set<std::string>& collapsed,
                                 bool inBits, const std::set<std::string>& stopping = {});
} // namespace DockerTable

// The popover's Docker tab while the engine runs.
struct DockerPopoverModel {
    struct Row {
        std::string key;
        std::string title;
        std::string subtitle;
        std::string value;
        double fraction = 0;
        bool operator==(const Row&) const = default;
    };
    std::string value;
    std::string unit;
    std::string caption;
    std::vector<Row> rows;
    std::int64_t more = 0;

    static constexpr std::size_t rowLimit = 8;
    static DockerPopoverModel make(const std::vector<DockerGroup>& groups, const DockerReadings& readings);
    bool operator==(const DockerPopoverModel&) const = default;
};

} // namespace havlorn
