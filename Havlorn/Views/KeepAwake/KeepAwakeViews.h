// The keep-awake views shared by the settings pane and the popover's Keep
// awake tab: the status banner, the battery and thermal tiles, the sleep
// line, the helper buttons and the lid-closed row; and KeepAwakeSection, the
// popover tab's body. Each reads AppState and changes it only through its
// operations (KeepAwakeActions); the texts come from KeepAwakeTexts.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/KeepAwakeTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/TabContents.h"

#include <QWidget>

#include <functional>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;

namespace havlorn {

class AppState;
class Label;
class SymbolView;
class ToolSettingRow;
class Chip;
class Dot;
struct KeepAwakeRules;

namespace Kit {
class Stepper;
}

namespace KeepAwakeActions {
// One rule changed, then keep-awake worked out again at once.
void setRule(AppState& state, const std::function<void(KeepAwakeRules&)>& edit);
// The lid switch: the setting saved first, then the helper installed when it
// is not ready, else keep-awake worked out again.
void setLidClosed(AppState& state, bool on);
void press(AppState& state, KeepAwakeTexts::HelperButton button);
// What the keep-awake views show depends on.
inline constexpr std::initializer_list<StateField> watchedFields = {
    StateField::settings,      StateField::keepAwakeStatus, StateField::keepAwakeSince, StateField::power,
    StateField::thermal,       StateField::helperInstall,   StateField::sleepDisabled,  StateField::lidRevert,
    StateField::helperMessage, StateField::lidFrozen};
} // namespace KeepAwakeActions

// Read as one element: the title, the hold time while shown, the explanation.
class KeepAwakeBanner : public QWidget {
  public:
    explicit KeepAwakeBanner(QWidget* parent = nullptr);
    void set(const KeepAwakeTexts::Banner& banner);
    Label* title() const { return title_; }
    Label* detail() const { return detail_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SymbolView* symbol_;
    Label* title_;
    Label* elapsed_;
    Label* detail_;
    double fill_ = 0.09;
};

// The battery (or power) tile beside the thermal tile; built anew when a
// figure or a tint changes.
class KeepAwakeTiles : public QWidget {
  public:
    explicit KeepAwakeTiles(QWidget* parent = nullptr);
    void set(const KeepAwakeTexts::Tile& battery, const KeepAwakeTexts::Tile& thermal);

  private:
    QHBoxLayout* row_;
    std::optional<std::pair<KeepAwakeTexts::Tile, KeepAwakeTexts::Tile>> shown_;
};

// The status row reads as one element with the long on/off and helper texts;
// "Last turned back on" under it is a line of its own.
class SleepDisabledLine : public QWidget {
  public:
    explicit SleepDisabledLine(QWidget* parent = nullptr);
    void set(const KeepAwakeTexts::SleepLine& line, bool on);

  private:
    QWidget* line_;
    Dot* dot_ = nullptr;
    Label* state_;
    Chip* chip_ = nullptr;
    QHBoxLayout* row_;
    Label* last_;
};

class HelperActionsView : public QWidget {
  public:
    HelperActionsView(AppState& state, bool compact, QWidget* parent = nullptr);
    void set(const KeepAwakeTexts::HelperActions& actions);
    QPushButton* button(KeepAwakeTexts::HelperButton which) const;
    Label* message() const { return message_; }

  private:
    AppState& state_;
    bool compact_;
    QHBoxLayout* buttons_;
    Label* message_;
    KeepAwakeTexts::HelperActions shown_;
    bool built_ = false;
};

// The popover card's lid-closed row.
class LidClosedRow : public QWidget {
  public:
    explicit LidClosedRow(AppState& state, QWidget* parent = nullptr);
    void update();
    ToolSettingRow* toggleRow() const { return toggle_; }
    HelperActionsView* actions() const { return actions_; }
    Label* supportLine() const { return support_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppState& state_;
    ToolSettingRow* toggle_;
    SleepDisabledLine* sleep_;
    HelperActionsView* actions_;
    Label* support_;
};

class KeepAwakeSection : public TabContentView {
  public:
    KeepAwakeSection(AppState& state, QWidget* parent = nullptr);
    void update(const std::optional<std::string>&) override { refresh(); }
    KeepAwakeBanner* banner() const { return banner_; }
    ToolSettingRow* enabledRow() const { return enabled_; }
    LidClosedRow* lidRow() const { return lid_; }
    Kit::Stepper* floor() const { return floor_; }
    Label* floorText() const { return floorText_; }

  private:
    void refresh();
    AppState& state_;
    KeepAwakeBanner* banner_;
    KeepAwakeTiles* tiles_;
    ToolSettingRow* enabled_;
    LidClosedRow* lid_;
    Label* floorText_;
    Kit::Stepper* floor_;
};

} // namespace havlorn
