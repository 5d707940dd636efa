// The selected tab's section: its clickable header (opens the main window on
// the matching tab) and its content, whose empty space opens it too. It says
// which process rows it draws, for the keyboard.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/PopoverTab.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace havlorn {

class AppState;
class PopoverOps;
class PopSectionHeader;
class TabContentView;

class TabSectionView : public QWidget {
  public:
    TabSectionView(AppState& state, PopoverOps& ops, std::function<void()> openMain,
                   std::function<void(std::string)> select, QWidget* parent = nullptr);

    void setTab(PopoverTab tab);
    // Applies the state to the tab shown.
    void update(const std::optional<std::string>& selection);
    PopoverController::Rows drawnRows() const;
    TabContentView* content() const { return content_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void buildTab();

    AppState& state_;
    PopoverOps& ops_;
    std::function<void()> openMain_;
    std::function<void(std::string)> select_;
    PopoverTab tab_ = PopoverTab::overview;
    QVBoxLayout* column_;
    PopSectionHeader* header_;
    TabContentView* content_ = nullptr;
};

} // namespace havlorn
