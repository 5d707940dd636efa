// The main window's Apps page: Running | Installed | All details (320 px)
// and, in Running, By Memory | CPU | Disk (260 px). Running shows the
// monitor's latest per-app sample as a donut card and a painted ranking of
// at most 40 rows; a click selects the app, a right click opens its row
// menu. Installed is the grid of installed apps; All details the storage
// workspace, put on its apps section each time it shows. The monitor is
// watched by the main window, so this page only listens.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/ShapedTexts.h"
#include "Havlorn/Model/Apps/AppsTabModel.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace havlorn {

class AppActions;
class AppState;
class DonutCard;

// The ranked rows, painted: position, icon, name, process count, bar, figure.
class RunningAppsList : public QWidget {
  public:
    RunningAppsList(AppState& state, AppActions& actions, QWidget* parent = nullptr);
    void setRanking(const AppsTabModel::Ranking& ranking, const std::vector<AppUsage>& apps);
    int rowAt(QPoint pos) const;
    QRect rowRect(int row) const;
    const std::vector<AppsTabModel::Row>& rows() const { return rows_; }
    QSize sizeHint() const override;

    static constexpr int rowHeight = 36;
    // The ranked figure at the row's end.
    static QFont figureFont();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // What a row paints, to repaint only the rows that changed at a tick.
    struct Shown {
        std::string name;
        std::string icon;
        std::string processes;
        std::string figure;
        int bar = 0; // the bar's filled pixels
        std::size_t palette = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shown(const AppsTabModel::Row& row) const;

    AppState& state_;
    AppActions& actions_;
    std::vector<AppUsage> apps_; // the ranked apps, copied: the rows point into it
    std::vector<AppsTabModel::Row> rows_;
    std::vector<Shown> shown_;
    ShapedTexts names_;
    ShapedTexts captions_;
    ShapedTexts figures_;
};

class AppsTab : public QWidget {
  public:
    using PageFactory = std::function<QWidget*(AppState&, QWidget* parent)>;
    AppsTab(AppState& state, AppActions& actions, PageFactory installed, PageFactory details,
            QWidget* parent = nullptr);

    AppsTabModel::Mode mode() const { return mode_; }
    void setMode(AppsTabModel::Mode mode);
    AppsTabModel::Rank rank() const { return rank_; }
    void setRank(AppsTabModel::Rank rank);

    // Ranks a sample as the monitor's would be (pictures and benchmarks).
    void showSample(const std::vector<AppUsage>& apps, double cpuTotal);

    QPushButton* modeButton(AppsTabModel::Mode mode) const;
    QPushButton* rankButton(AppsTabModel::Rank rank) const;
    QWidget* rankPicker() const { return rankPicker_; }
    DonutCard* donutCard() const { return card_; }
    RunningAppsList* list() const { return list_; }
    const AppsTabModel::Ranking& ranking() const { return ranking_; }
    // Nullptr until first shown.
    QWidget* installedPage() const { return installed_; }
    QWidget* detailsPage() const { return details_; }

    static constexpr int modeWidth = 320;
    static constexpr int rankWidth = 260;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();
    void showDetailsSection();

    AppState& state_;
    PageFactory makeInstalled_;
    PageFactory makeDetails_;
    AppsTabModel::Mode mode_ = AppsTabModel::Mode::running;
    AppsTabModel::Rank rank_ = AppsTabModel::Rank::memory;
    QPushButton* modeButtons_[3];
    QPushButton* rankButtons_[3];
    QWidget* rankPicker_;
    QStackedWidget* body_;
    QWidget* running_;
    QVBoxLayout* cardRow_;
    DonutCard* card_ = nullptr;
    RunningAppsList* list_;
    QWidget* installed_ = nullptr;
    QWidget* details_ = nullptr;
    AppsTabModel::Ranking ranking_;
    AppsTabModel::Ranking shownCard_;
};

} // namespace havlorn
