// The settings panes: one class per pane body, built by makeSettingsPane.
// Each reads AppState and its Preferences and changes them only through
// AppState's operations and the preference keys named in its comments.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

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

// Metric status items, the icon's visibility and the widgets.
class MenuBarPane : public SettingsPageView {
  public:
    explicit MenuBarPane(SettingsWindow& window);
    void setTrayState(TrayState state) override;
    QCheckBox* showInMenuBar() const { return shown_; }
    Banner* trayBanner() const { return trayBanner_; }
    Label* widgetWarning() const { return widgetWarning_; }

  private:
    void saveItems();
    QCheckBox* shown_;
    std::vector<QCheckBox*> itemOn_;
    std::vector<QComboBox*> itemStyle_;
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

// Chart colours, numbers, density and chart style, and the tab order.
class CustomizePane : public SettingsPageView {
  public:
    explicit CustomizePane(SettingsWindow& window);
    TabOrderList* systemList() const { return system_; }
    TabOrderList* toolList() const { return tools_; }

  private:
    TabOrderList* system_;
    TabOrderList* tools_;
};

class UnitsPane : public SettingsPageView {
  public:
    explicit UnitsPane(SettingsWindow& window);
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

// Header and one neutral line, for panes whose controls come later.
class PendingPane : public SettingsPageView {
  public:
    PendingPane(SettingsWindow& window, SettingsPane pane);
};

} // namespace havlorn
