/*
 * Shows the saved scans and the restorable Trash items on one card, with the export and clear
 * buttons between them. The constructor lays out the fixed parts once and leaves two empty
 * columns, which rebuild() empties and refills from the lists that DiskHistoryLists holds. Both
 * buttons act on the storage state rather than on the rows: export hands the history to the file
 * pool, and clearing wipes it there before the base class is told to forget what it lists.
 */
#include "Havlorn/Views/Storage/DiskHistorySection.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Storage/StorageHistoryTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/History/SaveOnPool.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

// The buttons must exist before the closing rebuild() call, which finds the card through export_
// and sets whether export is enabled.
DiskHistorySection::DiskHistorySection(AppState& state, FileChooser& files, QWidget* parent)
    : DiskHistoryLists(state, trashLimit, parent), files_(files) {
    setObjectName("diskHistorySection");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto* title = Kit::plainLabel(QStringLiteral("History"), Fonts::sans(13, QFont::DemiBold),
                                  ColorRole::primary, this);
    title->setContentsMargins(4, 0, 0, 0);
    outer->addWidget(title);
    auto* card = new Card(8, this);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);

    scanRows_ = new QVBoxLayout;
    scanRows_->setSpacing(4);
    column->addLayout(scanRows_);

    auto* buttons = new QHBoxLayout;
    export_ = new QPushButton(QStringLiteral("Export CSV"), card);
    export_->setObjectName("exportHistory");
    export_->setAccessibleName(QStringLiteral("Export disk history as CSV"));
    clear_ = new QPushButton(QStringLiteral("Clear history"), card);
    clear_->setObjectName("clearHistory");
    clear_->setAccessibleName(QStringLiteral("Clear disk history"));
    buttons->addWidget(export_);
    buttons->addStretch(1);
    buttons->addWidget(clear_);
    column->addLayout(buttons);
    auto* privacy = Kit::plainLabel(QString::fromLatin1(StorageHistoryTexts::privacyLine),
                                    Fonts::sans(TextStyle::caption), ColorRole::secondary, card);
    privacy->setWordWrap(true);
    column->addWidget(privacy);

    trashRows_ = new QVBoxLayout;
    trashRows_->setSpacing(4);
    column->addLayout(trashRows_);
    outer->addWidget(card);

    connect(export_, &QPushButton::clicked, this, [this] { exportCSV(); });
    connect(clear_, &QPushButton::clicked, this, [this] { askToClear(); });
    // Until a first read has filled the lists, this gives the line for no scans and a disabled
    // Export button.
    rebuild();
}

void DiskHistorySection::rebuild() {
    clear(scanRows_);
    clear(trashRows_);
    // The card is not kept as a member. It is the export button's parent, so new rows get the same
    // parent as the fixed parts.
    QWidget* host = export_->parentWidget();
    if (scans().empty()) {
        auto* none = Kit::plainLabel(QString::fromLatin1(StorageHistoryTexts::noScans),
                                     Fonts::sans(TextStyle::caption), ColorRole::secondary, host);
        none->setObjectName("noScans");
        scanRows_->addWidget(none);
    }
    for (const DiskHistory::Row& scan : scans()) {
        auto* row = new QWidget(host);
        row->setObjectName(Kit::qs("scan-" + scan.scanID));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(Kit::plainLabel(Kit::qs(StorageHistoryTexts::dateTime(scan.time)), row));
        h->addStretch(1);
        auto* summary = Kit::plainLabel(Kit::qs(StorageHistoryTexts::sectionSummary(scan)),
                                        Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                                        ColorRole::secondary, row);
        summary->setObjectName("scanSummary");
        h->addWidget(summary);
        scanRows_->addWidget(row);
    }
    // Clear stays enabled even with no scans listed, while Export needs at least one.
    export_->setEnabled(!scans().empty());

    // With nothing to put back there is no heading either; the column was already emptied above.
    if (trashed().empty()) return;
    QFont heading = Fonts::sans(TextStyle::callout);
    heading.setWeight(QFont::DemiBold);
    auto* moved = Kit::plainLabel(QStringLiteral("Moved to the Trash"), heading, ColorRole::primary, host);
    moved->setObjectName("movedToTrash");
    trashRows_->addWidget(moved);
    const TrashRowLook look{Fonts::mono(TextStyle::caption),
                            Fonts::sans(TextStyle::caption2),
                            1,
                            false,
                            QStringLiteral("Put back"),
                            {}};
    // The index is the entry's position in trashed(), which trashRow() takes to identify the item,
    // so the rows must keep that order. With 12 entries 12 rows are made, with 45 only the first
    // 30.
    for (std::size_t i = 0; i < std::min(trashed().size(), trashLimit); ++i)
        trashRows_->addWidget(
            trashRow(i, look, Kit::qs(StorageHistoryTexts::dateTime(trashed()[i].time)), host));
}

void DiskHistorySection::exportCSV() {
    SaveRequest request;
    request.title = QStringLiteral("Export CSV");
    request.fileName = QString::fromLatin1(StorageHistoryTexts::exportName);
    // The closure holds its own copy of the history object, so producing the bytes does not go
    // back through state_ from another thread.
    request.bytes = [history = state_.disk().history()] {
        return QByteArray::fromStdString(history.exportData());
    };
    saveOnPool(this, files_, state_.disk().filePool(), std::move(request));
}

void DiskHistorySection::askToClear() {
    // One question at a time: a further request while it is up does nothing.
    if (question_) return;
    question_ = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(StorageHistoryTexts::clearQuestion),
                                {}, QMessageBox::Cancel, this);
    question_->setObjectName("clearHistoryQuestion");
    question_->setText(QString::fromLatin1(StorageHistoryTexts::clearQuestion));
    question_->setWindowModality(Qt::WindowModal);
    question_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm =
        question_->addButton(QStringLiteral("Clear history"), QMessageBox::DestructiveRole);
    // Only the destructive button clears; Cancel just closes the box. The stored history goes
    // first, then the rows.
    connect(confirm, &QPushButton::clicked, this, [this] {
        state_.disk().clearHistory();
        forget();
    });
    // The box deletes itself on closing. Without this reset question_ would dangle, and the check
    // at the top would refuse every later request.
    connect(question_, &QObject::destroyed, this, [this] { question_ = nullptr; });
    // open() returns at once, so the answer arrives through the confirm button's signal and not
    // here.
    question_->open();
}

} // namespace havlorn
