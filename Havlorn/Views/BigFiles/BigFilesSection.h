// The big-file finder's section, shown by the popover's Disk tab and by the
// Storage tab over the one model, so a search started in one shows in the
// other. One page per phase: the search controls, the progress, the results
// list, the confirmation and the cleared summary; under it the model's
// notice (hidden while a search runs). A phase change animates the
// section's height (380 ms, OutCubic; a jump with kit animations off), and
// the cleared summary's check mark grows in as it fades in over the same time,
// and shrinks away as it fades out when the summary goes.
// Return, Escape and Ctrl+Z act on the phase shown whenever the section is on
// screen in the active window, wherever the focus is; a key the phase has no
// use for passes on.
// The section shown last is the one icons fly from.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QAbstractButton;
class QLabel;
class QShortcut;
class QVariantAnimation;
class QVBoxLayout;

namespace havlorn {

class AppState;
class BigFilesList;
class BigFilesState;
class FlowChips;
class Label;
class ScopeChip;
class SymbolView;

class BigFilesSection : public QWidget {
  public:
    static constexpr int animationMs = 380;
    static constexpr qreal clearedPoints = 34;

    BigFilesSection(BigFilesState& state, std::function<Timestamp()> now, std::string localeID,
                    std::string home, QWidget* parent = nullptr);
    // Over the application's model, clock, locale and home.
    static BigFilesSection* forApp(AppState& app, QWidget* parent = nullptr);

    BigFilesState& state() const { return state_; }
    // The page of the phase shown.
    QWidget* page() const;
    Label* notice() const { return notice_; }
    BigFilesList* list() const { return list_; }
    FlowChips* scopeChips() const { return scopes_; }
    // The section icons fly from: the one shown last for this model.
    static BigFilesSection* host(const BigFilesState& state);
    bool animating() const;
    // At most this many result rows show before the list scrolls.
    void setMaxVisibleRows(int rows);

  protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QWidget* buildIdle();
    QWidget* buildScanning();
    QWidget* buildResults();
    QWidget* buildConfirm();
    QWidget* buildCleared();
    void showPhase(bool animate);
    // The cleared summary's check mark, drawn where it stood, shrinking and
    // fading out over the next page.
    void leaveMark();
    // Ends a height animation's hold: the height is free and laid out again.
    void freeHeight();
    void returnPressed();
    void escapePressed();
    void undoPressed();
    void refreshIdle();
    void refreshProgress();
    void refreshResults();
    void refreshSelection();
    void refreshConfirm();
    void refreshCleared();
    void refreshNotice();
    void refreshKeys();
    void fly(const QStringList& iconNames, bool backwards);

    BigFilesState& state_;
    std::function<Timestamp()> now_;
    std::string localeID_;
    std::string home_;
    QVBoxLayout* column_;
    std::array<QWidget*, 5> pages_{};
    Label* notice_;
    QVariantAnimation* height_;
    QVariantAnimation* markGrowth_;
    bool clearedShown_ = false;
    QPointer<SymbolView> leavingMark_;

    // idle
    QAbstractButton* quick_ = nullptr;
    std::array<ScopeChip*, 3> thresholds_{};
    FlowChips* scopes_ = nullptr;
    Label* lastScan_ = nullptr;
    // scanning
    Label* headline_ = nullptr;
    QWidget* bar_ = nullptr;
    Label* folder_ = nullptr;
    Label* checked_ = nullptr;
    Label* found_ = nullptr;
    // results
    Label* title_ = nullptr;
    Label* summary_ = nullptr;
    QAbstractButton* removeAll_ = nullptr;
    BigFilesList* list_ = nullptr;
    QAbstractButton* selectAll_ = nullptr;
    QAbstractButton* removeSelected_ = nullptr;
    // confirm
    Label* confirmTitle_ = nullptr;
    Label* confirmBody_ = nullptr;
    QAbstractButton* moveToTrash_ = nullptr;
    // cleared
    SymbolView* clearedMark_ = nullptr;
    Label* clearedHeadline_ = nullptr;
    Label* clearedLine_ = nullptr;
    QAbstractButton* undo_ = nullptr;

    QShortcut* returnKey_;
    QShortcut* escapeKey_;
    QShortcut* undoKey_;
};

} // namespace havlorn
