// Protection rules, launch at login, the settings family and the helpers.
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"

#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/integrations/CLIInstaller.h"
#include "HavlornCore/process/AgentHost.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace havlorn {

namespace {

// The reason of a failed write, as the system words it where it can.
std::string reasonOf(const std::exception& e) {
    // An errno of 0 means the error carries no system cause, so it falls through to what() at the
    // end. With errno 13, EACCES, the user reads "Permission denied" instead of the exception's
    // own text.
    if (const auto* h = dynamic_cast<const HavlornError*>(&e); h && h->errnoValue() != 0)
        return std::strerror(h->errnoValue());
    // what() of a filesystem_error usually adds the operation and the paths; the code's message is
    // the system's wording alone, which fits in the middle of a toast's sentence.
    if (const auto* s = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return s->code().message();
    return e.what();
}

// New values go to the end, so the order of earlier entries holds. The comparison is by exact
// text: "/srv/a" twice leaves one entry, while "/srv/a" and "/srv/a/" count as two.
template <typename List> void appendUnlessPresent(List& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Takes out each equal entry, not just the first, so a list that came with duplicates is rid of
// the value in one call. A value that isn't there leaves the list as it was.
template <typename List> void removeEvery(List& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

// ---- protection rules ------------------------------------------------------------

bool AppState::saveRules(const ProtectedRules& next) {
    // The file is written before the rules are applied. When the write throws, the function
    // returns ahead of applyRules(), and callers use the false to leave out their own refresh or
    // success toast.
    try {
        rulesLoader_.save(next);
    } catch (const std::exception& e) {
        // The note keeps the exception's full text, while the toast gets the shorter wording of
        // reasonOf().
        ownWrites_->note(ProtectedRulesLoader::fileName, e.what());
        showOwnWrites();
        showToast("Couldn't save your protection rules: " + reasonOf(e) + ".", true);
        return false;
    }
    // A success is noted as well, with no error text, under the same file name as a failure would
    // be.
    ownWrites_->note(ProtectedRulesLoader::fileName, std::nullopt);
    showOwnWrites();
    applyRules();
    return true;
}

// Adds a user rule whose glob matches this command line. The text is masked first, then escaped,
// and only then do the masks become wildcards, so a command such as "run a[1]" is stored as "run
// a\[1\]" and matches those brackets literally.
void AppState::protect(const std::string& commandLine) {
    // Never the secret itself: each mask of the masked command is a '*'.
    const std::string pattern = maskedGlob(SecretMasker::maskCommandLine(commandLine));
    const auto& users = rules().userRules;
    // The finished pattern is compared, not the command line, so two commands that differ only in
    // a masked secret share one rule. A rule already there ends the call without a write or a
    // toast.
    if (std::any_of(users.begin(), users.end(), [&](const ProtectedList::UserRule& r) {
            return r.kind == ProtectedList::UserRule::Kind::commandGlob && r.pattern == pattern;
        }))
        return;
    // The edit is made on a copy; the rules in force change only through applyRules(), once
    // saveRules() has written the file.
    ProtectedRules next = rules();
    next.userRules.push_back({ProtectedList::UserRule::Kind::commandGlob, pattern});
    if (!saveRules(next)) return;
    showToast("Protected. Havlorn won't kill this one.", false);
    refresh();
}

// The rule is matched by equality over both its kind and its pattern as the type defines it. No
// success toast is shown; a failed save has already told the user from saveRules().
void AppState::removeProtectedRule(const ProtectedList::UserRule& rule) {
    ProtectedRules next = rules();
    next.userRules.erase(std::remove(next.userRules.begin(), next.userRules.end(), rule),
                         next.userRules.end());
    if (saveRules(next)) refresh();
}

// The set holds the defaults that are switched off, so turning a protection on erases its id and
// turning it off inserts it. Repeating either call changes nothing in the set.
void AppState::setDefaultProtection(const std::string& id, bool on) {
    ProtectedRules next = rules();
    if (on)
        next.disabledDefaults.erase(id);
    else
        next.disabledDefaults.insert(id);
    if (saveRules(next)) refresh();
}

void AppState::setLaunchAtLogin(bool on) {
    // setEnabled() answers with an error text or with nothing. Nothing clears the message of an
    // earlier attempt, so the pane never shows an old failure beside a change that worked.
    const auto error = loginItem().setEnabled(on);
    setLaunchAtLoginError(error ? std::optional<std::string>("Couldn't change launch at login: " + *error)
                                : std::nullopt);
    // What the file now says, not what was asked.
    readLaunchAtLogin();
}

// Reads the entry's state and whether another copy holds one. Both are assigned each time, so the
// note about the other copy goes away once that copy is no longer found.
void AppState::readLaunchAtLogin() {
    assignLaunchAtLogin(loginItem().enabled());
    const auto other = loginItem().otherCopy();
    setLaunchAtLoginOther(other ? std::optional<std::string>(LoginItem::note(*other)) : std::nullopt);
}

// ---- settings --------------------------------------------------------------------

template <typename F> bool AppState::changeSettings(F&& edit) {
    // The edit is in force from here, before any write. The steps below read settings() again and
    // therefore see the new values, so this must stay first.
    mutateSettings(std::forward<F>(edit));
    // apps_ may not exist yet. When it does, it gets the protected paths after every edit,
    // whichever setting was changed, so no caller has to remember to pass them on.
    if (apps_) apps_->updateProtectedPaths(settings().disk.protectedPaths);
    bool saved = true;
    try {
        settingsFile_.save(settings());
        setSettingsSaveError(std::nullopt);
        // The file now holds the settings in force, so an earlier failure to read it no longer
        // matters. dryRun() answers true as long as that mark is set; clearing it lets the
        // override and the first week decide again.
        setSettingsUnreadable(std::nullopt);
        ownWrites_->note(HavlornSettings::fileName, std::nullopt);
    } catch (const std::exception& e) {
        // The change stays in force; the Settings window shows why it didn't last.
        setSettingsSaveError(reasonOf(e));
        ownWrites_->note(HavlornSettings::fileName, e.what());
        saved = false;
    }
    showOwnWrites();
    // Runs after a failed save too, because the change is in force either way. The returned value
    // speaks only of the file.
    refresh();
    return saved;
}

// The result of changeSettings() is dropped here and in most of the setters below; a failed save
// still reaches the user through settingsSaveError() and the noted write. Only addProtectedPath()
// passes it on.
void AppState::updateSettings(const std::function<void(HavlornSettings&)>& edit) { changeSettings(edit); }
// The caller's edit is handed just the keep-awake part, so it cannot touch other settings. The
// agent, reaper and hog variants below work the same way.
void AppState::updateKeepAwakeRules(const std::function<void(KeepAwakeRules&)>& edit) {
    changeSettings([&](HavlornSettings& s) { edit(s.keepAwake); });
}
void AppState::setLidClosedOnBattery(bool value) {
    changeSettings([&](HavlornSettings& s) { s.keepAwake.lidClosedOnBattery = value; });
}
void AppState::disableLidClosedOnBattery() {
    changeSettings([](HavlornSettings& s) { s.keepAwake.lidClosedOnBattery = false; });
}
void AppState::updateAgentNotifyRules(const std::function<void(AgentNotifyRules&)>& edit) {
    changeSettings([&](HavlornSettings& s) { edit(s.agentNotify); });
}
void AppState::updateReaperRules(const std::function<void(ReaperRules&)>& edit) {
    changeSettings([&](HavlornSettings& s) { edit(s.reaper); });
}
// The override has three states. Unset, dryRun() goes by the time since the first run; true keeps
// the dry run on past the first week; false, set by turnDryRunOff(), ends it even within that
// week.
void AppState::keepDryRun() {
    changeSettings([](HavlornSettings& s) { s.reaper.dryRunOverride = true; });
}
void AppState::turnDryRunOff() {
    changeSettings([](HavlornSettings& s) { s.reaper.dryRunOverride = false; });
}
// Called by killAll() when the user also wants later runs to happen on their own.
void AppState::automateReaper() {
    changeSettings([](HavlornSettings& s) {
        // Only a reaper that was off has its other two triggers cleared, so that switching it on
        // here brings the schedule and nothing more. One that was already on keeps the user's
        // choice for login and session end.
        if (!s.reaper.enabled) {
            s.reaper.enabled = true;
            s.reaper.atLogin = false;
            s.reaper.onSessionEnd = false;
        }
        // These two are set on every call, so a minimum age chosen earlier is overwritten even
        // when the reaper was already enabled.
        s.reaper.onSchedule = true;
        s.reaper.minimumAge = 86'400;
    });
}
void AppState::updateHogRules(const std::function<void(HogRules&)>& edit) {
    changeSettings([&](HavlornSettings& s) { edit(s.hogs); });
}
void AppState::setDiskWritesEnabled(bool value) {
    changeSettings([&](HavlornSettings& s) { s.diskWrites.enabled = value; });
}
void AppState::setAutoQuitLeftBehind(bool value) {
    changeSettings([&](HavlornSettings& s) { s.diskWrites.autoQuitLeftBehind = value; });
}
void AppState::setLocalModelAutoUnload(bool value) {
    changeSettings([&](HavlornSettings& s) { s.localModels.autoUnload = value; });
}
void AppState::setMCPEnabled(bool value) {
    changeSettings([&](HavlornSettings& s) { s.mcp.enabled = value; });
}
void AppState::setSamplingInterval(double seconds) {
    changeSettings([&](HavlornSettings& s) { s.samplingInterval = seconds; });
}
// Stored as given. clampedGrace() brings the value into range each time a stop reads it, so code
// that uses the setting for a stop must go through that function.
void AppState::setGracePeriod(double seconds) {
    changeSettings([&](HavlornSettings& s) { s.gracePeriod = seconds; });
}
// Both flags change in one edit, which means one write and one refresh, and the file never holds
// one without the other.
void AppState::finishOnboarding() {
    changeSettings([](HavlornSettings& s) {
        s.folderAccessExplained = true;
        s.onboardingDone = true;
    });
}
void AppState::includeProtectedFolders() {
    changeSettings([](HavlornSettings& s) { s.disk.includeProtectedFolders = true; });
}
void AppState::excludeProtectedFolders() {
    changeSettings([](HavlornSettings& s) { s.disk.includeProtectedFolders = false; });
}
// True means the settings reached the file, not that the path was new: a path already listed is
// saved again and also gives true.
bool AppState::addProtectedPath(const std::string& path) {
    return changeSettings([&](HavlornSettings& s) { appendUnlessPresent(s.disk.protectedPaths, path); });
}
// When the save fails the folder is still protected until the application ends, since
// changeSettings() keeps the edit. The reason shown is the one changeSettings() has just left in
// settingsSaveError().
void AppState::protectFolder(const std::string& path) {
    // A protection that didn't reach the file would be gone at the next start.
    if (addProtectedPath(path))
        showToast(folderProtected, false);
    else
        showToast("Couldn't save your protection rules: " + settingsSaveError().value_or("unknown error") +
                      ".",
                  true);
}
void AppState::removeProtectedPath(const std::string& path) {
    changeSettings([&](HavlornSettings& s) { removeEvery(s.disk.protectedPaths, path); });
}
void AppState::addExtraRoot(const std::string& path) {
    changeSettings([&](HavlornSettings& s) { appendUnlessPresent(s.disk.extraRoots, path); });
}
void AppState::removeExtraRoot(const std::string& path) {
    changeSettings([&](HavlornSettings& s) { removeEvery(s.disk.extraRoots, path); });
}
// The pattern is stored as typed, with no escaping, so glob characters keep their meaning.
// protect() does the opposite because it starts from a literal command.
void AppState::addExcludePattern(const std::string& pattern) {
    changeSettings([&](HavlornSettings& s) { appendUnlessPresent(s.disk.excludePatterns, pattern); });
}
void AppState::removeExcludePattern(const std::string& pattern) {
    changeSettings([&](HavlornSettings& s) { removeEvery(s.disk.excludePatterns, pattern); });
}

// ---- helpers ---------------------------------------------------------------------

AppState::Summary AppState::killSummary(const KillReport& report, const std::vector<std::uint16_t>& ports) {
    // Ports 3000 and 8080 give ":3000, :8080". With no ports the text becomes "it", so the
    // sentence still reads "Freed it".
    std::string portsText;
    for (std::size_t i = 0; i < ports.size(); ++i)
        portsText += (i ? ", :" : ":") + std::to_string(ports[i]);
    if (portsText.empty()) portsText = "it";
    // Members passed over that run on are named after what the stop did.
    const auto withLeftRunning = [&](std::string text, bool isError) {
        // Used by the done and partial results. A refusal returns directly and never carries this
        // addition.
        if (!report.leftRunning.empty()) text += " " + report.leftRunningSentence();
        return Summary{std::move(text), isError};
    };
    switch (report.status.kind()) {
    // The ending depends on the signals sent: both of them explain the wait, SIGKILL alone is
    // simply named, SIGTERM alone gets a full stop. Port 3000 with 0 bytes freed and SIGKILL alone
    // gives "Freed :3000 with SIGKILL."
    case KillReport::Status::Kind::done: {
        std::string text = "Freed " + portsText;
        if (report.freedBytes != 0) text += " and " + ByteCountFormatter::memoryString(report.freedBytes);
        if (report.usedSIGTERM() && report.usedSIGKILL())
            text += ". It ignored SIGTERM, so it got SIGKILL after the grace period.";
        else if (report.usedSIGKILL())
            text += " with SIGKILL.";
        else
            text += ".";
        return withLeftRunning(std::move(text), false);
    }
    case KillReport::Status::Kind::partial: {
        // Every process ended, but what it listened on lives on.
        if (report.portsOnlyHeld())
            return withLeftRunning("Stopped it, but " + report.heldPortsText() + ".", true);
        std::size_t survived = 0;
        // A single member that was not permitted decides the whole message and ends the loop, so
        // the count of survivors matters only when no member was refused for lack of permission.
        for (const auto& [id, outcome] : report.outcomes) {
            if (outcome.kind() == MemberOutcome::Kind::notPermitted)
                return withLeftRunning("Couldn't stop this one: not permitted.", true);
            if (outcome.kind() == MemberOutcome::Kind::survived) ++survived;
        }
        // The name before :: is looked up among namespaces and types only, so text::counted still
        // finds the namespace although the local string has the same name.
        std::string text = "Couldn't stop everything: " + text::counted(survived, "process", "processes") +
                           " still running.";
        if (!report.heldPorts.empty()) text += " " + report.heldPortsSentence();
        return withLeftRunning(std::move(text), true);
    }
    case KillReport::Status::Kind::refused: {
        // A refusal without a stored reason is worded as a process that is gone.
        const auto& refusal = report.status.refusal();
        return {"Couldn't stop this one: " + (refusal ? refusal->text() : SkipReason::gone().text()) + ".",
                true};
    }
    }
    // Reached only by a status that none of the cases above handles; it counts as an error with an
    // empty message.
    return {"", true};
}

// A missing note and an empty one are treated alike, which avoids a trailing space after the first
// sentence.
std::string AppState::sessionQuitNote(const MCPQuitRequest& request) {
    std::string note = "An assistant asked Havlorn to quit this session.";
    if (request.note && !request.note->empty()) note += " " + *request.note;
    return note;
}

// The backslash is escaped along with the glob characters; otherwise one already in the text would
// act on the character after it. "a*b\c" becomes "a\*b\\c".
std::string AppState::escapeGlob(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string AppState::maskedGlob(std::string_view maskedCommand) {
    // Escaping has to come before the stars are put in. The other way round, the new stars would
    // be escaped too and match only a literal '*'.
    const std::string escaped = escapeGlob(maskedCommand);
    const std::string_view mask = SecretMasker::maskText;
    std::string out;
    for (std::size_t i = 0; i < escaped.size();) {
        // Near the end compare() looks only at what is left, so a shorter tail is simply unequal
        // and is copied through. The mask must not be empty, or i would stop advancing.
        if (escaped.compare(i, mask.size(), mask) == 0) {
            out += '*';
            i += mask.size();
        } else {
            out += escaped[i++];
        }
    }
    return out;
}

Task AppState::activateTerminal(std::optional<std::int32_t> pid) {
    // Taken once, before any wait, and used by both ways of choosing below. A window opened while
    // the snapshot is being made is not considered.
    const auto windows = desktop().windowPIDs();
    if (pid) {
        const ProcessSnapshot snapshot = co_await await(scope_, sampler().freshSnapshot());
        const std::set<std::int32_t> apps(windows.begin(), windows.end());
        // Walks up from the process through its parents and looks for one that owns a window, such
        // as the terminal a session runs in. If none does, control goes on to the fallback below.
        if (const auto host = AgentHost::hostApp(AgentHost::ancestors(*pid, snapshot, 64), apps)) {
            desktop().activate(*host);
            co_return;
        }
    }
    // Else the first window of a terminal or an editor.
    const auto& terminals = AgentHost::terminalDesktopIDs();
    // Windows are tried in the order the probe gave them, and those without a desktop id are
    // passed over. If none matches, the task ends without activating anything.
    for (const auto window : windows)
        if (const auto id = desktop().desktopIDOf(window); id && terminals.contains(*id)) {
            desktop().activate(window);
            co_return;
        }
}

std::optional<std::string> AppState::bundledCLIPath() const {
    const auto executable = paths().executable;
    const std::filesystem::path beside = CLIInstaller::toolBesideExecutable(executable);
    // access() asks whether the user may execute the file; a missing tool and one without that
    // permission both lead on to the installed layouts.
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    // Installed under <prefix>/lib/havlorn or <prefix>/bin: the tool is <prefix>/bin/havlorn.
    auto folder = executable.parent_path();
    // For /usr/lib/havlorn/app the folder is /usr/lib/havlorn; two steps up is /usr, which gives
    // /usr/bin/havlorn. A program already in a bin folder looks right there, and any other layout
    // has no answer.
    if (folder.filename() == "havlorn" && folder.parent_path().filename() == "lib")
        folder = folder.parent_path().parent_path() / "bin";
    else if (folder.filename() != "bin")
        return std::nullopt;
    const auto installed = folder / "havlorn";
    if (::access(installed.c_str(), X_OK) == 0) return installed.string();
    return std::nullopt;
}

// The installer's link is preferred when it is in place. Otherwise the tool's own path is
// returned, and when bundledCLIPath() found nothing that is the place beside the executable, so a
// result here does not prove that the file exists.
std::string AppState::cliCommandPath() const {
    const std::string tool =
        bundledCLIPath().value_or(CLIInstaller::toolBesideExecutable(paths().executable));
    const CLIInstaller installer(tool);
    if (installer.state().kind == CLIInstaller::State::Kind::installed) return installer.linkPath();
    return tool;
}

} // namespace havlorn
