// The storage state's observable fields, generated from DiskStateFields.inc
// as AppStateData does for the application state: DiskField, a getter per
// field, a setter that announces only a change (the runner announces every
// assignment) and mutateName(fn) that changes in place and always announces.
// Also the plain values those fields hold. No Q_OBJECT, so moc never parses it.
// Thread-safety: the owner's thread (the GUI thread) only.
#pragma once

#include "HavlornCore/cleanup/CleanupDryRun.h"
#include "HavlornCore/cleanup/CleanupPlan.h"
#include "HavlornCore/cleanup/CleanupRunner.h"
#include "HavlornCore/cleanup/DiskHistory.h"
#include "HavlornCore/disk/DiskCache.h"
#include "HavlornCore/disk/DiskScanOptions.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornCore/disk/DiskTree.h"
#include "HavlornCore/disk/StorageSection.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

// The volume that holds the home folder.
struct DiskVolumeInfo {
    static constexpr const char* fallbackName = "Home disk";
    std::string name = fallbackName;
    // Its size, used and free space as df counts them (HostVitals::diskAt),
    // so blocks held back for root are neither used nor free; none until
    // read, or when it cannot be. A separate /home is not the start-up
    // volume the system monitor reads.
    std::optional<HostVitals::Disk> space;
    bool operator==(const DiskVolumeInfo&) const = default;
};

// One line of the run view per step of the plan, found by the step's item id.
struct DiskRunLine {
    std::string id;
    std::string label;
    std::string status = "Waiting";
    std::vector<std::string> output;
    std::optional<CleanupRunner::StepResult> result;
    bool operator==(const DiskRunLine&) const = default;
};

enum class DiskField {
#define HV_DISK_FIELD(name, Name, type, init) name,
#define HV_DISK_TRACKER HV_DISK_FIELD
#include "Havlorn/State/DiskStateFields.inc"
#undef HV_DISK_FIELD
#undef HV_DISK_TRACKER
};

std::string_view toString(DiskField field);

class DiskStateData {
  public:
    virtual ~DiskStateData() = default;

#define HV_DISK_COMMON(name, Name, type)                                                                     \
    const type& name() const { return name##_; }                                                             \
    template <typename F> void mutate##Name(F&& edit) {                                                      \
        edit(name##_);                                                                                       \
        announce(DiskField::name);                                                                           \
    }
#define HV_DISK_FIELD(name, Name, type, init)                                                                \
    HV_DISK_COMMON(name, Name, type)                                                                         \
    void set##Name(type value) { assign(DiskField::name, name##_, std::move(value)); }
#define HV_DISK_TRACKER(name, Name, type, init)                                                              \
    HV_DISK_COMMON(name, Name, type)                                                                         \
    void set##Name(type value) {                                                                             \
        name##_ = std::move(value);                                                                          \
        announce(DiskField::name);                                                                           \
    }
#include "Havlorn/State/DiskStateFields.inc"
#undef HV_DISK_FIELD
#undef HV_DISK_TRACKER
#undef HV_DISK_COMMON

  protected:
    virtual void announce(DiskField field) = 0;

    template <typename T> void assign(DiskField field, T& slot, T value) {
        const bool changed = !(slot == value);
        slot = std::move(value);
        if (changed) announce(field);
    }

#define HV_DISK_FIELD(name, Name, type, init) type name##_ = init;
#define HV_DISK_TRACKER HV_DISK_FIELD
#include "Havlorn/State/DiskStateFields.inc"
#undef HV_DISK_FIELD
#undef HV_DISK_TRACKER
};

} // namespace havlorn
