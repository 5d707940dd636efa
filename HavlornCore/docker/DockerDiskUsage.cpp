/*
 * Reduces the engine's disk report to four figures and fetches that report for the client. parse()
 * walks each list of the JSON body, filters its entries and adds sizes with a saturating sum; a
 * decode error anywhere rejects the whole body, so no partial figures come out. The parameterless
 * diskUsage() asks for the API version before the report, because the version is part of the
 * report's path, and diskUsageWithin() puts one deadline over both requests.
 */
#include "HavlornCore/docker/DockerDiskUsage.h"

#include "HavlornCore/docker/DockerClient.h"
#include "HavlornLogic/foundation/Json.h"

#include <algorithm>
#include <limits>

namespace havlorn {

namespace {

// Absent, zero and negative sizes all become 0, so a size of -1 cannot turn into a huge unsigned
// number.
std::uint64_t positive(std::optional<std::int64_t> value) {
    return value && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
}

// Comparing with max - b tests for overflow without overflowing itself.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// The entries of an optional list of objects; a missing or null list is empty.
std::vector<json::ObjectReader> entries(const json::ObjectReader& top, std::string_view key) {
    std::vector<json::ObjectReader> out;
    const Json* list = top.raw(key);
    if (!list) return out;
    if (!list->is_array()) throw DecodeError(std::string(key) + ": expected an array");
    for (const auto& element : *list)
        out.emplace_back(element);
    return out;
}

} // namespace

const DockerDiskUsage::Figure& DockerDiskUsage::figure(DockerKind kind) const {
    switch (kind) {
    case DockerKind::images:
        return unusedImages;
    case DockerKind::buildCache:
        return buildCache;
    case DockerKind::containers:
        return stoppedContainers;
    case DockerKind::volumes:
        return volumes;
    }
    // Reached only by a value outside the enum.
    return unusedImages;
}

DockerDiskUsage DockerDiskUsage::parse(std::string_view body) {
    auto document = json::parseObject(body);
    if (!document) throw DockerError::badResponse();
    DockerDiskUsage usage;
    try {
        json::ObjectReader top(*document);

        for (const auto& image : entries(top, "Images")) {
            // Members are decoded before the filter below, so a wrong type rejects the body even
            // in an entry that would be skipped.
            const auto size = positive(image.optional<std::int64_t>("Size"));
            const auto shared = positive(image.optional<std::int64_t>("SharedSize"));
            const auto containers = image.optional<std::int64_t>("Containers");
            // An image whose container count is missing or negative is not taken as unused; only
            // an explicit 0 is.
            if (!containers || *containers != 0) continue;
            usage.unusedImages.bytes = add(usage.unusedImages.bytes, size);
            // Bytes shared with other images stay on disk: size 100 with 30 shared frees 70. The
            // min keeps the subtraction from wrapping when shared exceeds size.
            usage.unusedImages.reclaimableBytes =
                add(usage.unusedImages.reclaimableBytes, size - std::min(shared, size));
            ++usage.unusedImages.count;
        }

        for (const auto& container : entries(top, "Containers")) {
            const auto size = positive(container.optional<std::int64_t>("SizeRw"));
            const auto state = container.optional<std::string>("State");
            // Any other state, such as "exited" or "created", counts as stopped; a missing one
            // does not.
            if (!state || *state == "running" || *state == "paused") continue;
            usage.stoppedContainers.bytes = add(usage.stoppedContainers.bytes, size);
            usage.stoppedContainers.reclaimableBytes = add(usage.stoppedContainers.reclaimableBytes, size);
            ++usage.stoppedContainers.count;
        }

        for (const auto& volume : entries(top, "Volumes")) {
            // A volume without UsageData still counts, with no bytes.
            if (const Json* data = volume.raw("UsageData")) {
                json::ObjectReader usageData(*data);
                const auto size = positive(usageData.optional<std::int64_t>("Size"));
                (void)usageData.optional<std::int64_t>("RefCount"); // decoded for its type only
                usage.volumes.bytes = add(usage.volumes.bytes, size);
            }
            ++usage.volumes.count;
        }

        for (const auto& record : entries(top, "BuildCache")) {
            const auto size = positive(record.optional<std::int64_t>("Size"));
            const auto inUse = record.optional<bool>("InUse");
            const auto shared = record.optional<bool>("Shared");
            if (!inUse || *inUse) continue;
            usage.buildCache.bytes = add(usage.buildCache.bytes, size);
            // A shared record adds to bytes but not to reclaimableBytes; a missing Shared counts
            // as not shared.
            if (!shared.value_or(false))
                usage.buildCache.reclaimableBytes = add(usage.buildCache.reclaimableBytes, size);
            ++usage.buildCache.count;
        }
    } catch (const DecodeError&) {
        throw DockerError::badResponse();
    }
    return usage;
}

DockerDiskUsage DockerClient::diskUsage(const std::string& apiVersion) const {
    DockerReply reply = send("GET", versionedPath(apiVersion, "/system/df"));
    if (reply.status != 200) throw DockerError::http(reply.status);
    return DockerDiskUsage::parse(reply.body);
}

std::optional<DockerDiskUsage> DockerClient::diskUsage() const {
    try {
        return diskUsage(apiVersion());
    } catch (const DockerError&) {
        return std::nullopt;
    }
}

std::optional<DockerDiskUsage> DockerClient::diskUsageWithin(const std::vector<std::string>& candidates,
                                                             double limit, std::stop_token stop) {
    // Taken before discover(), so the socket search uses up part of the limit too.
    const auto deadline = DockerCallLimits::in(limit);
    const auto client = discover(candidates, limit);
    return client ? client->bounded(deadline, std::move(stop)).diskUsage() : std::nullopt;
}

} // namespace havlorn
