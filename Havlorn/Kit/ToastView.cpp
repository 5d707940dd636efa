/*
 * Draws a toast and manages the room it takes in a window. ToastRoom::set creates the ToastView on
 * first use and afterwards updates the same one through setToast; clear deletes it but pins the
 * room's height, and release drops that height. toast_ being null is the one sign that no toast
 * shows, and arrange rebuilds the box from it and edge_ after each change.
 */
#include "Havlorn/Kit/ToastView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/RowKitModel.h"

#include <QBoxLayout>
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
    // Replaces the success look given to the icon and label above with the one isError asks for.
    setToast(message, isError);
}

void ToastView::setToast(const QString& message, bool isError) {
    isError_ = isError;
    const ToastLook look = toastLook(isError);
    icon_->setSymbol(std::string(look.symbol));
    icon_->setColor(look.color);
    message_->setColor(look.color);
    // The look is already updated, so the same text turning from success to error still changes
    // colour; only a new text is announced.
    if (message == message_->text()) return;
    message_->setText(message);
    Kit::announceAccessibleChange(this);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintRounded(p, QRectF(rect()), 10, Kit::resolve(ColorRef(ColorRole::quaternary, 0.5), this));
}

ToastRoom::ToastRoom(Qt::Edge edge, QMargins margins, QWidget* parent) : QWidget(parent), edge_(edge) {
    setObjectName("toastRoom");
    auto* box = new QVBoxLayout(this);
    box->setSpacing(0);
    // Needs the box installed above, since setEdge and arrange reach it through layout().
    setEdge(edge, margins);
    hide();
}

void ToastRoom::setEdge(Qt::Edge edge, QMargins margins) {
    edge_ = edge;
    layout()->setContentsMargins(margins);
    arrange();
}

void ToastRoom::arrange() {
    auto* box = static_cast<QVBoxLayout*>(layout());
    // Deletes the layout items, not the toast widget, which stays a child of the room and is added
    // again below.
    while (box->count() > 0)
        delete box->takeAt(0);
    // The spare height of a held room lies away from the content.
    if (edge_ == Qt::TopEdge) box->addStretch(1);
    if (toast_) box->addWidget(toast_);
    if (edge_ != Qt::TopEdge) box->addStretch(1);
}

void ToastRoom::set(const QString& message, bool isError) {
    if (!toast_) {
        toast_ = new ToastView(message, isError, this);
        toast_->setObjectName("toast");
        arrange();
    } else {
        toast_->setToast(message, isError);
    }
    show();
}

void ToastRoom::clear() {
    if (!toast_) return;
    // Shown, it keeps the height it has now; else there is nothing to hold.
    const bool hold = isVisible();
    // Must be read before the toast goes, while height() still includes it. A later set() keeps
    // this minimum, so only release() lowers it.
    if (hold) setMinimumHeight(height());
    // Pointers obtained from toast() end here.
    delete toast_;
    toast_ = nullptr;
    arrange();
    if (!hold) release();
}

void ToastRoom::release() {
    setMinimumHeight(0);
    if (!toast_) hide();
}

} // namespace havlorn
