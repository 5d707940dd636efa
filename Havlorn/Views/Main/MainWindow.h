// The main window: a header with the tab strip and the filter field, a strip
// for banners and (without a tray) the first-run card and prompts, the
// selected page (built on first view) with the toast's room under it, the
// app inspector beside the pages that allow it, and a footer. The
// selected tab lives in the "mainWindowTab" preference and the window
// follows every change of it; it writes the preference only when the user
// picks a tab. Closing hides it.
// While shown it holds one watcher of the system monitor.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"

#include <QMainWindow>
#include <QMargins>
#include <QRect>

#include <map>

class QLineEdit;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace havlorn {

class AppInspectorView;
class AppFilter;
class AppState;
class Banner;
class FileChooser;
class Label;
class MainTabStrip;
class PlanSheets;
class PopoverOps;
class PromptSlotView;
class ShownWatch;
class MainTabStripScroll;
class ToastRoom;
class ToastView;

class MainWindow : public QMainWindow {
  public:
    static constexpr QSize defaultSize{1300, 800};
    static constexpr QSize designMinimum{1100, 680};

    MainWindow(AppState& state, PopoverOps& ops, FileChooser& files, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Without a tray the window is the application's only surface: it
    // shows the no-tray banner, the first-run card and the pending prompt.
    void setNoTray(bool noTray);
    // A notice of the shell's own (the no-tray strip's restart offer), first in the strip.
    void addNotice(QWidget* notice);
    bool noTray() const { return noTray_; }

    MainTab currentTab() const { return current_; }
    // The page of a tab once built (pages are built on first view).
    QWidget* page(MainTab tab) const;
    QWidget* currentPage() const { return page(current_); }
    AppFilter& filter() const { return *filter_; }
    FileChooser& files() const { return files_; }
    QLineEdit* filterField() const { return filterField_; }
    MainTabStrip* tabStrip() const { return strip_; }
    MainTabStripScroll* tabStripScroll() const { return stripScroll_; }
    QWidget* inspectorSlot() const { return inspector_; }
    AppInspectorView* inspector() const { return inspectorView_; }
    // Clears the selected app while the inspector shows (Escape, when nothing
    // else of the window takes it); false when no inspector shows.
    bool closeInspector();
    // The footer's content (the status line); the window takes it.
    void setFooter(QWidget* footer);
    PromptSlotView* promptSlot() const { return slot_; }
    ToastView* toast() const;
    Banner* rulesBanner() const { return rulesBanner_; }
    Banner* settingsBanner() const { return settingsBanner_; }
    Banner* filesBanner() const { return filesBanner_; }
    QWidget* noTrayBanner() const { return noTrayBanner_; }
    // The storage workspace has its own search field while it shows.
    void setFilterHidden(bool hidden);
    // The window's own title; the storage workspace names the window while it shows.
    void updateTitle();
    PlanSheets* planSheets() const { return plans_; }
    // The smallest size: the design's, cut to the screen's available area.
    static QSize minimumFor(QSize available);
    // Room a title bar and borders take before the window manager says (most are smaller).
    static constexpr QMargins frameAllowance{4, 40, 4, 4};
    // Where the window first opens: the default size, less what the
    // available area cannot hold with a frame round it, centred in that area.
    static QRect firstGeometry(const QRect& available, const QMargins& frame);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The window's keys: true when something it shows took the key.
    bool answerEscape();
    bool acceptDefault();
    void choose(MainTab tab);
    void applyStoredTab();
    void applyOrder();
    void showPage(MainTab tab);
    QWidget* buildPage(MainTab tab);
    void updateInspector();
    void updateStrip();
    void fitScreen();
    // Once the frame is known: the whole frame back inside the available area.
    void keepFrameInside();

    AppState& state_;
    PopoverOps& ops_;
    FileChooser& files_;
    bool noTray_ = false;
    MainTab current_ = MainTab::overview;
    AppFilter* filter_;
    MainTabStrip* strip_;
    MainTabStripScroll* stripScroll_;
    QLineEdit* filterField_;
    QVBoxLayout* notices_;
    QWidget* noTrayBanner_ = nullptr;
    PromptSlotView* slot_ = nullptr;
    Banner* rulesBanner_ = nullptr;
    std::string rulesKey_;
    Banner* settingsBanner_ = nullptr;
    Banner* filesBanner_ = nullptr;
    ToastRoom* toast_;
    QSplitter* split_;
    QStackedWidget* stack_;
    std::map<MainTab, QWidget*> pages_;
    QWidget* inspector_;
    AppInspectorView* inspectorView_;
    bool inspectorSized_ = false;
    QWidget* footerBox_;
    ShownWatch* shown_;
    PlanSheets* plans_ = nullptr;
};

} // namespace havlorn
