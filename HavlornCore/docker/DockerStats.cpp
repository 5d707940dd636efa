/*
 * Turns the engine's statistics JSON into samples and collects them for many containers. The small
 * readers replace a missing or mistyped member by an empty object or 0, so parse() can follow
 * nested keys without checks and gives nullopt only for a body that is no JSON object. stats()
 * sends one request per accepted id through the transport and pairs replies with ids by position,
 * leaving out those that failed.
 */
#include "HavlornCore/docker/DockerStats.h"

#include "HavlornCore/docker/DockerClient.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"

#include <cmath>

namespace havlorn {

namespace {

// Static, because objectAt() hands out references that callers keep using.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

// A member that is an object, else an empty one.
const Json& objectAt(const Json& parent, const char* key) {
    if (parent.is_object()) {
        auto it = parent.find(key);
        if (it != parent.end() && it->is_object()) return *it;
    }
    return emptyObject();
}

// The number at a key, 0 when missing or not a number.
double numberAt(const Json& parent, const char* key) {
    if (!parent.is_object()) return 0;
    auto it = parent.find(key);
    if (it == parent.end() || !it->is_number()) return 0;
    return it->get<double>();
}

// The range is tested first because casting a double outside the target's range is undefined
// behaviour; the upper test includes 2^64 itself, one above the largest value.
std::uint64_t clampedBytes(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    if (value >= 18446744073709551616.0) return UINT64_MAX; // 2^64
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::optional<DockerStats> DockerStats::parse(std::string_view body) {
    auto document = json::parseObject(body);
    if (!document) return std::nullopt;
    const Json& doc = *document;
    DockerStats s;

    const Json& cpu = objectAt(doc, "cpu_stats");
    const Json& pre = objectAt(doc, "precpu_stats");
    const double cpuDelta = numberAt(objectAt(cpu, "cpu_usage"), "total_usage") -
                            numberAt(objectAt(pre, "cpu_usage"), "total_usage");
    const double systemDelta = numberAt(cpu, "system_cpu_usage") - numberAt(pre, "system_cpu_usage");
    double cpus = numberAt(cpu, "online_cpus");
    if (cpus < 1) cpus = 1;
    // Both deltas must be positive, which also avoids dividing by zero. With deltas of 50 and 400
    // on 4 CPUs: 50 / 400 * 4 * 100 = 50, half of one CPU.
    if (cpuDelta > 0 && systemDelta > 0) s.cpuPercent = cpuDelta / systemDelta * cpus * 100.0;
    if (!std::isfinite(s.cpuPercent)) s.cpuPercent = 0;

    const Json& mem = objectAt(doc, "memory_stats");
    const Json& memStats = objectAt(mem, "stats");
    // Presence decides, not value: an inactive_file of 0 is used and cache is not consulted.
    const double inactive = memStats.contains("inactive_file") ? numberAt(memStats, "inactive_file")
                                                               : numberAt(memStats, "cache");
    const double used = numberAt(mem, "usage") - inactive;
    s.memory = used > 0 ? clampedBytes(used) : 0;
    s.memoryLimit = clampedBytes(numberAt(mem, "limit"));

    double netIn = 0, netOut = 0;
    const Json& networks = objectAt(doc, "networks");
    for (const auto& [name, interface] : networks.items()) {
        if (!interface.is_object()) continue;
        netIn += numberAt(interface, "rx_bytes");
        netOut += numberAt(interface, "tx_bytes");
    }
    s.netIn = clampedBytes(netIn);
    s.netOut = clampedBytes(netOut);

    double read = 0, written = 0;
    const Json& blkio = objectAt(doc, "blkio_stats");
    auto list = blkio.find("io_service_bytes_recursive");
    // One element that is not an object discards the whole list, so both disk counters stay 0.
    if (list != blkio.end() && list->is_array() &&
        std::all_of(list->begin(), list->end(), [](const Json& e) { return e.is_object(); })) {
        for (const auto& entry : *list) {
            auto op = entry.find("op");
            if (op == entry.end() || !op->is_string()) continue;
            // Lowercased so that "Read" and "read" count alike; other operations are ignored.
            const std::string kind = text::lowercased(op->get_ref<const std::string&>());
            if (kind == "read")
                read += numberAt(entry, "value");
            else if (kind == "write")
                written += numberAt(entry, "value");
        }
    }
    s.diskRead = clampedBytes(read);
    s.diskWrite = clampedBytes(written);
    return s;
}

std::map<std::string, DockerStats> DockerClient::stats(const std::vector<std::string>& ids,
                                                       const std::string& apiVersion) const {
    std::map<std::string, DockerStats> result;
    // versionedPath() would throw on a refused version; testing it here returns an empty map
    // instead.
    if (!isApiVersion(apiVersion)) return result;
    std::vector<std::string> wanted, paths;
    for (const auto& id : ids) {
        if (!isHexIdentifier(id)) continue;
        // Both lists grow together, so reply i belongs to wanted[i] even when some ids were
        // skipped.
        wanted.push_back(id);
        paths.push_back(versionedPath(apiVersion, "/containers/" + id + "/stats?stream=false"));
    }
    if (paths.empty()) return result;
    // One thread, all requests at once: a tick takes as long as the slowest one.
    auto replies = transport_->requestAll("GET", paths, limits_);
    for (std::size_t i = 0; i < wanted.size() && i < replies.size(); ++i) {
        if (!replies[i] || replies[i]->status != 200) continue;
        if (auto sample = DockerStats::parse(replies[i]->body)) result[wanted[i]] = *sample;
    }
    return result;
}

} // namespace havlorn
