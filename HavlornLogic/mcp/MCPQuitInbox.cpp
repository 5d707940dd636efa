/*
 * Keeps a queue of quit requests in one JSON file that is loaded, changed and saved as a whole.
 * enqueue() joins or appends a request, pending() lists those still waiting, and resolve() records
 * the answer. Each of them holds the same lock file from load to save, so that two processes
 * cannot overwrite each other's changes. load() reports whether the file was missing, good or bad,
 * and only enqueue() acts on that state; the other two simply find no requests in a bad file.
 */
#include "HavlornLogic/mcp/MCPQuitInbox.h"

#include "HavlornLogic/foundation/SecretMasker.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace havlorn {

namespace fs = std::filesystem;

namespace {

enum class FileState { missing, good, bad };

struct Loaded {
    FileState state = FileState::missing;
    std::vector<MCPQuitRequest> requests;
    std::optional<std::string> bytes; // the raw file when it could be read
};

// Whole-file decoding: one bad element makes the whole inbox unreadable.
Loaded load(const fs::path& path) {
    Loaded loaded;
    std::error_code ec;
    // symlink_status does not follow links, so even a link without a target counts as present. A
    // file that is there but cannot be read is thus bad, not missing, and gets set aside instead
    // of overwritten.
    const bool exists = fs::exists(fs::symlink_status(path, ec));
    loaded.bytes = readStateBytes(path);
    if (!loaded.bytes) {
        loaded.state = exists ? FileState::bad : FileState::missing;
        return loaded;
    }
    // Bad is assumed until every element has decoded, so the early returns below need not set it.
    loaded.state = FileState::bad;
    const auto value = json::parse(*loaded.bytes);
    if (!value || !value->is_array()) return loaded;
    try {
        for (const auto& element : *value)
            loaded.requests.push_back(MCPQuitRequest::fromJson(element));
    } catch (const DecodeError&) {
        // Elements decoded before the bad one must go: pending() and resolve() use the list
        // without looking at the state, and resolve() would save a shortened file.
        loaded.requests.clear();
        return loaded;
    }
    loaded.state = FileState::good;
    return loaded;
}

void save(const fs::path& path, const std::vector<MCPQuitRequest>& requests) {
    Json array = Json::array();
    for (const auto& r : requests)
        array.push_back(r.toJson());
    atomicWrite(path, json::write(array, JsonStyle::PrettySorted, /*escapeSlash=*/true));
}

// Keeps an unreadable inbox beside the new one: copied when its bytes can be
// read, moved aside when they cannot.
fs::path setAside(const fs::path& path, const std::optional<std::string>& bytes) {
    const fs::path bad = badCopyPath(path, Timestamp::now());
    // With its bytes in hand the original can stay in place, since the save in enqueue() replaces
    // it; without them only a rename keeps its contents.
    if (bytes) {
        atomicWrite(bad, *bytes);
    } else if (std::rename(path.c_str(), bad.c_str()) != 0) {
        throw HavlornError::fromErrno("could not set aside the unreadable inbox", path.string(), errno);
    }
    return bad;
}

} // namespace

Json MCPQuitRequest::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["time"] = time.iso8601();
    j["kind"] = kind;
    // An absent value leaves its key out instead of writing null.
    if (pid) j["pid"] = *pid;
    if (port) j["port"] = *port;
    if (sessionPID) j["sessionPID"] = *sessionPID;
    if (note) j["note"] = *note;
    j["status"] = status;
    return j;
}

MCPQuitRequest MCPQuitRequest::fromJson(const Json& value) {
    const json::ObjectReader r(value);
    MCPQuitRequest q;
    q.id = r.required<std::string>("id");
    q.time = r.required<Timestamp>("time");
    q.kind = r.required<std::string>("kind");
    q.pid = r.optional<std::int32_t>("pid");
    q.port = r.optional<std::int64_t>("port");
    q.sessionPID = r.optional<std::int32_t>("sessionPID");
    q.note = r.optional<std::string>("note");
    q.status = r.required<std::string>("status");
    return q;
}

MCPQuitInbox::Enqueued MCPQuitInbox::enqueue(const MCPQuitRequest& request) const {
    const auto path = url();
    return withLockFile(lockFileName(fileName), directory_, [&](const fs::path&) {
        Loaded loaded = load(path);
        if (loaded.state == FileState::bad) lastBadCopy_ = setAside(path, loaded.bytes);
        auto& requests = loaded.requests;
        const auto waiting = [](const MCPQuitRequest& r) { return r.status == "pending"; };
        for (const auto& r : requests) {
            // Two absent values compare equal, so a request for pid 42 matches on its pid while
            // port and session are empty on both sides. The note is not compared: when joining,
            // the waiting request keeps its own and the new one is not stored.
            if (waiting(r) && r.kind == request.kind && r.pid == request.pid && r.port == request.port &&
                r.sessionPID == request.sessionPID) {
                return Enqueued{r.id, true, {}};
            }
        }
        // Works on a copy, so the note is masked before it reaches the file and the caller's
        // request stays as it was.
        MCPQuitRequest queued = request;
        if (queued.note) queued.note = SecretMasker::maskFreeText(*queued.note);
        requests.push_back(std::move(queued));
        Enqueued result{request.id, false, {}};
        // The count includes the request just added: with 100 already waiting it is 101, and one
        // has to go. The walk starts at the front, where the oldest are, and passes over answered
        // requests.
        auto count = static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), waiting));
        for (auto it = requests.begin(); count > maxPending && it != requests.end();) {
            if (waiting(*it)) {
                result.dropped.push_back(std::move(*it));
                it = requests.erase(it);
                --count;
            } else {
                ++it;
            }
        }
        save(path, requests);
        return result;
    });
}

std::vector<MCPQuitRequest> MCPQuitInbox::pending() const noexcept {
    try {
        const auto path = url();
        return withLockFile(lockFileName(fileName), directory_, [&](const fs::path&) {
            std::vector<MCPQuitRequest> out;
            for (auto& r : load(path).requests) {
                if (r.status != "pending") continue;
                if (r.note) r.note = SecretMasker::maskFreeText(*r.note);
                out.push_back(std::move(r));
            }
            return out;
        });
    } catch (...) {
        // Failures, the lock's included, look the same as an empty queue to the caller.
        return {};
    }
}

void MCPQuitInbox::resolve(const std::string& id, const std::string& status) const {
    const auto path = url();
    withLockFile(lockFileName(fileName), directory_, [&](const fs::path&) {
        Loaded loaded = load(path);
        for (auto& r : loaded.requests) {
            if (r.id == id) {
                // Only the first match changes, whatever its present status, and the file is saved
                // just in this case.
                r.status = status;
                save(path, loaded.requests);
                return;
            }
        }
    });
}

} // namespace havlorn
