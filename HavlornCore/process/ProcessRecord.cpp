/*
 * Turns process states and records into text and refreshes single records from the live table. An
 * absent argument list makes the command line fall back on the name, and a refresh works on a
 * copy, so the record it starts from stays as it was.
 */
#include "HavlornCore/process/ProcessRecord.h"

#include "HavlornCore/process/ProcessTableReader.h"

namespace havlorn {

std::string_view toString(ProcessStatus status) {
    switch (status) {
    case ProcessStatus::running:
        return "running";
    case ProcessStatus::stopped:
        return "stopped";
    case ProcessStatus::zombie:
        return "zombie";
    case ProcessStatus::other:
        return "other";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "other";
}

const SharedTextList::List& SharedTextList::value() const {
    if (!list_) throw std::bad_optional_access();
    return *list_;
}

std::optional<SharedTextList::List> SharedTextList::toOptional() const {
    if (!list_) return std::nullopt;
    return *list_;
}

bool SharedTextList::operator==(const SharedTextList& other) const {
    // One shared copy, or two absent lists, is settled here without comparing any text.
    if (list_ == other.list_) return true;
    if (!list_ || !other.list_) return false;
    return *list_ == *other.list_;
}

std::string ProcessRecord::commandLine() const {
    if (!argv) return name;
    std::string out;
    // Counts one space per argument, one more than is used: {"ls", "-l"} reserves 6 bytes and
    // fills 5.
    std::size_t size = 0;
    for (const auto& a : *argv)
        size += a.size() + 1;
    out.reserve(size);
    for (std::size_t i = 0; i < argv->size(); ++i) {
        if (i) out += ' ';
        out += (*argv)[i];
    }
    return out;
}

double ProcessRecord::uptime(Timestamp at) const { return at - identity.startDate(); }

ProcessRecord ProcessRecord::withDetails(const ProcessTableReader& reader) const {
    if (uid != reader.currentUID()) return *this;
    ProcessRecord out = *this;
    // A read without memory carries zeros, which must not replace figures the record already has.
    if (auto c = reader.counters(identity.pid); c && c->memoryKnown) {
        out.footprint = c->footprint();
        out.residentSize = c->residentSize();
    }
    if (!out.cwd) out.cwd = reader.cwd(identity.pid);
    // A process first seen this pass (or caught inside exec) has no
    // arguments yet: what it is shown as now needs them, not its name alone.
    if (!out.argv && status != ProcessStatus::zombie) {
        if (auto argv = reader.commandLine(identity.pid)) {
            out.argv = std::move(*argv);
            if (!out.path) out.path = reader.path(identity.pid);
            // The name came from comm alone, which the path may complete.
            out.name = ProcessTableReader::processName(out.name, out.path);
        }
    }
    return out;
}

} // namespace havlorn
