/*
 * Shows the kill log in a table and offers to clear it or export it as CSV. reload() reads the
 * entries through a future and puts them into the model, which then also decides whether export is
 * enabled. Export writes the entries held by the model and does not read the log again. Loading
 * and clearing share one generation counter, so a load that began before a clear cannot bring the
 * old rows back.
 */
#include "Havlorn/Views/History/LogSettings.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/History/KillLogModel.h"
#include "Havlorn/Views/History/SaveOnPool.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

LogSettings::LogSettings(AppState& state, FileChooser* files, QWidget* parent)
    : QWidget(parent), state_(state), files_(files) {
    setObjectName("logSettings");
    // A chooser passed in is borrowed and has to outlive this view. ownFiles_ is filled only when
    // none was given, and files_ is the pointer used in both cases.
    if (!files_) {
        ownFiles_ = std::make_unique<DialogFileChooser>();
        files_ = ownFiles_.get();
    }
    model_ = new KillLogModel(this);
    table_ = new QTableView(this);
    table_->setObjectName("killLogTable");
    table_->setModel(model_);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setAccessibleName(QStringLiteral("Kill log"));
    // One stop: the arrows walk the stops, Tab leaves.
    Kit::makeKeyboardItemView(table_);
    auto* header = table_->horizontalHeader();
    header->setSectionsClickable(false);
    // Sets the mode of all columns, so it has to come before the stretch for the command column,
    // which it would undo. The model is already attached, as a mode for a single column needs that
    // column to exist.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(KillLogModel::command, QHeaderView::Stretch);
    // Wide enough for the locale's longest date and time: 28 Sep, 22:59 local.
    const QDateTime widest(QDate(2026, 9, 28), QTime(22, 59, 59));
    // Qt gives milliseconds and Timestamp takes microseconds, hence the factor of 1000.
    const QString sample =
        KillLogModel::timeText(Timestamp::fromMicrosSince1970(widest.toMSecsSinceEpoch() * 1000));
    // At least 130 pixels: a sample 150 wide gives 166 with the margin, one 100 wide gives 116 and
    // is raised to 130.
    header->resizeSection(KillLogModel::time,
                          std::max(130, table_->fontMetrics().horizontalAdvance(sample) + 16));
    header->resizeSection(KillLogModel::origin, 90);
    header->resizeSection(KillLogModel::freed, 70);
    // A stop that needed both signals reads whole: "SIGTERM, SIGKILL".
    const int signalText = table_->fontMetrics().horizontalAdvance(QStringLiteral("SIGTERM, SIGKILL"));
    // Kept between 60 and 120 pixels: a text 110 wide would need 126 and gets 120, so that a large
    // font leaves room for the command.
    header->resizeSection(KillLogModel::signal, std::clamp(signalText + 16, 60, 120));
    header->resizeSection(KillLogModel::trigger, 70);

    clear_ = new QPushButton(QStringLiteral("Clear history"), this);
    clear_->setObjectName("clearKillLog");
    // Beside the page's other history and export buttons, each says what it acts on.
    clear_->setAccessibleName(QStringLiteral("Clear the kill log"));
    export_ = new QPushButton(QStringLiteral("Export CSV"), this);
    export_->setObjectName("exportKillLog");
    export_->setAccessibleName(QStringLiteral("Export the kill log as CSV"));
    // Stays off until a load has brought at least one entry.
    export_->setEnabled(false);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(clear_);
    buttons->addWidget(export_);
    column->addLayout(buttons);

    connect(clear_, &QPushButton::clicked, this, [this] {
        auto* box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Clear the kill log and recorded ancestry?"),
            QStringLiteral("Clear the kill log and recorded ancestry?"), QMessageBox::Cancel, this);
        box->setObjectName("clearKillLogConfirm");
        // open() returns at once, so the box lives on the heap and deletes itself when closed.
        // Only the destructive button is connected to the clearing; Cancel just closes the box.
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto* clear = box->addButton(QStringLiteral("Clear history"), QMessageBox::DestructiveRole);
        clear->setObjectName("confirmClearKillLog");
        connect(clear, &QPushButton::clicked, this, [this] { clearHistory(); });
        box->open();
    });
    connect(export_, &QPushButton::clicked, this, [this] { exportCSV(); });
    watch(state_, {StateField::killLogStamp}, this, [this] {
        if (isVisible()) reload();
    });
}

// Defined here because the header only declares FileChooser, and destroying ownFiles_ needs the
// full type.
LogSettings::~LogSettings() = default;

void LogSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void LogSettings::reload() {
    const auto generation = ++generation_;
    auto* watcher = new QFutureWatcher<std::vector<KillLogEntry>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // An overtaken load, or one that ended without a result, leaves table and button as they
        // are. The count is checked before takeResult(), which needs a result to be there and
        // moves it out of the future.
        if (generation != generation_ || watcher->future().resultCount() == 0) return;
        model_->setEntries(watcher->future().takeResult());
        export_->setEnabled(!model_->entries().empty());
    });
    watcher->setFuture(state_.killLogEntries());
}

void LogSettings::clearHistory() {
    // A load still under way read the old log.
    ++generation_;
    try {
        state_.killLog().clear();
    } catch (const std::exception&) {
        // The next load shows whatever the file still holds.
    }
    // From here on the steps run whether or not clear() threw.
    state_.clearAncestry();
    state_.reloadFreedTotals();
    // Emptied at once, without waiting for the log's change to start a load.
    model_->setEntries({});
    export_->setEnabled(false);
}

// Callers in code can get here without the button, so the empty case is checked again.
void LogSettings::exportCSV() {
    if (model_->entries().empty()) return;
    // The closure carries its own copy of the entries. It runs on the pool, where the model of the
    // GUI thread must not be read, and a reload in the meantime does not alter the export.
    saveOnPool(this, *files_, state_.ioPool(),
               {QStringLiteral("Export the kill log"),
                QStringLiteral("havlorn-kill-log.csv"),
                [entries = model_->entries()] { return QByteArray::fromStdString(KillLog::csv(entries)); },
                {}});
}

} // namespace havlorn
