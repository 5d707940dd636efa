// The popover's content: the tab bar, a scroll area whose height follows its
// content between 80 and 600 px, the footer, and the toast's room at the edge
// away from the anchor. It holds the selected tab and the keyboard selection,
// tells the state it is open (with the monitor's fast sampling) exactly while
// it shows, and maps the keys to row actions through PopoverController.
// The keyboard focus follows the selection: the selected row takes it where
// the tab draws that row, else a stand-in that says which row is selected,
// so a screen reader speaks the row the arrows reached. A prompt that comes
// takes the focus on its default button; focus that is lost (a prompt
// answered, a tab rebuilt) comes back to the selected row or tab.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/PopoverTab.h"

#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace havlorn {

class AppState;
class PopoverOps;
class PopoverTabBar;
class PopoverFooter;
class PromptSlotView;
class TabSectionView;
class ShownWatch;
class ToastRoom;
class ToastView;

class PopoverView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int width = 440;

    PopoverView(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);
    ~PopoverView() override;

    PopoverTab tab() const { return tab_; }
    void setTab(PopoverTab tab);
    const std::optional<std::string>& selection() const { return selection_; }
    void setSelection(std::optional<std::string> key);
    // Opens the main window on the tab matching the one shown.
    void openMainWindow();
    // The scroll area's height now (it animates towards the clamped content height).
    int scrollHeight() const;
    // The content height the scroll area is heading for.
    int targetScrollHeight() const;
    void setAnimationsEnabled(bool on);
    // Where the focus goes as the popover opens: the prompt's default button,
    // else the selected tab.
    void focusOnOpen();
    // The keys the window got while nothing inside held the focus.
    void keyFromWindow(QKeyEvent* event);

    PopoverTabBar* tabBar() const { return tabBar_; }
    PromptSlotView* promptSlot() const { return slot_; }
    TabSectionView* section() const { return section_; }
    PopoverFooter* footer() const { return footer_; }
    // The toast while one shows, in its room below the footer or above the tab bar.
    ToastView* toast() const;
    ToastRoom* toastRoom() const { return toast_; }
    // The side the toast stands at: the one away from the anchor, so the
    // popover grows where nothing is.
    void setToastEdge(Qt::Edge edge);

  Q_SIGNALS:
    // Escape found nothing to close: the window may hide.
    void escapeUnhandled();
    void heightChanged();
    void selectionChanged();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    void rebuild();
    void updateHeight();
    PopoverController::Rows allRows() const;
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    // Gives the selected row, drawn or not, the focus.
    void focusSelection();
    // Brings back a focus the popover lost.
    void keepFocus();
    bool focusInside() const;

    AppState& state_;
    PopoverOps& ops_;
    PopoverTab tab_ = PopoverTab::overview;
    std::optional<std::string> selection_;
    PopoverTabBar* tabBar_;
    QScrollArea* scroll_;
    QWidget* scrollContent_;
    PromptSlotView* slot_;
    TabSectionView* section_;
    PopoverFooter* footer_;
    ShownWatch* shown_;
    ToastRoom* toast_;
    // Hold the focus, in turn, for a selected row the tab does not draw.
    std::array<QWidget*, 2> standIns_;
    Qt::Edge toastEdge_ = Qt::BottomEdge;
    QVariantAnimation* heightAnimation_;
    int targetHeight_ = 300;
    bool animations_ = true;
};

} // namespace havlorn
