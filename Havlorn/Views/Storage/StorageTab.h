// The main window's Storage page: a header with the Overview | All details
// picker (220 px) and, in Overview, Scan or Scan Again, or a spinner and
// Stop while a scan runs; under a divider the scrolling overview or the
// whole storage workspace. Plans show in the main window's one confirmation
// sheet, whichever mode put them there. "All details" leaves an apps or
// orphans section for the overview. A new tab starts in Overview.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace havlorn {

class AppState;
class Spinner;
class StorageOverview;

class StorageTab : public QWidget {
  public:
    // Builds the "All details" body the first time it is wanted.
    using DetailsFactory = std::function<QWidget*(AppState&, QWidget* parent)>;
    explicit StorageTab(AppState& state, DetailsFactory details = {}, QWidget* parent = nullptr);

    bool showsDetails() const { return details_; }
    void setShowsDetails(bool details);

    QPushButton* overviewButton() const { return overviewButton_; }
    QPushButton* detailsButton() const { return detailsButton_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* stopButton() const { return stop_; }
    Spinner* spinner() const { return spinner_; }
    StorageOverview* overview() const { return overview_; }
    // Nullptr until "All details" was first shown.
    QWidget* detailsPage() const { return detailsPage_; }

    static constexpr int pickerWidth = 220;

  private:
    void refreshControls();

    AppState& state_;
    DetailsFactory makeDetails_;
    bool details_ = false;
    QPushButton* overviewButton_;
    QPushButton* detailsButton_;
    QPushButton* scan_;
    QPushButton* stop_;
    Spinner* spinner_;
    QStackedWidget* body_;
    QScrollArea* scroll_;
    StorageOverview* overview_;
    QWidget* detailsPage_ = nullptr;
};

} // namespace havlorn
