// The running services' main pids of the user's systemd manager, over sd-bus.
// The manager's private socket ($XDG_RUNTIME_DIR/systemd/private) answers
// without a bus daemon, as systemctl --user uses it; the user bus is the
// fallback. One ListUnitsByPatterns call names the running services, then
// every MainPID fetch is sent at once on the same connection and the replies
// are collected as they come: a desktop with a hundred services costs one
// round trip more than an idle one. Every step, the connection's handshake
// included, runs against one deadline of LaunchJobs::callTimeLimit.
#include "HavlornCore/sessions/LaunchJobs.h"

#include "HavlornCore/system/SdBusDeadline.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::LaunchJobs {
namespace {

constexpr const char* kDestination = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";

using sdbus::Bus;
using sdbus::Deadline;
using sdbus::Message;

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// Object paths of the running services; nullopt when the manager did not
// answer in time or answered with an error.
std::optional<std::vector<std::string>> runningServices(sd_bus* bus, const Deadline& deadline) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kDestination, kManagerPath, kManagerInterface,
                                       "ListUnitsByPatterns") < 0)
        return std::nullopt;
    Message request(raw);
    char running[] = "running";
    char services[] = "*.service";
    char* states[] = {running, nullptr};
    char* patterns[] = {services, nullptr};
    if (sd_bus_message_append_strv(request.get(), states) < 0 ||
        sd_bus_message_append_strv(request.get(), patterns) < 0)
        return std::nullopt;
    const auto left = deadline.remaining();
    if (left == 0) return std::nullopt;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* rawReply = nullptr;
    const int r = sd_bus_call(bus, request.get(), left, &error, &rawReply);
    sd_bus_error_free(&error);
    if (r < 0) return std::nullopt;
    Message reply(rawReply);

    std::vector<std::string> paths;
    if (sd_bus_message_enter_container(reply.get(), 'a', "(ssssssouso)") < 0) return std::nullopt;
    for (;;) {
        const char *name = nullptr, *description = nullptr, *load = nullptr, *active = nullptr,
                   *sub = nullptr, *following = nullptr, *path = nullptr, *jobType = nullptr,
                   *jobPath = nullptr;
        std::uint32_t jobID = 0;
        const int read = sd_bus_message_read(reply.get(), "(ssssssouso)", &name, &description, &load, &active,
                                             &sub, &following, &path, &jobID, &jobType, &jobPath);
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        // The patterns already chose; a peer that ignores them is held to them here.
        if (std::string_view(name).ends_with(".service") && std::string_view(sub) == "running")
            paths.emplace_back(path);
    }
    return paths;
}

struct Batch {
    std::set<std::int32_t> pids;
    std::size_t pending = 0;
    bool broken = false;
};

int onMainPID(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto& batch = *static_cast<Batch*>(userdata);
    --batch.pending;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        // A unit that went away since the list runs nothing; any other error
        // (sd-bus's own time-out, a dropped connection) leaves the answer open.
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        const bool gone = error && (sd_bus_error_has_name(error, "org.freedesktop.systemd1.NoSuchUnit") ||
                                    sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_OBJECT));
        if (!gone) batch.broken = true;
        return 0;
    }
    std::uint32_t pid = 0;
    if (sd_bus_message_enter_container(reply, 'v', "u") < 0 ||
        sd_bus_message_read_basic(reply, 'u', &pid) <= 0) {
        batch.broken = true;
        return 0;
    }
    if (pid > 0 && pid <= static_cast<std::uint32_t>(INT32_MAX))
        batch.pids.insert(static_cast<std::int32_t>(pid));
    return 0;
}

// Every service's MainPID, asked all at once; complete only when every
// question got its answer before the deadline.
JobPIDs mainPIDs(sd_bus* bus, const std::vector<std::string>& paths, const Deadline& deadline) {
    Batch batch;
    // Declared after the batch: the slots go first, so no callback outlives it.
    std::vector<Slot> slots;
    slots.reserve(paths.size());
    for (const auto& path : paths) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus, &raw, kDestination, path.c_str(),
                                           "org.freedesktop.DBus.Properties", "Get") < 0)
            return JobPIDs::unknown();
        Message request(raw);
        if (sd_bus_message_append(request.get(), "ss", "org.freedesktop.systemd1.Service", "MainPID") < 0)
            return JobPIDs::unknown();
        const auto left = deadline.remaining();
        if (left == 0) return JobPIDs::unknown();
        sd_bus_slot* slot = nullptr;
        if (sd_bus_call_async(bus, &slot, request.get(), onMainPID, &batch, left) < 0)
            return JobPIDs::unknown();
        slots.emplace_back(slot);
        ++batch.pending;
    }
    while (batch.pending > 0 && !batch.broken) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r > 0) continue;
        const auto left = deadline.remaining();
        if (left == 0 || sd_bus_wait(bus, left) < 0) break;
    }
    return {std::move(batch.pids), batch.pending == 0 && !batch.broken};
}

} // namespace

JobPIDs runningPIDs(std::uint32_t uid, const std::string& runtimeDirectory) {
    const Deadline deadline(callTimeLimit);
    const std::string candidates[] = {runtimeDirectory + "/systemd/private", runtimeDirectory + "/bus"};
    // The best partial answer, kept for when no socket completes one.
    std::optional<JobPIDs> partial;
    for (int i = 0; i < 2; ++i) {
        if (!sdbus::trustedSocket(candidates[i], uid)) continue;
        Bus bus = sdbus::connectTo(candidates[i], /*busClient=*/i == 1, deadline);
        if (!bus) {
            // A socket that refuses at once has no manager behind it; one that
            // kept us waiting may have.
            if (deadline.remaining() == 0) return JobPIDs::unknown();
            continue;
        }
        auto services = runningServices(bus.get(), deadline);
        JobPIDs answer = services ? mainPIDs(bus.get(), *services, deadline) : JobPIDs::unknown();
        if (answer.complete) return answer;
        if (!partial || answer.pids.size() > partial->pids.size()) partial = std::move(answer);
        if (deadline.remaining() == 0) break;
    }
    return partial ? std::move(*partial) : JobPIDs{};
}

JobPIDs runningPIDs(std::uint32_t uid) { return runningPIDs(uid, sdbus::userRuntimeDirectory(uid)); }

} // namespace havlorn::LaunchJobs
