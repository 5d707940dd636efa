// The Keep awake pane: what keep-awake does now, its rules, the lid-closed
// helper and what a closed lid does without it. Each control writes its one
// field through AppState::updateKeepAwakeRules and then updateKeepAwake; the
// lid switch goes through setLidClosedOnBattery (KeepAwakeActions).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/SettingsPanes.h"

class QCheckBox;
class QComboBox;

namespace havlorn {

class HelperActionsView;
class KeepAwakeBanner;
class KeepAwakeTiles;
class Label;
class SleepDisabledLine;

class KeepAwakePane : public SettingsPageView {
  public:
    explicit KeepAwakePane(SettingsWindow& window);
    void appear() override;
    QCheckBox* enabled() const { return enabled_; }
    QComboBox* idle() const { return idle_; }
    Kit::Stepper* floor() const { return floor_; }
    QComboBox* thermalLimit() const { return thermal_; }
    QCheckBox* lidClosed() const { return lid_; }
    Label* lidTitle() const { return lidTitle_; }
    QComboBox* maxDuration() const { return maxDuration_; }
    HelperActionsView* helperActions() const { return actions_; }
    Label* helperState() const { return helper_; }
    Label* lidDetail() const { return lidDetail_; }
    Label* rightNow() const { return rightNow_; }
    KeepAwakeBanner* banner() const { return banner_; }

  private:
    void refresh();
    KeepAwakeBanner* banner_;
    KeepAwakeTiles* tiles_;
    QCheckBox* enabled_;
    QComboBox* idle_;
    Kit::Stepper* floor_;
    QComboBox* thermal_;
    QCheckBox* lid_;
    Label* lidTitle_ = nullptr;
    SleepDisabledLine* sleep_;
    Label* helper_;
    HelperActionsView* actions_;
    QWidget* actionsRow_;
    QComboBox* maxDuration_;
    Label* lidDetail_;
    Label* rightNow_;
};

} // namespace havlorn
