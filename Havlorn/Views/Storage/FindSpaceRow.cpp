/*
 * Keeps one popover row in step with the latest scan result. refresh() derives the row's text and
 * button title from the result, and runs once at construction and again when the disk state
 * reports a new one. A click goes by the model last shown, so what the button does matches what it
 * says.
 */
#include "Havlorn/Views/Storage/FindSpaceRow.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/PopoverControls.h"

#include <QHBoxLayout>
#include <QLabel>

namespace havlorn {

namespace {

ColorRef diskColor() { return ColorRef(ChartTheme::color(ChartTheme::Role::disk)); }

} // namespace

FindSpaceRow::FindSpaceRow(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("findSpaceRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    constexpr qreal points = 12;
    const QFont font = Fonts::sans(points, QFont::Medium);
    auto* icon = new SymbolView("sparkles", points, diskColor(), this);
    row->addWidget(icon);
    text_ = new QLabel(this);
    text_->setFont(font);
    row->addWidget(text_, 1);
    button_ = Kit::secondaryButton(QString(), this);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { act(); });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::result) refresh();
    });
    // The icon holds a colour set from outside, so it must be set again when the theme's key
    // changes. The icon is also the connection's context, which ends the connection with it.
    connect(&state_.preferences(), &Preferences::changed, icon, [icon](const QString& key) {
        if (key == QLatin1String(ChartTheme::storedKey.data(), qsizetype(ChartTheme::storedKey.size())))
            icon->setColor(diskColor());
    });
    refresh();
}

void FindSpaceRow::append(QWidget* card, AppState& state) {
    // A card without a box layout is left untouched, with no divider either.
    auto* box = qobject_cast<QBoxLayout*>(card->layout());
    if (!box) return;
    box->addWidget(new Divider(card));
    box->addWidget(new FindSpaceRow(state, card));
}

void FindSpaceRow::refresh() {
    FindSpaceRowModel next = FindSpaceRowModel::of(state_.disk().result());
    // The empty-text test forces the first fill, since the first model may equal the default one.
    if (next == model_ && !text_->text().isEmpty()) return;
    model_ = std::move(next);
    text_->setText(Kit::qs(model_.text));
    button_->setText(Kit::qs(model_.button));
}

void FindSpaceRow::act() {
    // Without a shell the scan still starts, but no page opens.
    if (model_.scans) state_.scanDisk();
    if (ShellPort* shell = state_.shell()) shell->openMain("storage");
}

} // namespace havlorn
