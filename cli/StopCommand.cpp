// `havlorn stop [--idle] [--min-age DURATION]`: stops the user's idle dev
// servers that have run at least the minimum age (45 minutes unless given:
// seconds, or a number with s, m or h). Protected ones are listed and left
// alone. It always asks first at the terminal on standard input; without a
// terminal it says so on standard error, exits 1 and stops nothing. The JSON
// report goes to standard output, the prompt to standard error.
#include "cli/Command.h"
#include "cli/LiveMachine.h"

#include "HavlornLogic/agent-events/ByteText.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/sessions/StopConfirm.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace havlorn::cli {

namespace {

constexpr std::string_view kUsage = "usage: havlorn stop [--idle] [--min-age SECONDS|<n>s|<n>m|<n>h]";

std::optional<double> parseDuration(std::string_view text) {
    double scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            scale = 1;
            text.remove_suffix(1);
            break;
        case 'm':
            scale = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            scale = 3600;
            text.remove_suffix(1);
            break;
        default:
            break;
        }
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value) || value < 0 || value * scale > 1e12)
        return std::nullopt;
    return value * scale;
}

std::optional<std::string> readAnswer() {
    std::string line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') return line;
    }
    if (line.empty()) return std::nullopt;
    return line;
}

std::string describe(const IdleRow& row) {
    std::string text = "  " + text::formatInt(row.pid) + "  " + row.name;
    if (!row.ports.empty()) {
        text += "  port";
        if (row.ports.size() > 1) text += "s";
        for (std::size_t i = 0; i < row.ports.size(); ++i)
            text += (i ? ", " : " ") + text::formatInt(row.ports[i]);
    }
    text += "  up " + text::formatInt(row.uptimeSeconds / 60) + " min  " + ByteText::string(row.memoryBytes);
    if (row.protectedReason) text += "  (" + *row.protectedReason + ")";
    return text;
}

int runStop(const std::vector<std::string>& args) {
    double minimumAge = IdleStop::defaultMinimumAge;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        if (arg == "--idle") continue;
        if (arg == "--help" || arg == "-h") {
            std::cerr << kUsage << "\n";
            return kExitOK;
        }
        if (arg == "--min-age" && i + 1 < args.size()) {
            value = args[++i];
        } else if (arg.rfind("--min-age=", 0) == 0) {
            value = arg.substr(10);
        } else {
            std::cerr << "havlorn stop: unexpected " << arg << "\n" << kUsage << "\n";
            return kExitUsage;
        }
        const auto parsed = parseDuration(*value);
        if (!parsed) {
            std::cerr << "havlorn stop: --min-age needs a duration such as 2700, 45m or 1h\n";
            return kExitUsage;
        }
        minimumAge = *parsed;
    }

    LiveMachine machine(folders::appSupportDirectory());
    const auto look = machine.look();
    const IdlePlan plan = IdleStop::select(machine.idleCandidates(look), minimumAge);
    const IdleDocument report(plan, minimumAge);
    if (plan.stop.empty()) {
        std::cout << CLIReports::encode(report) << std::endl;
        return kExitOK;
    }

    const bool isTTY = ::isatty(STDIN_FILENO) == 1;
    std::optional<std::string> answer;
    if (isTTY) {
        std::cerr << "These idle processes would stop:\n";
        for (const auto& row : report.stop)
            std::cerr << describe(row) << "\n";
        if (!report.skipped.empty()) {
            std::cerr << "Left alone:\n";
            for (const auto& row : report.skipped)
                std::cerr << describe(row) << "\n";
        }
        std::cerr << report.summary << "\nStop them? [y/N] " << std::flush;
        answer = readAnswer();
    }
    switch (StopConfirm::decide(isTTY, answer)) {
    case StopConfirm::Decision::needsTTY:
        std::cerr << "havlorn stop: stopping needs your confirmation at a terminal; nothing was stopped.\n";
        return kExitFailure;
    case StopConfirm::Decision::declined:
        std::cerr << "Nothing was stopped.\n";
        return kExitOK;
    case StopConfirm::Decision::proceed:
        break;
    }
    // Stopping goes through the tree killer (re-check, SIGTERM, grace period
    // from the settings, SIGKILL) and the kill log with trigger "cli"; this
    // build has neither yet, so it stops nothing rather than signal unchecked.
    std::cerr << "havlorn stop: this build of Havlorn cannot stop processes yet; nothing was stopped.\n";
    return kExitFailure;
}

const CommandRegistrar registrar({"stop", "stop idle dev servers after asking (JSON report)", &runStop});

} // namespace
} // namespace havlorn::cli
