// The application state's observable fields, generated from the one table in
// AppStateFields.inc: StateField and StateGroup, a getter per field, a setter
// that announces only a change (trackers announce every assignment), and
// mutateName(fn) that changes in place and always announces. A plain class
// without Q_OBJECT, so moc never parses it; AppState turns announce() into
// its changed(StateField) signal.
// Thread-safety: the owner's thread (the GUI thread) only.
#pragma once

#include "Havlorn/State/AppStateTypes.h"
#include "Havlorn/State/Timekeeper.h"

#include <string_view>
#include <utility>

namespace havlorn {

enum class StateGroup {
    Lists,
    Interface,
    Settings,
    Prompts,
    ToolAlerts,
    LocalModels,
    Awake,
    Sessions,
    Row,
    Bookkeeping
};

enum class StateField {
#define HV_FIELD(group, name, Name, type, init) name,
#define HV_TRACKER HV_FIELD
#define HV_HOOKED HV_FIELD
#define HV_RENAMED(group, name, Name, setter, type, init) name,
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
};

std::string_view toString(StateField field);
std::string_view toString(StateGroup group);
StateGroup groupOf(StateField field);
// Every field, in table order.
const std::vector<StateField>& allStateFields();

class AppStateData {
  public:
    virtual ~AppStateData() = default;

#define HV_GETTER(name, type)                                                                                \
    const type& name() const { return name##_; }
#define HV_MUTATOR(name, Name)                                                                               \
    template <typename F> void mutate##Name(F&& edit) {                                                      \
        edit(name##_);                                                                                       \
        announce(StateField::name);                                                                          \
    }
#define HV_FIELD(group, name, Name, type, init)                                                              \
    HV_GETTER(name, type)                                                                                    \
    void set##Name(type value) { assign(StateField::name, name##_, std::move(value)); }                      \
    HV_MUTATOR(name, Name)
#define HV_TRACKER(group, name, Name, type, init)                                                            \
    HV_GETTER(name, type)                                                                                    \
    void set##Name(type value) {                                                                             \
        name##_ = std::move(value);                                                                          \
        announce(StateField::name);                                                                          \
    }                                                                                                        \
    HV_MUTATOR(name, Name)
#define HV_HOOKED(group, name, Name, type, init) HV_GETTER(name, type)
#define HV_RENAMED(group, name, Name, setter, type, init)                                                    \
    HV_GETTER(name, type)                                                                                    \
    void setter(type value) { assign(StateField::name, name##_, std::move(value)); }                         \
    HV_MUTATOR(name, Name)
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
#undef HV_GETTER
#undef HV_MUTATOR

  protected:
    // One call per announced change, synchronously.
    virtual void announce(StateField field) = 0;

    template <typename T> void assign(StateField field, T& slot, T value) {
        const bool changed = !(slot == value);
        slot = std::move(value);
        if (changed) announce(field);
    }

#define HV_FIELD(group, name, Name, type, init) type name##_ = init;
#define HV_TRACKER HV_FIELD
#define HV_HOOKED HV_FIELD
#define HV_RENAMED(group, name, Name, setter, type, init) type name##_ = init;
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
};

} // namespace havlorn
