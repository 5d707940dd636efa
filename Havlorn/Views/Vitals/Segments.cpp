#include "Havlorn/Views/Vitals/Segments.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

namespace havlorn {

namespace {

// Where a segment's colours come from: its parent, as the segment's own
// palette takes the window colour its style sheet's background sets.
const QWidget* segmentGround(const QAbstractButton* button) {
    return button->parentWidget() ? button->parentWidget() : button;
}

// The chosen segment's text and symbol on the accent.
QColor onAccent(const QWidget* widget) { return Kit::inkOn(Kit::color(ColorRole::accent, widget)); }

// The symbol setSegmentSymbol gave, in the text colour and the chosen text's.
void tintSymbol(QAbstractButton* button) {
    const std::string symbol = button->property("segmentSymbol").toString().toStdString();
    if (symbol.empty()) return;
    const QWidget* from = segmentGround(button);
    const int points = button->iconSize().width();
    const qreal ratio = button->devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(SymbolIcon::pixmap(symbol, points, Kit::color(ColorRole::primary, from), ratio),
                   QIcon::Normal, QIcon::Off);
    icon.addPixmap(SymbolIcon::pixmap(symbol, points, onAccent(from), ratio), QIcon::Normal, QIcon::On);
    button->setIcon(icon);
}

void styleSegment(QAbstractButton* button) {
    const auto buttons = button->group() ? button->group()->buttons() : QList<QAbstractButton*>{button};
    const qsizetype i = buttons.indexOf(button);
    const QWidget* from = segmentGround(button);
    const auto accent = Kit::color(ColorRole::accent, from).name();
    const auto stroke = Kit::color(ColorRole::cardStroke, from).name(QColor::HexArgb);
    const auto text = Kit::color(ColorRole::primary, from).name();
    const auto hover = Kit::color(ColorRole::hoverFill, from).name(QColor::HexArgb);
    const auto faint = Kit::color(ColorRole::tertiary, from).name(QColor::HexArgb);
    QColor chosenOff = Kit::color(ColorRole::accent, from);
    chosenOff.setAlphaF(0.4);
    const QString left = i == 0 ? QStringLiteral("6px") : QStringLiteral("0");
    const QString right = i + 1 == buttons.size() ? QStringLiteral("6px") : QStringLiteral("0");
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; %2 padding: 3px 10px; background: transparent; "
                       "color: %3; border-top-left-radius: %4; border-bottom-left-radius: %4; "
                       "border-top-right-radius: %5; border-bottom-right-radius: %5; min-height: 18px; }"
                       "QPushButton:hover:!checked { background: %6; }"
                       "QPushButton:checked { background: %7; border-color: %7; color: %8; }"
                       // The kit's ring runs along the edge, in a colour near the accent:
                       // with the keyboard's focus the chosen fill stands clear of it.
                       "QPushButton:checked:focus { border: 3px solid transparent; padding: 1px 8px; "
                       "background-clip: padding; }"
                       "QPushButton:disabled { color: %9; }"
                       "QPushButton:checked:disabled { background: %10; border-color: %10; color: %8; }")
            .arg(stroke, i == 0 ? QString() : QStringLiteral("border-left: none;"), text, left, right, hover,
                 accent, onAccent(from).name(), faint)
            .arg(chosenOff.name(QColor::HexArgb)));
    tintSymbol(button);
}

// The style sheet and the symbol hold colours: a new theme makes them again.
void followTheme(QAbstractButton* button) {
    if (button->property("segmentFollows").toBool()) return;
    button->setProperty("segmentFollows", true);
    Kit::followAppearance(button, [button] { styleSegment(button); });
}

} // namespace

void styleSegments(QButtonGroup* group) {
    for (auto* button : group->buttons()) {
        // One choice of several: read as the radio buttons they behave as
        // (the arrows move the choice), where Qt says check box.
        if (group->exclusive()) Kit::setAccessibleRole(button, QAccessible::RadioButton);
        // A click chooses and leaves the keyboard where it was; Tab comes to the choice.
        button->setFocusPolicy(Qt::TabFocus);
        styleSegment(button);
        followTheme(button);
    }
}

void setSegmentSymbol(QPushButton* button, const std::string& symbol, int points) {
    button->setProperty("segmentSymbol", QString::fromStdString(symbol));
    button->setIconSize(QSize(points, points));
    tintSymbol(button);
    followTheme(button);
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
