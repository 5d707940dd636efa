// The storage workspace, embedded in a main-window page (never a window of
// its own): the sidebar, the section's content between the banners and the
// selection bar, and the inspector column. It owns its toolbar and a caption
// line under it (Linux title bars have no subtitle), sets the main window's
// title while shown, and keeps the main window's filter field hidden meanwhile.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/disk/StorageSection.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace havlorn {

class AppInspector;
class AppState;
class AppsListView;
class DiskDetailPane;
class OrphansView;
class Label;
class NotScannedList;
class RecommendationsList;
class StorageMessage;
class StorageSidebar;
class StorageToolbar;

class DiskWindow : public QWidget {
  public:
    explicit DiskWindow(AppState& state, QWidget* parent = nullptr);

    StorageSidebar* sidebar() const { return sidebar_; }
    StorageToolbar* toolbar() const { return toolbar_; }
    QSplitter* splitter() const { return split_; }
    // What the content column shows now.
    QWidget* content() const;
    QWidget* sectionView() const;
    // The scroll area around the section's view, for views that don't scroll themselves.
    QScrollArea* sectionScroll() const;
    RecommendationsList* recommendations() const { return list_; }
    QWidget* inspectorColumn() const { return inspector_; }
    DiskDetailPane* detailPane() const { return detail_; }
    AppsListView* appsList() const { return appsList_; }
    OrphansView* orphansView() const { return orphans_; }
    AppInspector* appInspector() const { return appInspector_; }
    Label* caption() const { return caption_; }
    bool showInspector() const { return showInspector_; }

    std::string title() const;
    std::string subtitle() const;

    static constexpr const char* rulesOffTitle = "Disk scans are off";
    static constexpr const char* rulesOffText =
        "Havlorn couldn't read its leftover rules. Reinstalling Havlorn fixes this.";

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void route();
    void newHistoryPane();
    void refreshInspector();
    void refreshTexts();
    void setMainFilterHidden(bool hidden);

    AppState& state_;
    bool showInspector_ = true;
    QSplitter* split_;
    StorageSidebar* sidebar_;
    StorageToolbar* toolbar_;
    Label* caption_;
    QStackedWidget* content_;
    QWidget* rulesOff_;
    QWidget* empty_;
    QWidget* scanning_;
    QWidget* nothing_;
    QWidget* results_;
    QStackedWidget* apps_;
    AppsListView* appsList_;
    OrphansView* orphans_;
    AppInspector* appInspector_;
    bool appsSized_ = false;
    QStackedWidget* sections_;
    QWidget* overview_;
    QScrollArea* overviewScroll_;
    RecommendationsList* list_;
    NotScannedList* notScannedList_;
    QWidget* notScanned_;
    QScrollArea* notScannedScroll_;
    QWidget* history_;
    bool onHistory_ = false;
    bool historyUsed_ = false;
    QWidget* inspector_;
    QStackedWidget* inspectorStack_;
    StorageMessage* noSelection_;
    DiskDetailPane* detail_ = nullptr;
    std::optional<std::optional<std::int64_t>> claudeDays_;
    std::string detailID_;
};

} // namespace havlorn
