/*
 * Loads two lists, the past scans and the entries that can be put back, and builds the rows of the
 * second. Showing the widget starts two background reads; when both have ended, their results
 * replace scans_ and trashed_ together and rebuild() redraws. Putting back also runs in the
 * background and leaves a note for its entry, which trashRow shows in place of the button. A later
 * load or forget() makes the results of an earlier load void.
 */
#include "Havlorn/Views/Storage/DiskHistoryLists.h"

#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace havlorn {

DiskHistoryLists::DiskHistoryLists(AppState& state, std::size_t trashLimit, QWidget* parent)
    : QWidget(parent), state_(state), trashLimit_(trashLimit) {}

void DiskHistoryLists::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void DiskHistoryLists::load() {
    // Ties the results to this request: after two quick showings the first load holds 1 while
    // generation_ is 2, so its results are dropped.
    const std::uint64_t generation = ++generation_;
    DiskState& disk = state_.disk();
    auto scans = QtConcurrent::run(&disk.filePool(), [history = disk.history()] {
        std::vector<DiskHistory::Row> rows = history.scans();
        std::reverse(rows.begin(), rows.end());
        return rows;
    });
    // Both reads run on the one file thread in order, so the second to
    // finish is the restorable list.
    auto pending = std::make_shared<int>(2);
    auto* scansWatcher = new QFutureWatcher<std::vector<DiskHistory::Row>>(this);
    auto* trashWatcher = new QFutureWatcher<std::vector<CleanupLogEntry>>(this);
    // Runs once per watcher: the count goes from 2 to 1, where the first call returns, then to 0.
    // The watchers are released before the generation test, so a load that was overtaken leaves
    // none behind.
    auto finish = [this, generation, pending, scansWatcher, trashWatcher] {
        if (--*pending > 0) return;
        scansWatcher->deleteLater();
        trashWatcher->deleteLater();
        if (generation != generation_) return;
        scans_ =
            scansWatcher->future().resultCount() ? scansWatcher->result() : std::vector<DiskHistory::Row>{};
        trashed_ =
            trashWatcher->future().resultCount() ? trashWatcher->result() : std::vector<CleanupLogEntry>{};
        ++loads_;
        rebuild();
    };
    connect(scansWatcher, &QFutureWatcherBase::finished, this, finish);
    connect(trashWatcher, &QFutureWatcherBase::finished, this, finish);
    scansWatcher->setFuture(scans);
    trashWatcher->setFuture(disk.restorable(trashLimit_));
}

// Matches the whole entry, not its position, so a note finds its row again after a reload. The
// pointer holds until notes_ next grows.
const std::string* DiskHistoryLists::noteFor(const CleanupLogEntry& entry) const {
    for (const auto& [noted, note] : notes_)
        if (noted == entry) return &note;
    return nullptr;
}

void DiskHistoryLists::putBack(std::size_t position) {
    if (position >= trashed_.size() || noteFor(trashed_[position])) return;
    // Copied, since a reload may replace trashed_ before the put-back ends.
    const CleanupLogEntry entry = trashed_[position];
    auto* watcher = new QFutureWatcher<std::string>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, entry] {
        watcher->deleteLater();
        // A note is stored even when no result came, so the rebuilt row shows no button.
        notes_.emplace_back(entry, watcher->future().resultCount() ? watcher->result() : std::string());
        rebuild();
        // An app's file back in its place: the apps lists show it again.
        state_.apps().putBackElsewhere(entry.ruleID);
    });
    watcher->setFuture(state_.disk().putBack(entry));
}

void DiskHistoryLists::forget() {
    // Voids a load still running, which would otherwise fill the lists again after they were
    // cleared. The notes are kept.
    ++generation_;
    scans_.clear();
    trashed_.clear();
    rebuild();
}

// The position must be a valid index into trashed_. The button hands the same number to putBack,
// so the rows must be rebuilt whenever trashed_ changes.
QWidget* DiskHistoryLists::trashRow(std::size_t position, const TrashRowLook& look, const QString& detail,
                                    QWidget* parent) {
    const CleanupLogEntry& entry = trashed_[position];
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("trashRow-%1").arg(position));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->setSpacing(10);
    if (look.symbol) {
        auto* trash = new SymbolView("trash", pointSize(TextStyle::body), ColorRef(ColorRole::secondary), row,
                                     QSize(20, 0));
        trash->setObjectName("trashSymbol");
        h->addWidget(trash);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(look.lineSpacing);
    // The log is a file: its paths are shown escaped.
    auto* path = Kit::plainLabel(Kit::outside(entry.path), look.pathFont, ColorRole::primary, row);
    path->setElide(Qt::ElideMiddle);
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(path);
    auto* details = Kit::plainLabel(detail, look.detailFont, ColorRole::secondary, row);
    details->setObjectName("trashDetail");
    texts->addWidget(details);
    h->addLayout(texts, 1);
    // One element: the path, the detail and the note or the button's title,
    // with the button as its action.
    if (const std::string* note = noteFor(entry)) {
        auto* label =
            Kit::plainLabel(Kit::qs(*note), Fonts::sans(TextStyle::caption), ColorRole::secondary, row);
        label->setObjectName("putBackNote");
        h->addWidget(label);
        Kit::combineAccessibleTexts(row);
    } else {
        auto* put = new QPushButton(look.button, row);
        put->setObjectName("putBack");
        put->setToolTip(look.buttonTip);
        connect(put, &QPushButton::clicked, this, [this, put, position] {
            put->setEnabled(false); // one attempt per row
            putBack(position);
        });
        h->addWidget(put);
        Kit::combineAccessibleTexts(row, put);
    }
    return row;
}

void DiskHistoryLists::clear(QBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater waits for the event loop; hiding takes the widget off the screen at
            // once.
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            // Widgets in a nested box layout belong to that layout's own items, so it is emptied
            // the same way first.
            if (auto* box = qobject_cast<QBoxLayout*>(l)) clear(box);
            l->deleteLater();
        }
        delete item;
    }
}

} // namespace havlorn
