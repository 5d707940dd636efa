/*
 * Shows two cards of rows in a vertical scroll area and fills both anew on each rebuild(). The
 * constructor lays out the headings and empty cards once and keeps only the two row layouts;
 * rebuild() empties those, then adds a row per entry, or a single line of text where a list is
 * empty. The entries come from the base class, which is also given the trash limit.
 */
#include "Havlorn/Views/Storage/StorageHistoryView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Storage/StorageHistoryTexts.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Adds a heading with a card under it to `column` and returns the card's inner layout. The card
// itself isn't kept: rebuild() gets it back through parentWidget() when new rows need a parent.
QVBoxLayout* section(const QString& title, QVBoxLayout* column, QWidget* parent) {
    column->addWidget(Kit::plainLabel(title, Fonts::sans(TextStyle::headline), ColorRole::primary, parent));
    auto* card = new Card(10, parent);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(6);
    column->addWidget(card);
    return rows;
}

} // namespace

StorageHistoryView::StorageHistoryView(AppState& state, QWidget* parent)
    : DiskHistoryLists(state, trashLimit, parent) {
    setObjectName("storageHistory");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why the horizontal scroll bar can stay
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    trashRows_ = section(QStringLiteral("Moved to the Trash"), column, content);
    column->addSpacing(8);
    scanRows_ = section(QStringLiteral("Scans"), column, content);
    // The stretch takes the spare height, so short lists keep their cards together at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Comes last because both row layouts must exist by now. A virtual call made in a constructor
    // runs this class's own version.
    rebuild();
}

void StorageHistoryView::rebuild() {
    clear(trashRows_);
    clear(scanRows_);
    QWidget* trashHost = trashRows_->parentWidget();
    if (trashed().empty()) {
        auto* none = Kit::plainLabel(QString::fromLatin1(StorageHistoryTexts::nothingTrashed),
                                     Fonts::sans(TextStyle::callout), ColorRole::secondary, trashHost);
        none->setObjectName("nothingTrashed");
        trashRows_->addWidget(none);
    }
    // Dates and sizes line up from row to row: digits of one width.
    const TrashRowLook look{Fonts::mono(TextStyle::callout),
                            Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                            2,
                            true,
                            QStringLiteral("Put Back"),
                            QStringLiteral("Moves it back where it was")};
    // With 130 entries rows 0 to 99 are made. The same index picks the entry for trashRow() and
    // for its detail text, so both must count along trashed().
    for (std::size_t i = 0; i < std::min(trashed().size(), trashLimit); ++i)
        trashRows_->addWidget(
            trashRow(i, look, Kit::qs(StorageHistoryTexts::trashDetail(trashed()[i])), trashHost));

    QWidget* scanHost = scanRows_->parentWidget();
    if (scans().empty()) {
        auto* none = Kit::plainLabel(QString::fromLatin1(StorageHistoryTexts::noScans),
                                     Fonts::sans(TextStyle::callout), ColorRole::secondary, scanHost);
        none->setObjectName("noScans");
        scanRows_->addWidget(none);
    }
    // Scans have no cap here, and their rows keep the order of scans().
    for (const DiskHistory::Row& scan : scans()) {
        auto* row = new QWidget(scanHost);
        row->setObjectName(Kit::qs("scan-" + scan.scanID));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(Kit::plainLabel(Kit::qs(StorageHistoryTexts::dateTime(scan.time)), row));
        h->addStretch(1);
        auto* summary = Kit::plainLabel(Kit::qs(StorageHistoryTexts::paneSummary(scan)),
                                        Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                                        ColorRole::secondary, row);
        summary->setObjectName("scanSummary");
        h->addWidget(summary);
        scanRows_->addWidget(row);
    }
}

} // namespace havlorn
