/*
 * Puts the runner's outcomes into words and sorts its errors. The log text comes from one result
 * alone, while the summary joins the plan's targets with the results map by path, so both must
 * come from the same run. The permission test decides whether a failed app move may be retried
 * with administrator rights.
 */
#include "HavlornCore/apps/UninstallRunner.h"

#include "HavlornCore/disk/DiskSize.h"
#include "HavlornLogic/foundation/Text.h"

#include <cerrno>
#include <system_error>

namespace havlorn {

std::string UninstallRunner::Result::logText() const {
    switch (kind) {
    case Kind::trashed:
        return "moved to Trash";
    case Kind::trashedWithFinder:
        return "moved to Trash by the file manager";
    case Kind::skipped:
        return "skipped: " + text;
    case Kind::failed:
        return "failed: " + text;
    // Logged as a skip because the app stayed where it was; the text says what is needed.
    case Kind::needsAdmin:
        return "skipped: " + text;
    }
    return {};
}

std::string UninstallRunner::summary(const UninstallPlan& plan,
                                     const std::map<std::string, Result>& results) {
    std::uint64_t total = 0;
    std::vector<std::string> apps;
    std::uint64_t files = 0;
    for (const auto& t : plan.targets) {
        // A target without a result was not started, for instance after a stop. It counts as
        // little as one that stayed.
        const auto it = results.find(t.path);
        if (it == results.end() || !it->second.isTrashed()) continue;
        // An unknown size adds nothing, so the total can be lower than what was moved.
        total += t.bytes.value_or(0);
        if (t.kind == UninstallTarget::Kind::app)
            apps.push_back(t.appName);
        else
            ++files;
    }
    if (apps.empty() && files == 0) return "Nothing was moved to the Trash.";
    const std::string filePhrase = text::counted(std::int64_t(files), "file");
    std::string subject;
    // Two apps without files give "2 apps"; files alone give just the file phrase.
    if (apps.empty())
        subject = filePhrase;
    else
        subject = (apps.size() == 1 ? apps.front() : text::formatUInt(apps.size()) + " apps") +
                  (files > 0 ? " and " + filePhrase : "");
    // A zero total drops the size, as it may only mean that no size was known.
    const std::string size = total == 0 ? "" : " (" + DiskSize::text(total) + ")";
    return "Moved " + subject + size + " to the Trash";
}

bool UninstallRunner::isPermissionError(const std::exception_ptr& error) {
    std::exception_ptr current = error;
    // Nested causes are followed a bounded number of steps: a cycle cannot hang us.
    for (int depth = 0; current && depth < 16; ++depth) {
        try {
            std::rethrow_exception(current);
        } catch (const std::system_error& e) {
            // Comparing with std::errc matches by meaning, so error codes of other categories that
            // map to these conditions count too.
            if (e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted)
                return true;
            // An exception can be both a system_error and a nested_exception. This handler catches
            // it first, so the cast is needed to reach its cause; without one the loop ends.
            const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
            current = nested ? nested->nested_ptr() : nullptr;
        } catch (const std::nested_exception& e) {
            current = e.nested_ptr();
        } catch (...) {
            current = nullptr;
        }
    }
    return false;
}

std::string UninstallRunner::needsAdminMessage(const std::string& name) {
    return "No permission to move " + name + ": remove it with administrator rights";
}

std::string UninstallRunner::quitFirstMessage(const std::string& name) { return "Quit " + name + " first"; }

std::string UninstallRunner::inUseMessage(const std::string& name) { return "In use by " + name; }

} // namespace havlorn
