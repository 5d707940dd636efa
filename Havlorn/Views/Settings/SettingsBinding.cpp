/*
 * Keeps bound controls and the settings in AppState in step. A bind call stores a reader that
 * copies a value from the settings into its control; switches and steppers also get a handler that
 * writes the user's edit and then runs the whole list of readers again.
 */
#include "Havlorn/Views/Settings/SettingsBinding.h"

#include "Havlorn/Kit/Label.h"

namespace havlorn {

SettingsBinder::SettingsBinder(AppState& state, QObject* parent) : QObject(parent), state_(state) {
    watch(state_, {StateField::settings}, this, [this] { refresh(); });
}

void SettingsBinder::bindSwitch(QCheckBox* box, SettingsField<bool> field) {
    readers_.push_back([box, read = field.read](const HavlornSettings& s) { box->setChecked(read(s)); });
    // A setChecked() made by a reader raises toggled but not clicked, so a refresh can't come back
    // here as a write.
    connect(box, &QCheckBox::clicked, this, [this, write = field.write](bool on) {
        write(state_, on);
        refresh();
    });
}

void SettingsBinder::bindStepper(Kit::Stepper* stepper, SettingsField<double> field) {
    readers_.push_back(
        [stepper, read = field.read](const HavlornSettings& s) { stepper->setValue(read(s)); });
    connect(stepper, &Kit::Stepper::stepped, this, [this, write = field.write](double value) {
        write(state_, value);
        refresh();
    });
}

void SettingsBinder::bindText(Label* label, std::function<QString(const HavlornSettings&)> text) {
    readers_.push_back(
        [label, text = std::move(text)](const HavlornSettings& s) { label->setText(text(s)); });
}

void SettingsBinder::onChange(std::function<void(const HavlornSettings&)> apply) {
    readers_.push_back(std::move(apply));
}

void SettingsBinder::refresh() {
    const auto& settings = state_.settings();
    for (const auto& read : readers_)
        read(settings);
}

} // namespace havlorn
