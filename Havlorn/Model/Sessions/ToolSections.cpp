/*
 * Turns watchdog, port and local-model readings into plain value structs for display, one static
 * make per section. Each make works from its arguments alone and keeps nothing between calls, so a
 * changed reading shows only after make runs again. Process names are escaped before they are
 * joined into titles, while the identity travels beside them untouched, so a quit request points
 * at a process and not at its displayed name. Banners take their subject from the front of the
 * list they are given, so the caller's order decides what is announced first.
 */
#include "Havlorn/Model/Sessions/ToolSections.h"

#include "Havlorn/Model/ValueTexts.h"
#include "HavlornCore/control/AgentToolText.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// Shared by the banner's quit and the writer rows' quits, so both carry the same rule text.
constexpr const char* kDiskRule = "Disk writes";

// Names, commands, worktrees and branches of processes are shown escaped.
std::string quitTitle(const std::string& name) {
    return "Quit " + text::terminalSafe(name) + " and what it started?";
}

} // namespace

// Builds the detail anew instead of copying the banner's, which was worded for the time make ran.
TreeQuitRequest DiskWriteSectionModel::alertQuit(const DiskWriteAlert& alert, Timestamp now) {
    return {alert.identity, quitTitle(alert.name), AgentToolText::detailText(alert, now), kDiskRule};
}

DiskWriteSectionModel DiskWriteSectionModel::make(const std::vector<DiskWriteAlert>& alerts,
                                                  const std::vector<TopDiskWriter>& writers,
                                                  const DiskWriteRules& rules, bool dryRun, Timestamp now) {
    DiskWriteSectionModel m;
    // front() needs a non-empty list. With several alerts only the first gets a banner; the
    // writers below are listed without a cap.
    if (!alerts.empty()) {
        const auto& a = alerts.front();
        m.banner = SectionBanner{a.identity.description(),
                                 text::terminalSafe(a.name) + " is writing " +
                                     AgentToolText::byteText(a.bytesPerMinute) + " a minute",
                                 AgentToolText::detailText(a, now), "Quit\u2026"};
    }
    for (const auto& w : writers) {
        // Formatted once, so the row's value and the sentence in its quit request show the same
        // figure.
        const auto rate = AgentToolText::byteText(w.bytesPerMinute);
        m.writers.push_back(
            {w.id(),
             text::terminalSafe(w.name),
             text::terminalSafe(w.detail),
             rate,
             {w.identity, quitTitle(w.name), "It is writing " + rate + " a minute.", kDiskRule}});
    }
    m.alertCaption = "Sustained for " + AgentToolText::durationText(rules.sustained);
    m.alertValue = AgentToolText::byteText(static_cast<double>(rules.bytesPerMinute)) + "/min";
    m.alertOn = rules.enabled;
    // The stored choice is kept apart from whether it can be changed: with alerts off and
    // auto-quit set, the switch reads on but is disabled.
    m.autoQuitOn = rules.autoQuitLeftBehind;
    m.autoQuitEnabled = rules.enabled;
    m.dryRunNote = rules.autoQuitLeftBehind && dryRun;
    return m;
}

std::optional<std::string> PortWorktreeSectionModel::owningAgent(std::int32_t pid,
                                                                 const std::vector<AgentSession>& sessions) {
    // Within a session the root is tested before its children, and the first match ends the
    // search. A pid found nowhere gives no agent, and the row is still shown.
    for (const auto& s : sessions) {
        if (s.pid == pid) return s.agent;
        for (const auto& c : s.children)
            if (c.pid == pid) return s.agent;
    }
    return std::nullopt;
}

PortWorktreeSectionModel PortWorktreeSectionModel::make(const std::vector<WrongServerWarning>& warnings,
                                                        const std::vector<PortWorktreeRow>& rows,
                                                        const std::vector<AgentSession>& sessions) {
    PortWorktreeSectionModel m;
    // Warnings past maxBanners get no banner, but the rows below are checked against the full
    // list, so a row can be flagged without one.
    for (std::size_t i = 0; i < warnings.size() && i < maxBanners; ++i) {
        const auto& w = warnings[i];
        m.banners.push_back({w.id(), "Wrong server on port " + std::to_string(w.port),
                             text::terminalSafe(AgentToolText::wrongServerText(w)), "Show"});
    }
    m.card = !rows.empty();
    // Counts all rows, not just the shown ones: 11 rows read as 11 here, with 8 listed and 3 in
    // `more`.
    m.count = text::counted(std::int64_t(rows.size()), "port");
    for (std::size_t i = 0; i < rows.size() && i < maxRows; ++i) {
        const auto& r = rows[i];
        // Matched by port alone, so two rows on the same port are both flagged.
        const bool warned = std::any_of(warnings.begin(), warnings.end(),
                                        [&](const WrongServerWarning& w) { return w.port == r.port; });
        m.rows.push_back({r.id(), text::terminalSafe(r.name), r.port, text::terminalSafe(r.worktreeLabel),
                          r.branch ? std::optional(text::terminalSafe(*r.branch)) : std::nullopt,
                          owningAgent(r.pid, sessions), warned});
    }
    // The sizes are unsigned, so subtracting with fewer than maxRows rows would wrap to a huge
    // number; the test keeps that at 0.
    m.more = rows.size() > maxRows ? static_cast<std::int64_t>(rows.size() - maxRows) : 0;
    return m;
}

StormSectionModel StormSectionModel::make(const std::vector<StormAlert>& storms,
                                          const std::optional<ProcessTableFill>& table,
                                          std::uint64_t memoryTotal, std::string_view localeID) {
    StormSectionModel m;
    // A storm wins over a filling process table: this branch returns before the table is looked at
    // for a banner.
    if (!storms.empty()) {
        const auto& s = storms.front();
        m.kind = Kind::storm;
        const auto grouped = text::formatGrouped(s.children, localeID);
        const std::string name = text::terminalSafe(s.name);
        m.banner = {s.identity.description(), name + " is spawning hundreds of processes",
                    AgentToolText::stormDetailText(s, table, localeID), "Quit tree\u2026"};
        m.quit = {s.identity, "Quit " + name + " and its " + grouped + " children?",
                  "Havlorn stops the children first, then " + name + ". Protected processes stay.",
                  "Process storm"};
        // With a table, 400 children under a per-user limit of 1000 fill 0.4 of the tile. Without
        // one the limit is the child count itself, so the tile reads full. The floor of 1.0 below
        // prevents division by zero, and nothing caps the fraction at 1.
        const double limit = table ? static_cast<double>(table->maxPerUser) : static_cast<double>(s.children);
        const std::string perMinute = std::to_string(static_cast<std::int64_t>(std::round(s.perMinute)));
        // A rate of zero or below leaves the side text empty; 12.6 reads "+13/min".
        m.children = {"Children", grouped, "", s.perMinute > 0 ? "+" + perMinute + "/min" : "",
                      static_cast<double>(s.children) / std::max(limit, 1.0)};
        const auto split = splitValueAndUnit(ByteCountFormatter::memoryString(s.footprint));
        m.memory = {"Memory", split.value, split.unit, "in the tree",
                    static_cast<double>(s.footprint) / std::max(static_cast<double>(memoryTotal), 1.0)};
        return m;
    }
    // This banner has no action and `quit` stays at its default, so the quit request is only
    // meaningful when kind is storm.
    if (table && table->fraction() >= 0.8) {
        m.kind = Kind::table;
        m.banner = {
            "processTable",
            AgentToolText::processTableText(table->total, table->user, table->maxProc, table->maxPerUser),
            "New processes may fail to start soon. Check the Overview for the parent with the most children.",
            std::nullopt};
    }
    return m;
}

LocalModelsSectionModel LocalModelsSectionModel::make(const std::vector<TrackedModel>& models,
                                                      const LocalModelRules& rules,
                                                      const std::set<std::string>& unloading, Timestamp now,
                                                      const LocalModelPorts& ports) {
    LocalModelsSectionModel m;
    m.shown = !models.empty();
    // The settings fields are filled before the early return, so they hold real values even when
    // no model is loaded.
    m.settingValue = AgentToolText::durationText(rules.idleAfter);
    m.autoUnload = rules.autoUnload;
    if (!m.shown) return m;
    // Uses the same `now` as the rows below, so banner and rows judge idleness at one moment. The
    // ids are collected to recognise these models again in the full list.
    const auto idle = LocalModelTracker::idle(models, rules, now);
    std::set<std::string> idleIDs;
    std::size_t idleOllama = 0;
    std::uint64_t idleBytes = 0;
    for (const auto& t : idle) {
        idleIDs.insert(t.id());
        if (canUnload(t.model.provider)) ++idleOllama;
        // An unknown size adds 0, so the total covers known sizes only. If none is known, the
        // sentence about freed memory is left out.
        idleBytes += t.model.sizeBytes.value_or(0);
    }
    if (!idle.empty()) {
        SectionBanner banner;
        banner.key = "idleModels";
        banner.title = idle.size() == 1 ? std::string("1 model loaded but idle")
                                        : std::to_string(idle.size()) + " models loaded but idle";
        if (idleBytes > 0)
            banner.detail =
                "Unloading them frees " + ByteCountFormatter::fileString(idleBytes) + " of memory. ";
        banner.detail += "They load again on the next request.";
        // The button counts only idle models whose provider can be unloaded from here: three idle
        // models with one such give the title "3 models loaded but idle" and the button "Unload".
        // With none there is no button.
        if (idleOllama > 0) banner.action = idleOllama == 1 ? "Unload" : "Unload all";
        m.banner = banner;
    }
    m.count = std::to_string(models.size()) + " loaded";
    for (const auto& t : models) {
        Row row;
        row.key = t.id();
        row.model = t.model;
        row.port = std::to_string(ports.port(t.model.provider));
        const bool isIdle = idleIDs.contains(t.id());
        const double inactive = t.idle(now);
        // A model can read as idle before the rules call it so: at 59 seconds it is "in use", at
        // 90 it shows its idle time, yet it joins the banner only once the tracker lists it.
        row.status = label(t.model.provider) + " \u00B7 " +
                     (isIdle || inactive >= 60 ? "idle " + AgentToolText::durationText(inactive) : "in use");
        if (isIdle && t.model.provider == LocalModelProvider::lmStudio)
            row.status += " \u00B7 unload it in LM Studio";
        if (t.model.sizeBytes) row.size = ByteCountFormatter::fileString(*t.model.sizeBytes);
        row.unloadButton = canUnload(t.model.provider);
        // While an unload is under way the button stays visible but disabled, so the same model is
        // not requested twice from this row.
        row.unloadEnabled = row.unloadButton && !unloading.contains(t.id());
        m.rows.push_back(std::move(row));
    }
    return m;
}

} // namespace havlorn
