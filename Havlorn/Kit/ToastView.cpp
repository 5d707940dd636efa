#include "Havlorn/Kit/ToastView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/RowKitModel.h"

#include <QBoxLayout>
#include <QPainter>

namespace havlorn {

ToastView::ToastView(const QString& message, bool isError, QWidget* parent) : QWidget(parent) {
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
    message_->setText(message);
    setAccessibleName(message);
}

void ToastView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintRounded(p, QRectF(rect()), 10, Kit::resolve(ColorRef(ColorRole::quaternary, 0.5), this));
}

} // namespace havlorn
