// The settings panes: one class per pane body, built by makeSettingsPane.
// Each reads AppState and its Preferences and changes them only through
// AppState's operations and the preference keys named in its comments.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Model/MenuBarItemConfig.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QUrl>

#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QToolButton;

namespace havlorn {

class AppState;
class Banner;
class Label;
class SettingsGroup;
class SettingsPage;
class SegmentedPicker;
class SymbolView;

namespace Kit {
class Stepper;
}

// A pane body on a SettingsPage; rebuild() lays it out again from the state.
class SettingsPageView : public SettingsPaneView {
  public:
    explicit SettingsPageView(SettingsWindow& window);

  protected:
    SettingsWindow& window_;
    AppState& state_;
    SettingsPage* page_;
};

// Launch at login, check every, grace period.
class GeneralPane : public SettingsPageView {
  public:
    explicit GeneralPane(SettingsWindow& window);
    void appear() override;
    QCheckBox* launchAtLogin() const { return launch_; }
    Label* launchError() const { return error_; }
    Label* launchOther() const { return other_; }
    QComboBox* interval() const { return interval_; }
    Kit::Stepper* grace() const { return grace_; }

  private:
    void refresh();
    QCheckBox* launch_;
    Label* error_;
    QWidget* errorRow_;
    Label* other_;
    QWidget* otherRow_;
    QComboBox* interval_;
    Kit::Stepper* grace_;
};

// The panel: the icon's visibility, the widgets, and the metric items with
// a switch, a style and up and down arrows each.
class MenuBarPane : public SettingsPageView {
  public:
    explicit MenuBarPane(SettingsWindow& window);
    void setTrayState(TrayState state) override;
    QCheckBox* showInMenuBar() const { return shown_; }
    Banner* trayBanner() const { return trayBanner_; }
    Label* widgetWarning() const { return widgetWarning_; }
    // The item row at `index` ("item-" and the metric; "on", "style", "up" and "down" in it).
    QWidget* itemRow(int index) const;

  private:
    void rebuildItems();
    QCheckBox* shown_;
    // Edited in place and saved whole after each change.
    std::vector<MenuBarItemConfig> items_;
    QWidget* itemRows_;
    Banner* trayBanner_ = nullptr;
    QPushButton* restartButton_ = nullptr;
    Label* widgetWarning_;
};

// The main window's tabs of one group with up and down arrows.
class TabOrderList : public QWidget {
  public:
    TabOrderList(const QString& title, std::vector<MainTab> base, AppState& state, QWidget* parent = nullptr);
    void rebuild();
    // The arrows of the row at `index`.
    QToolButton* upButton(int index) const;
    QToolButton* downButton(int index) const;

  private:
    std::vector<MainTab> base_;
    AppState& state_;
    QWidget* rows_;
};

// One chart colour set: the mark of the chosen set, its title and the
// swatches of its own colours; the whole row is the button.
class ThemeRow : public QAbstractButton {
  public:
    ThemeRow(ChartTheme::Set set, QWidget* parent);
    ChartTheme::Set set() const { return set_; }
    bool marked() const;
    void setMarked(bool on);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override {}

  private:
    ChartTheme::Set set_;
    SymbolView* mark_;
};

// Chart colours, the figures' face with its preview, density and chart
// style, and the tab order.
class CustomizePane : public SettingsPageView {
  public:
    explicit CustomizePane(SettingsWindow& window);
    const std::vector<ThemeRow*>& themeRows() const { return themeRows_; }
    QComboBox* numbers() const { return numbers_; }
    Label* preview() const { return preview_; }
    SegmentedPicker* density() const { return density_; }
    SegmentedPicker* charts() const { return charts_; }
    TabOrderList* systemList() const { return system_; }
    TabOrderList* toolList() const { return tools_; }

  private:
    void markTheme();
    std::vector<ThemeRow*> themeRows_;
    QComboBox* numbers_;
    Label* preview_;
    SegmentedPicker* density_;
    SegmentedPicker* charts_;
    TabOrderList* system_;
    TabOrderList* tools_;
};

// The temperature unit and the network speed unit.
class UnitsPane : public SettingsPageView {
  public:
    explicit UnitsPane(SettingsWindow& window);
    SegmentedPicker* temperature() const { return temperature_; }
    SegmentedPicker* network() const { return network_; }

  private:
    SegmentedPicker* temperature_;
    SegmentedPicker* network_;
};

// Built-in protections and the user's own rules.
class ProtectedPane : public SettingsPageView {
  public:
    explicit ProtectedPane(SettingsWindow& window);

  private:
    void rebuild();
    QWidget* body_ = nullptr;
};

// "Keep history for" and the readings kept; the kill log goes below it.
class HistoryRetention : public QWidget {
  public:
    static constexpr int height = 170;
    explicit HistoryRetention(AppState& state, QWidget* parent = nullptr);
    QComboBox* keep() const { return keep_; }
    Label* count() const { return count_; }
    QPushButton* deleteButton() const { return delete_; }

  private:
    void refresh();
    AppState& state_;
    QComboBox* keep_;
    Label* count_;
    QPushButton* delete_;
};

class HistoryPane : public SettingsPageView {
  public:
    explicit HistoryPane(SettingsWindow& window);
    HistoryRetention* retention() const { return retention_; }

  private:
    HistoryRetention* retention_;
};

class AboutPane : public SettingsPageView {
  public:
    explicit AboutPane(SettingsWindow& window);
    // Where the installed README.md and PRIVACY.md are.
    static QString installedDocDir();
    // `file` beside the program when there (a build's bin/), else in installedDocDir().
    static QString documentPath(const QString& file, const QString& programDir);
    // The link's URL, or the document it falls back to when the URL is not set.
    static QUrl linkTarget(const char* url, const char* file);
};

} // namespace havlorn
