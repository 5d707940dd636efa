/*
 * Builds four notice cards once and from then on changes only their texts and visibility. A
 * DiskState::changed signal leads to refresh(), which condenses the disk's state into a
 * StorageBannerFlags value, stops if that equals the one last applied, and otherwise pushes it
 * into the labels, the cards and the column's margins. The partial and unreadable texts are fixed
 * at construction, while the scanning and warning texts come with the flags.
 */
#include "Havlorn/Views/Storage/StorageBanners.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/DiskState.h"
#include "Havlorn/Views/PopoverControls.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace havlorn {

StorageBanners::StorageBanners(DiskState& disk, QWidget* parent) : QWidget(parent), disk_(disk) {
    setObjectName("storageBanners");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_ = new QVBoxLayout(this);
    column_->setSpacing(6);
    const auto symbol = [this](const char* name) {
        return new SymbolView(name, 13, ColorRef(ColorRole::secondary), this);
    };
    stop_ = Kit::secondaryButton(QStringLiteral("Stop"), this);
    connect(stop_, &QPushButton::clicked, this, [this] { disk_.stopScan(); });
    scanning_ = banner(new Spinner(14, this), &scanningText_, stop_);
    partial_ = banner(symbol("exclamationmark.circle"), &partialText_);
    partialText_->setText(QString::fromUtf8(StorageBannerFlags::partialText));
    unreadable_ = banner(symbol("lock"), &unreadableText_);
    unreadableText_->setText(QString::fromUtf8(StorageBannerFlags::unreadableText));
    warning_ = banner(symbol("exclamationmark.triangle"), &warningText_);
    // These four fields are the ones refresh() reads, so other disk changes are ignored.
    connect(&disk_, &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::result || f == DiskField::scanning || f == DiskField::progress ||
            f == DiskField::historyWarning)
            refresh();
    });
    refresh();
}

// The new label is handed back through `text`, which is written before it is read, so the
// constructor can pass members that are still unset.
QWidget* StorageBanners::banner(QWidget* mark, Label** text, QPushButton* control) {
    auto* card = new Card(10, this);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // The scan's size so far changes four times a second: digits of one width.
    *text = Kit::plainLabel(QString(), Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                            ColorRole::primary, card);
    (*text)->setObjectName("bannerText");
    (*text)->setWordWrap(true);
    row->addWidget(*text, 1);
    // Each banner reads as one item: its text, and Stop as what pressing it does.
    if (control) {
        control->setParent(card);
        row->addWidget(control, 0, Qt::AlignVCenter);
        Kit::combineAccessibleTexts(card, control);
    } else {
        Kit::combineAccessibleTexts(card);
    }
    column_->addWidget(card);
    return card;
}

void StorageBanners::refresh() {
    StorageBannerFlags next =
        StorageBannerFlags::of(disk_.scanning(), disk_.progress(), disk_.result(), disk_.historyWarning());
    // flags_ starts out default-built and could equal the first real value; built_ makes sure the
    // first pass is applied all the same.
    if (built_ && next == flags_) return;
    built_ = true;
    flags_ = std::move(next);
    scanningText_->setText(Kit::qs(flags_.scanningText));
    warningText_->setText(Kit::qs(flags_.warning.value_or(std::string())));
    scanning_->setVisible(flags_.scanning);
    partial_->setVisible(flags_.partial);
    unreadable_->setVisible(flags_.unreadable);
    warning_->setVisible(flags_.warning.has_value());
    // The spoken name formats the same progress with DiskSize::spoken and ends in the button's
    // label, as in "<text>, Stop".
    scanning_->setAccessibleName(
        Kit::qs(StorageBannerFlags::scanningTextOf(disk_.progress(), DiskSize::spoken) + ", ") +
        stop_->text());
    const int top = static_cast<int>(flags_.topPadding());
    column_->setContentsMargins(16, top, 16, 0);
    // Hosted in a layout, a hidden column takes no height.
    if (!isWindow()) setVisible(flags_.any());
    // The vertical size policy is Fixed, so the size hint decides the height; the enclosing layout
    // has to be told when it may have changed.
    updateGeometry();
}

QStringList StorageBanners::texts() const {
    QStringList out;
    // isHidden() reports a card's own state, so the list is right even while the window itself
    // isn't on screen.
    for (auto [card, text] : {std::pair{scanning_, scanningText_}, std::pair{partial_, partialText_},
                              std::pair{unreadable_, unreadableText_}, std::pair{warning_, warningText_}})
        if (!card->isHidden()) out << text->text();
    return out;
}

} // namespace havlorn
