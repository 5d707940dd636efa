#include "Havlorn/Views/TabSectionView.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace havlorn {

TabSectionView::TabSectionView(AppState& state, PopoverOps& ops, std::function<void()> openMain,
                               std::function<void(std::string)> select, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops), openMain_(std::move(openMain)), select_(std::move(select)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    header_ = new PopSectionHeader(
        Kit::qs(std::string(title(tab_))), [this] { openMain_(); }, this);
    column_->addWidget(header_);
    buildTab();
}

void TabSectionView::setTab(PopoverTab tab) {
    if (tab == tab_ && content_) return;
    tab_ = tab;
    header_->setTitle(Kit::qs(std::string(title(tab))));
    buildTab();
}

void TabSectionView::setSelection(const std::optional<std::string>& key) { selection_ = key; }

void TabSectionView::buildTab() {
    delete content_;
    content_ = new QWidget(this);
    content_->setCursor(Qt::PointingHandCursor);
    content_->setToolTip("Open in Havlorn");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* line = Kit::plainLabel("Shown in the main window for now.", Fonts::sans(12), ColorRole::secondary);
    line->setWordWrap(true);
    column->addWidget(line);
    column_->addWidget(content_);
}

void TabSectionView::update() {}

PopoverController::Rows TabSectionView::drawnRows() const { return {}; }

void TabSectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && content_ && content_->geometry().contains(event->pos()))
        openMain_();
    QWidget::mouseReleaseEvent(event);
}

} // namespace havlorn
