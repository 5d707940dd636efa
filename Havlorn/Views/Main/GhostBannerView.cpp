/*
 * Fills a column with a single banner and swaps that banner only when its form changes. The
 * constructor sets the text for an empty ghost list, so a banner exists from the start, and later
 * calls of set() go through the same path.
 */
#include "Havlorn/Views/Main/GhostBannerView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Label.h"

#include <QVBoxLayout>

namespace havlorn {

GhostBannerView::GhostBannerView(std::function<void()> stopAll, QWidget* parent)
    : QWidget(parent), onStopAll_(std::move(stopAll)) {
    setObjectName("ghostBanner");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    set(ghostBannerText({}));
}

void GhostBannerView::set(const GhostBannerText& text) {
    // built_ lets the first call through even if its text equals the default text_, as there is no
    // banner yet.
    if (built_ && text == text_) return;
    // The banner's symbol and tint are fixed: a change of form builds it anew.
    const bool rebuild = !built_ || text.stopAll != text_.stopAll || text.symbol != text_.symbol;
    text_ = text;
    built_ = true;
    if (!rebuild) {
        banner_->setTexts(Kit::qs(text.title), Kit::qs(text.detail));
        return;
    }
    delete banner_;
    // Cleared so that stopAllButton() gives null for a banner without the button.
    stopAll_ = nullptr;
    if (text.stopAll) {
        stopAll_ = Kit::prominentButton(QStringLiteral("Stop All…"), ColorRole::warn);
        stopAll_->setObjectName("stopAll");
        QObject::connect(stopAll_, &QAbstractButton::clicked, this, [this] { onStopAll_(); });
    }
    banner_ = new Banner(text.symbol, text.tint, Kit::qs(text.title), Kit::qs(text.detail), stopAll_, this);
    column_->addWidget(banner_);
}

} // namespace havlorn
