// The one binding of the settings panes' controls: a control shows its field
// of AppState::settings() and follows every change of StateField::settings
// (made here or anywhere else); a user change writes that one field through
// its group's mutator (updateAgentNotifyRules, updateReaperRules,
// updateHogRules, updateKeepAwakeRules, else updateSettings). Pickers show
// index −1 for a stored value off their list and keep it until the user picks.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/State/AppState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QObject>
#include <QVariant>

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace havlorn {

class Label;

// Writes one edit of a settings group through that group's mutator.
template <typename Group>
void editSettingsGroup(AppState& state, Group HavlornSettings::*group, std::function<void(Group&)> edit) {
    if constexpr (std::is_same_v<Group, AgentNotifyRules>)
        state.updateAgentNotifyRules(edit);
    else if constexpr (std::is_same_v<Group, ReaperRules>)
        state.updateReaperRules(edit);
    else if constexpr (std::is_same_v<Group, HogRules>)
        state.updateHogRules(edit);
    else if constexpr (std::is_same_v<Group, KeepAwakeRules>)
        state.updateKeepAwakeRules(edit);
    else
        state.updateSettings([group, edit = std::move(edit)](HavlornSettings& all) { edit(all.*group); });
}

// How a control reads and writes its value.
template <typename T> struct SettingsField {
    std::function<T(const HavlornSettings&)> read;
    std::function<void(AppState&, T)> write;
};

// A field of a group: `access` is a member pointer or a callable giving the
// field of a group by reference (for a nested one such as thresholds.cpuPercent).
template <typename Group, typename Access> auto settingsField(Group HavlornSettings::*group, Access access) {
    using T = std::remove_cvref_t<std::invoke_result_t<Access, Group&>>;
    return SettingsField<T>{[group, access](const HavlornSettings& s) {
                                return std::invoke(access, const_cast<Group&>(s.*group));
                            },
                            [group, access](AppState& state, T value) {
                                editSettingsGroup<Group>(state, group, [access, value](Group& g) {
                                    std::invoke(access, g) = value;
                                });
                            }};
}

class SettingsBinder : public QObject {
  public:
    explicit SettingsBinder(AppState& state, QObject* parent);

    void bindSwitch(QCheckBox* box, SettingsField<bool> field);
    void bindStepper(Kit::Stepper* stepper, SettingsField<double> field);
    void bindText(Label* label, std::function<QString(const HavlornSettings&)> text);
    // Choices carry their value as item data (a double or an unsigned 64-bit count).
    template <typename T> void bindChoice(QComboBox* box, SettingsField<T> field) {
        readers_.push_back([box, read = field.read](const HavlornSettings& s) {
            box->setCurrentIndex(box->findData(QVariant::fromValue(read(s))));
        });
        QObject::connect(box, &QComboBox::activated, this, [this, box, write = field.write](int index) {
            write(state_, box->itemData(index).template value<T>());
            refresh();
        });
    }
    // Any other reaction to the settings (enabling, captions of several fields).
    void onChange(std::function<void(const HavlornSettings&)> apply);
    // Applies every reader now.
    void refresh();
    AppState& state() const { return state_; }

  private:
    AppState& state_;
    std::vector<std::function<void(const HavlornSettings&)>> readers_;
};

} // namespace havlorn
