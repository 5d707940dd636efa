#include "Havlorn/Kit/ToastView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/RowKitModel.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>

namespace havlorn {

ToastView::ToastView(const QString& message, bool isError, QWidget* parent) : QWidget(parent) {
    Kit::makeAccessibleLive(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(6);
    const QFont font = Fonts::sans(TextStyle::callout);
    icon_ = new SymbolView("checkmark.circle.fill", pointSize(TextStyle::callout), ColorRole::systemGreen);
    message_ = Kit::plainLabel(QString(), font, ColorRole::systemGreen);
    message_->setWordWrap(true);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(message_, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToast(message, isError);
}

void ToastView::setToast(const QString& message, bool isError) {
    isError_ = isError;
    const ToastLook look = toastLook(isError);
    icon_->setSymbol(std::string(look.symbol));
    icon_->setColor(look.color);
    message_->setColor(look.color);
    if (message == message_->text()) return;
    message_->setText(message);
    Kit::announceAccessibleChange(this);
}

void ToastView::setFloating(bool floating) {
    floating_ = floating;
    update();
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (floating_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Kit::color(ColorRole::cardStroke, this), 1));
        p.setBrush(Kit::color(ColorRole::windowBackground, this));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    Kit::paintRounded(p, QRectF(rect()), 10, Kit::resolve(ColorRef(ColorRole::quaternary, 0.5), this));
}

ToastOverlay::ToastOverlay(QWidget* over, QWidget* parent, Qt::Edge edge, QMargins margins)
    : QObject(parent), over_(over), parent_(parent), edge_(edge), margins_(margins) {
    // `over` moves within its parent, or its parent within theirs.
    for (QWidget* w = over_; w && w != parent_; w = w->parentWidget())
        w->installEventFilter(this);
}

void ToastOverlay::set(const QString& message, bool isError) {
    if (!toast_) {
        toast_ = new ToastView(message, isError, parent_);
        toast_->setObjectName("toast");
        toast_->setFloating(true);
        // Its own size, from the message: no layout holds it.
        toast_->installEventFilter(this);
    } else {
        toast_->setToast(message, isError);
    }
    place();
    toast_->raise();
    toast_->show();
}

void ToastOverlay::clear() {
    delete toast_;
    toast_ = nullptr;
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (toast_ && watched == toast_ ? type == QEvent::LayoutRequest
                                    : type == QEvent::Resize || type == QEvent::Move)
        place();
    return QObject::eventFilter(watched, event);
}

void ToastOverlay::place() {
    if (!toast_) return;
    const QPoint at = over_->mapTo(parent_, QPoint(0, 0));
    const int width = std::max(0, over_->width() - margins_.left() - margins_.right());
    const int height =
        toast_->hasHeightForWidth() ? toast_->heightForWidth(width) : toast_->sizeHint().height();
    const int y = edge_ == Qt::BottomEdge ? at.y() + over_->height() - margins_.bottom() - height
                                          : at.y() + margins_.top();
    toast_->setGeometry(at.x() + margins_.left(), y, width, height);
}

} // namespace havlorn
