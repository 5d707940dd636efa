/*
 * Turns a plan into the text of a bash script, saves it as an executable file and starts a
 * terminal on it. render() only builds text, write() renders and saves, and SystemTerminal starts
 * the saved file from its own folder. Text from the plan enters the script as quoted shell words
 * or, in comment lines, with its line breaks replaced, so it can't add commands of its own.
 */
#include "HavlornCore/cleanup/CleanupScript.h"

#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornCore/system/ProcessGroupChild.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <sys/stat.h>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace havlorn {

namespace {

// Used for text placed after a "#". A line break there would end the comment and leave the rest as
// a command, so "a" and "b" on two lines become "a b".
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// The locale is fixed, so the header reads the same whatever the system language. If the formatter
// can't be built, the ISO 8601 form is used instead.
std::string headerDate(Timestamp now, const std::string& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("d MMM yyyy HH:mm zzz"), icu::Locale("en_AU"),
                                 status);
    if (U_FAILURE(status)) return now.iso8601();
    // The formatter takes ownership of the zone, so nothing here deletes it.
    format.adoptTimeZone(zone.empty() ? icu::TimeZone::createDefault()
                                      : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString out;
    // ICU counts milliseconds since 1970, hence the division: 2,000,000 microseconds become 2,000.
    format.format(static_cast<UDate>(now.wholeSeconds().microsSince1970() / 1000), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

} // namespace

std::string CleanupScript::render(const CleanupPlan& plan, Timestamp now, const std::string& timeZone) {
    const auto commands = plan.commandSteps();
    std::uint64_t total = 0;
    // The sum stops at UINT64_MAX instead of wrapping. With 5 left below the limit, a step of 10
    // sets the total to the limit.
    for (const auto& s : commands)
        total = s.bytes() > UINT64_MAX - total ? UINT64_MAX : total + s.bytes();
    const std::string summary = "Havlorn will run " + text::counted(std::int64_t(commands.size()), "step") +
                                " and free about " + DiskSize::text(total) + ".";
    // Doubled backslashes leave \n in the script for printf to expand. In step(), shift removes
    // the label, so "$@" is the command with its words intact. The script uses no set -e, and
    // step() itself reports a failure and lets the next step run.
    std::vector<std::string> lines = {
        "#!/bin/bash",
        "# Havlorn cleanup script, made " + headerDate(now, timeZone),
        "# Review every line. Nothing runs until you press Return.",
        "set -u",
        "printf '%s\\n' " + ShellQuote::word(summary),
        // Ctrl-D or a closed input must not run the steps either.
        "read -r -p \"Press Return to run, Ctrl-C to stop. \" || exit 1",
        "step() { printf '\\n== %s\\n' \"$1\"; shift; \"$@\" || printf '  (this step failed, "
        "continuing)\\n'; }",
    };
    for (const auto& s : commands) {
        if (!s.argv) continue;
        // The terminal's folder is not the project's: run there explicitly.
        const std::string where =
            s.item.projectPath ? "/usr/bin/env -C " + ShellQuote::word(*s.item.projectPath) + " " : "";
        // The label with its size is one quoted word and becomes $1 of step(). For a project in
        // /p, the command after it starts with /usr/bin/env -C /p.
        lines.push_back("step " + ShellQuote::word(s.item.label + " (" + DiskSize::text(s.bytes()) + ")") +
                        " " + where + ShellQuote::line(*s.argv));
    }
    const auto trash = plan.trashSteps();
    if (!trash.empty()) {
        lines.push_back("# Moves to the Trash are done from Havlorn, so they can be put back:");
        for (const auto& s : trash)
            lines.push_back("#   " + oneLine(HomePath::display(s.item.path, plan.home)) + " (" +
                            DiskSize::text(s.bytes()) + ")");
    }
    if (!plan.copyOnly.empty()) {
        lines.push_back(
            "# Copy these into your own terminal (shell functions and choices Havlorn leaves to you):");
        for (const auto& c : plan.copyOnly)
            lines.push_back("#   " + oneLine(c.command));
    }
    lines.push_back("printf '\\nDone. Havlorn re-measures on the next scan.\\n'");
    // Terminals close when the script ends; leave the output readable.
    lines.push_back("read -r -p \"Press Return to close. \"");
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// The name is exact to the second: at 14:07:09 it ends in -140709.sh, and a second script in that
// same second gets the same name.
std::string CleanupScript::fileName(Timestamp now) { return now.localText("cleanup-%Y-%m-%d-%H%M%S.sh"); }

std::string CleanupScript::write(const CleanupPlan& plan, const std::string& directory, Timestamp now) {
    folders::ensurePrivateDirectory(directory);
    const std::string path = (std::filesystem::path(directory) / fileName(now)).string();
    atomicWrite(path, render(plan, now));
    // The terminal runs the script as a program, so it needs the execute bit. This comes after the
    // write, which makes the file, and a failure here throws although the script is already on
    // disk.
    if (::chmod(path.c_str(), 0700) != 0) throw HavlornError::fromErrno("set the mode of", path, errno);
    return path;
}

bool CleanupScript::openInTerminal(const std::string& scriptPath, TerminalService& terminal) {
    return terminal.open(scriptPath);
}

namespace {

// Starts argv in `folder`, in a session of its own so closing Havlorn does
// not end it, with the standard streams on /dev/null. Null when the program
// could not be started.
std::unique_ptr<ProcessGroupChild> start(std::vector<std::string> args, const std::string& folder) {
    if (args.empty()) return nullptr;
    SpawnOptions options;
    options.argv = std::move(args);
    options.workingDirectory = folder;
    options.captureOutput = false;
    options.ownSession = true;
    try {
        return std::make_unique<ProcessGroupChild>(options);
    } catch (const HavlornError&) {
        return nullptr;
    }
}

} // namespace

bool SystemTerminal::open(const std::string& scriptPath) {
    const std::filesystem::path script(scriptPath);
    std::vector<std::string> args = program_;
    // The relative name works only because the child starts in the script's folder: /a/b/x.sh is
    // passed as ./x.sh with /a/b as the working folder.
    args.push_back("./" + script.filename().string());
    const auto terminal = start(std::move(args), script.parent_path().string());
    if (!terminal) return false;
    // A terminal that cannot show the script (no display) gives up at once.
    const auto exit = terminal->waitForExit(ProcessGroupChild::Clock::now() + std::chrono::seconds(1));
    terminal->detach();
    // No exit within the second means the terminal is still up. An early exit with success counts
    // too, since some terminal programs hand the window to a running server and end at once.
    return !exit || exit->succeeded();
}

bool SystemTerminal::openFolder(const std::string& folder) {
    if (program_.empty()) return false;
    // Takes only the first word, so the "-e" of the default program isn't passed without a command
    // after it.
    const auto terminal = start({program_.front()}, folder);
    if (terminal) terminal->detach();
    return terminal != nullptr;
}

} // namespace havlorn
