#include "Havlorn/Views/Vitals/Segments.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

namespace havlorn {

namespace {

// White on the light theme's violet; near black on the dark theme's lighter one.
QColor onAccent(const QWidget* widget) {
    return Kit::color(ColorRole::accent, widget).lightnessF() > 0.6 ? QColor(28, 28, 30) : QColor(Qt::white);
}

} // namespace

void styleSegments(QButtonGroup* group) {
    const auto buttons = group->buttons();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        auto* button = buttons[i];
        const auto accent = Kit::color(ColorRole::accent, button).name();
        const auto stroke = Kit::color(ColorRole::cardStroke, button).name(QColor::HexArgb);
        const auto text = Kit::color(ColorRole::primary, button).name();
        const auto hover = Kit::color(ColorRole::hoverFill, button).name(QColor::HexArgb);
        const auto faint = Kit::color(ColorRole::tertiary, button).name(QColor::HexArgb);
        QColor chosenOff = Kit::color(ColorRole::accent, button);
        chosenOff.setAlphaF(0.4);
        const QString left = i == 0 ? QStringLiteral("6px") : QStringLiteral("0");
        const QString right = i + 1 == buttons.size() ? QStringLiteral("6px") : QStringLiteral("0");
        button->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: 1px solid %1; %2 padding: 3px 10px; background: transparent; "
                "color: %3; border-top-left-radius: %4; border-bottom-left-radius: %4; "
                "border-top-right-radius: %5; border-bottom-right-radius: %5; min-height: 18px; }"
                "QPushButton:hover:!checked { background: %6; }"
                "QPushButton:checked { background: %7; border-color: %7; color: %8; }"
                "QPushButton:disabled { color: %9; }"
                "QPushButton:checked:disabled { background: %10; border-color: %10; color: %8; }")
                .arg(stroke, i == 0 ? QString() : QStringLiteral("border-left: none;"), text, left, right,
                     hover, accent, onAccent(button).name(), faint)
                .arg(chosenOff.name(QColor::HexArgb)));
    }
}

void setSegmentSymbol(QPushButton* button, const std::string& symbol, int points) {
    QIcon icon;
    const qreal ratio = button->devicePixelRatioF();
    icon.addPixmap(SymbolIcon::pixmap(symbol, points, Kit::color(ColorRole::primary, button), ratio),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(SymbolIcon::pixmap(symbol, points, onAccent(button), ratio), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
    button->setIconSize(QSize(points, points));
}

SegmentedPicker::SegmentedPicker(const std::vector<QString>& titles, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* button = new QPushButton(titles[i], this);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(button, static_cast<int>(i));
        row->addWidget(button);
    }
    styleSegments(group_);
}

QAbstractButton* SegmentedPicker::button(int index) const { return group_->button(index); }

int SegmentedPicker::current() const { return group_->checkedId(); }

void SegmentedPicker::setCurrent(int index) {
    if (auto* b = group_->button(index)) b->setChecked(true);
}

} // namespace havlorn
