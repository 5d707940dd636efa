/*
 * Turns a scan result's left-out places into rows on a card. The constructor builds the fixed
 * frame (heading, card and the message for an empty list) and then calls setResult(), which later
 * results go through as well. Each call drops the old rows, builds new ones and switches between
 * card and message. A press on a row's button goes out through the callback handed in at
 * construction.
 */
#include "Havlorn/Views/Storage/NotScannedList.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "HavlornCore/disk/HomePath.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

NotScannedList::NotScannedList(const DiskScanResult& result, std::function<void()> include, QWidget* parent)
    : QWidget(parent), include_(std::move(include)) {
    setObjectName("notScannedList");
    auto* stack = new QGridLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    auto* list = new QWidget(this);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(Kit::plainLabel(QStringLiteral("Not scanned"), Fonts::sans(TextStyle::headline),
                                      ColorRole::primary, list));
    auto* card = new Card(10, list);
    rows_ = new QVBoxLayout(card);
    rows_->setContentsMargins(14, 8, 14, 8);
    rows_->setSpacing(6);
    column->addWidget(card);
    column->addStretch(1);
    // The list and the message share one grid cell, so the message lies over the list. Hiding one
    // never moves the other.
    stack->addWidget(list, 0, 0);
    message_ = new StorageMessage(std::string("checkmark.circle"), QStringLiteral("Everything was scanned"),
                                  QStringLiteral("No folder was left out this time."), this);
    stack->addWidget(message_, 0, 0, Qt::AlignCenter);
    // Comes last because it uses both rows_ and message_.
    setResult(result);
}

// Replaces the whole content and keeps nothing from the result afterwards, so the caller's object
// need not outlive the call.
void NotScannedList::setResult(const DiskScanResult& result) {
    // takeAt() hands over the layout item but not its widget, so each is released on its own. The
    // widget goes through deleteLater() because the include callback may lead back here while its
    // button is still delivering the click; hide() takes the old row off the screen meanwhile.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* host = rows_->parentWidget();
    // The parent widget of rows_ is the card, so an empty result hides the card and leaves the
    // "Not scanned" heading standing.
    rows_->parentWidget()->setVisible(!result.notScanned.empty());
    for (const NotScanned& place : result.notScanned) {
        auto* row = new QWidget(host);
        row->setObjectName(Kit::qs("notScanned-" + place.path));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(10);
        // The not-scanned grey is a tile's fill: as a glyph on its own tint it
        // all but vanished (about 1.4:1), so the badge takes the secondary grey.
        auto* badge = new CategoryBadge("questionmark.folder", ColorRole::secondary, 28, row);
        badge->setObjectName("notScannedBadge");
        h->addWidget(badge);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QFont medium = Fonts::sans(TextStyle::body);
        medium.setWeight(QFont::Medium);
        // The label shows the path relative to the result's own home, while the row's object name
        // keeps the full path.
        const QString where = Kit::outside(HomePath::display(place.path, result.home));
        auto* path = Kit::plainLabel(where, medium, ColorRole::primary, row);
        path->setObjectName("notScannedPath");
        path->setWordWrap(true);
        texts->addWidget(path);
        const QString why = Kit::qs(NotScannedText::reason(place.reason));
        auto* reason = Kit::plainLabel(why, Fonts::sans(TextStyle::caption), ColorRole::secondary, row);
        reason->setObjectName("notScannedReason");
        texts->addWidget(reason);
        h->addLayout(texts, 1);
        // One item: the place, why, and Include… as what pressing it does.
        if (place.reason == NotScanned::Reason::needsConsent) {
            auto* button = new QPushButton(QString::fromUtf8(includeTitle), row);
            button->setObjectName("includeFolders");
            // The callback is looked up at the click, and an empty one makes the press do nothing.
            connect(button, &QPushButton::clicked, this, [this] {
                if (include_) include_();
            });
            h->addWidget(button);
            Kit::combineAccessibleTexts(row, button);
        } else {
            Kit::combineAccessibleTexts(row);
        }
        rows_->addWidget(row);
    }
    // The opposite of the card's test: two places show the card and hide the message, none does
    // the reverse.
    message_->setVisible(result.notScanned.empty());
}

} // namespace havlorn
