/*
 * Lays out one row from left to right: the icon tile, a stretching column of title and detail,
 * then a trailing column with the figure above the pill and time. The figure, pill and time are
 * created hidden, and their setters store the new content and show or hide the widget with it, so
 * an empty part takes no room. The chevron is created by the first setAction call that brings an
 * action; later calls swap the stored action and toggle the button.
 */
#include "Havlorn/Kit/LookRow.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace havlorn {

// 34 × 34 on the tint at 14 %: the icon at 26 × 26, else the symbol.
class LookRow::IconTile : public QWidget {
  public:
    IconTile(std::string symbol, ColorRef tint, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
        setFixedSize(34, 34);
    }
    void setIcon(const QIcon& icon) {
        // The tile has a fixed size, so a new icon needs a repaint but no new layout.
        icon_ = icon;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Kit::resolve(tint_, this);
        // Scales the tint's own alpha instead of replacing it: an opaque tint gives 0.14, one at
        // 0.5 gives 0.07.
        fill.setAlphaF(fill.alphaF() * 0.14);
        Kit::paintRounded(p, QRectF(rect()), 9, fill);
        // A set icon replaces the symbol altogether; a margin of 4 px on both sides of 26 px fills
        // the 34 px tile.
        if (!icon_.isNull()) {
            icon_.paint(&p, QRect(4, 4, 26, 26));
            return;
        }
        // The symbol's side comes from its point size, and half of what remains of 34 centres it:
        // a side of 18 would start at 8.
        const int side = SymbolIcon::sideForPoints(15);
        SymbolIcon::paint(p, QRectF((34 - side) / 2.0, (34 - side) / 2.0, side, side), symbol_,
                          Kit::resolve(tint_, this));
    }

  private:
    std::string symbol_;
    ColorRef tint_;
    QIcon icon_;
};

LookRow::LookRow(const std::string& symbol, ColorRef tint, const QString& title, const QString& detail,
                 QWidget* parent)
    : QWidget(parent) {
    // Called here without a button; setAction calls it again once there is a chevron to press.
    Kit::combineAccessibleTexts(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    tile_ = new IconTile(symbol, tint, this);
    row->addWidget(tile_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::primary, this);
    titleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    auto* detailLabel = Kit::plainLabel(detail, Fonts::sans(12), ColorRole::secondary, this);
    detailLabel->setWordWrap(true);
    detailLabel->setMaxLines(2);
    texts->addWidget(detailLabel);
    // The stretch of 1 gives spare width to the texts, so the trailing column stays at the row's
    // end.
    row->addLayout(texts, 1);
    row->addSpacing(8);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(4);
    now_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(12.5, QFont::DemiBold)),
                           ColorRole::primary, this);
    now_->hide();
    trailing->addWidget(now_, 0, Qt::AlignRight);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    // Pushes the pill and the time to the right, under the right-aligned figure.
    bottom->addStretch(1);
    pill_ = new PillView({}, tint, this);
    pill_->hide();
    bottom->addWidget(pill_);
    time_ = Kit::plainLabel({}, Fonts::sans(11), ColorRole::tertiary, this);
    time_->hide();
    bottom->addWidget(time_);
    trailing->addLayout(bottom);
    row->addLayout(trailing);
}

void LookRow::setNow(const QString& now) {
    now_->setText(now);
    now_->setVisible(!now.isEmpty());
}

void LookRow::setPill(const std::optional<QString>& pill) {
    // Without a value the old text stays in the hidden pill; the next value overwrites it before
    // the pill is shown.
    if (pill) pill_->setText(*pill);
    pill_->setVisible(pill.has_value());
}

void LookRow::setTime(const QString& time) {
    time_->setText(time);
    time_->setVisible(!time.isEmpty());
}

void LookRow::setIcon(const QIcon& icon) { tile_->setIcon(icon); }

void LookRow::setAction(std::function<void()> action) {
    action_ = std::move(action);
    // Created at most once, so repeated calls neither add buttons nor connect the click twice.
    if (action_ && !chevron_) {
        chevron_ = new QToolButton(this);
        chevron_->setAutoRaise(true);
        chevron_->setFocusPolicy(Qt::NoFocus);
        chevron_->setCursor(Qt::PointingHandCursor);
        SymbolIcon::setIcon(chevron_, "chevron.right", SymbolIcon::sideForPoints(11), ColorRole::tertiary);
        // Reads action_ at the time of the click, so a later setAction takes effect without
        // reconnecting, and an emptied action is skipped rather than called.
        connect(chevron_, &QToolButton::clicked, this, [this] {
            if (action_) action_();
        });
        // Pressing the row runs it.
        Kit::combineAccessibleTexts(this, chevron_);
        layout()->addWidget(chevron_);
    }
    // An empty action hides an existing chevron, which is kept for the next action; chevron()
    // still returns it then.
    if (chevron_) chevron_->setVisible(static_cast<bool>(action_));
}

} // namespace havlorn
