/*
 * Turns field and group values into names, fields into groups, and the field table into a list.
 * The table is expanded once per use under different macro definitions, so a new row reaches each
 * of these by itself. Group names are written by hand instead, so a new group needs its own case.
 */
#include "Havlorn/State/AppStateData.h"

namespace havlorn {

std::string_view toString(StateField field) {
    switch (field) {
// The row's name is stringized into a literal, so the returned view stays valid for the whole run.
#define HV_FIELD(group, name, Name, type, init)                                                              \
    case StateField::name:                                                                                   \
        return #name;
#define HV_TRACKER HV_FIELD
#define HV_HOOKED HV_FIELD
#define HV_RENAMED(group, name, Name, setter, type, init) HV_FIELD(group, name, Name, type, init)
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
    }
    // Reached only by a value that matches no enumerator, such as a cast integer.
    return "?";
}

std::string_view toString(StateGroup group) {
    switch (group) {
    case StateGroup::Lists:
        return "Lists";
    case StateGroup::Interface:
        return "Interface";
    case StateGroup::Settings:
        return "Settings";
    case StateGroup::Prompts:
        return "Prompts";
    case StateGroup::ToolAlerts:
        return "ToolAlerts";
    case StateGroup::LocalModels:
        return "LocalModels";
    case StateGroup::Awake:
        return "Awake";
    case StateGroup::Sessions:
        return "Sessions";
    case StateGroup::Row:
        return "Row";
    case StateGroup::Bookkeeping:
        return "Bookkeeping";
    }
    return "?";
}

StateGroup groupOf(StateField field) {
    switch (field) {
// The row's first column must be a StateGroup enumerator, or this fails to compile.
#define HV_FIELD(group, name, Name, type, init)                                                              \
    case StateField::name:                                                                                   \
        return StateGroup::group;
#define HV_TRACKER HV_FIELD
#define HV_HOOKED HV_FIELD
#define HV_RENAMED(group, name, Name, setter, type, init) HV_FIELD(group, name, Name, type, init)
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
    }
    return StateGroup::Bookkeeping;
}

// Built on the first call and shared afterwards. The enum expands the same table in the same
// order, so element i has the underlying value i.
const std::vector<StateField>& allStateFields() {
    static const std::vector<StateField> all = {
#define HV_FIELD(group, name, Name, type, init) StateField::name,
#define HV_TRACKER HV_FIELD
#define HV_HOOKED HV_FIELD
#define HV_RENAMED(group, name, Name, setter, type, init) StateField::name,
#include "Havlorn/State/AppStateFields.inc"
#undef HV_FIELD
#undef HV_TRACKER
#undef HV_HOOKED
#undef HV_RENAMED
    };
    return all;
}

} // namespace havlorn
