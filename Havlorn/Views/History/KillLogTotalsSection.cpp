/*
 * Fills a card with a range picker, a summary line, one row per total and a few recent entries.
 * Showing the widget, picking another range or a change in the log leads to reload(), which starts
 * two background reads and passes both answers to apply() in one call. apply() stores the totals,
 * sets the summary and replaces the body widget as a whole instead of editing rows. The generation
 * counter ties each pair of reads to the request that started it, so an overtaken request is
 * dropped.
 */
#include "Havlorn/Views/History/KillLogTotalsSection.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/History/HistoryTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace havlorn {

namespace {

// The label takes the stretch, which pushes the figure to the right edge at its own width. The
// object name "value" is the same in each row, so a lookup for it has to start from one row.
QWidget* labelledRow(const QString& label, const QString& value, bool secondary, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    const auto colour = secondary ? ColorRole::secondary : ColorRole::primary;
    line->addWidget(Kit::plainLabel(label, Fonts::sans(TextStyle::body), colour, row), 1);
    auto* figure = Kit::plainLabel(value, Fonts::sans(TextStyle::body), colour, row);
    figure->setObjectName("value");
    line->addWidget(figure);
    return row;
}

// The row is named after the entry's id, so one entry can be found among several. Only the text
// column stretches: in a narrow window the command is shortened before the amount is.
QWidget* latestRow(const KillLogEntry& entry, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromStdString("latest-" + KillLogTexts::entryId(entry)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(8);
    line->addWidget(new Dot(7, QColor(126, 58, 214), row), 0, Qt::AlignVCenter);
    // Made without a parent: addLayout() further down gives it its owner. The labels have the row
    // as parent from the start.
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    auto* top = new QHBoxLayout;
    top->setSpacing(5);
    auto* command = Kit::plainLabel(QString::fromStdString(entry.command), Fonts::sans(TextStyle::body),
                                    ColorRole::primary, row);
    command->setObjectName("command");
    command->setElide(Qt::ElideMiddle);
    top->addWidget(command, 1);
    if (entry.isDryRun()) {
        auto* chip = new Chip(QStringLiteral("dry run"), ChipStyle::neutral, row);
        chip->setObjectName("dryRunChip");
        top->addWidget(chip);
    }
    text->addLayout(top);
    // The stamp holds microseconds and Qt wants milliseconds: 1,500,000 becomes 1,500, or 1.5 s
    // after the epoch. Only the local time of day is kept for the text; the date is dropped here.
    const auto time = QDateTime::fromMSecsSinceEpoch(entry.time.microsSince1970() / 1000).time();
    const auto detail =
        KillLogTexts::detailLine(entry, QLocale().toString(time, QLocale::ShortFormat).toStdString());
    text->addWidget(Kit::plainLabel(QString::fromStdString(detail), Fonts::sans(TextStyle::caption),
                                    ColorRole::secondary, row));
    line->addLayout(text, 1);
    // Digits of one width: the amounts of the rows line up at the right edge.
    auto* amount =
        Kit::plainLabel(QString::fromStdString(KillLogTexts::amountText(entry)),
                        Fonts::monospacedDigits(Fonts::sans(pointSize(TextStyle::body), QFont::DemiBold)),
                        ColorRole::primary, row);
    amount->setObjectName("amount");
    line->addWidget(amount);
    return row;
}

} // namespace

KillLogTotalsSection::KillLogTotalsSection(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    setObjectName("killLogTotals");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(Kit::plainLabel(QStringLiteral("Kill log"), Fonts::sans(TextStyle::headline),
                                      ColorRole::primary, this));
    header->addStretch(1);
    summary_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    summary_->setObjectName("killLogSummary");
    header->addWidget(summary_);
    column->addLayout(header);

    auto* card = new Card(10, this);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(12, 10, 12, 10);
    auto* picker = new QHBoxLayout;
    picker->addWidget(
        Kit::plainLabel(QStringLiteral("Range"), Fonts::sans(TextStyle::body), ColorRole::primary, card), 1);
    // A button group is exclusive by default, so checking one range unchecks the last. Each
    // button's id is its number of days, which lets idClicked carry the range itself and setDays()
    // find the button again.
    range_ = new QButtonGroup(this);
    for (const auto& option : KillLogTexts::rangeOptions) {
        auto* button = new QPushButton(QString::fromLatin1(option.label), card);
        button->setObjectName(QStringLiteral("range%1").arg(option.days));
        button->setCheckable(true);
        button->setChecked(option.days == days_);
        range_->addButton(button, option.days);
        picker->addWidget(button);
    }
    styleSegments(range_);
    picker->setSpacing(0);
    inside->addLayout(picker);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    inside->addLayout(rows_);
    column->addWidget(card);
    // idClicked comes from clicks and not from setChecked(), so setDays() can check a button
    // without being called a second time.
    connect(range_, &QButtonGroup::idClicked, this, [this](int days) { setDays(days); });
    // A hidden section skips the read. Nothing is lost by that, as showEvent() loads again.
    watch(state_, {StateField::killLogStamp, StateField::killLogProblem}, this, [this] {
        if (isVisible()) reload();
    });
    // Gives the section a body and a summary before the first load has answered.
    apply({}, {});
}

// Serves clicks and callers in code alike, so it marks the button itself. The null check covers a
// number that no option has, and choosing the current range again starts no load.
void KillLogTotalsSection::setDays(int days) {
    if (auto* button = range_->button(days)) button->setChecked(true);
    if (days == days_) return;
    days_ = days;
    reload();
}

void KillLogTotalsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

// Each call gets its own number. If load 4 is still running when another range starts load 5,
// generation_ is 5 by the time load 4 ends, and its answer is dropped even if it arrives last.
void KillLogTotalsSection::reload() {
    const auto generation = ++generation_;
    // The start of the range is worked out from the clock at each load, so a section left open
    // past midnight moves on with its next reload.
    auto totals = state_.killTotals(KillLogTexts::rangeStart(state_.time().now(), days_));
    // The three newest are picked on the pool: the log holds up to 10,000.
    auto entries = state_.killLogEntries().then(
        &state_.ioPool(), [](const std::vector<KillLogEntry>& all) { return KillLogTexts::latest(all); });
    // Both answers are applied together, once the later one is in.
    auto pending = std::make_shared<int>(2);
    auto* totalsWatcher = new QFutureWatcher<KillLogTotals>(this);
    auto* entriesWatcher = new QFutureWatcher<std::vector<KillLogEntry>>(this);
    // Each connect() keeps its own copy of this lambda, so the count sits behind a shared pointer:
    // two plain ints would each stop at 1. Both calls arrive on the GUI thread, so the count needs
    // no lock.
    const auto finish = [this, generation, pending, totalsWatcher, entriesWatcher] {
        // The first answer takes the count from 2 to 1 and leaves; the second takes it to 0 and
        // goes on. The watchers are freed after this line, so the first one still holds its result
        // when the second ends.
        if (--*pending > 0) return;
        totalsWatcher->deleteLater();
        entriesWatcher->deleteLater();
        // Checked after the clean-up, so an overtaken load frees its watchers too.
        if (generation != generation_) return;
        // A future can finish without a result, and result() must not be called then. Empty totals
        // stand in for it.
        auto t = totalsWatcher->future().resultCount() ? totalsWatcher->result() : KillLogTotals{};
        auto e =
            entriesWatcher->future().resultCount() ? entriesWatcher->result() : std::vector<KillLogEntry>{};
        apply(std::move(t), std::move(e));
    };
    // Connected before setFuture(), so that a future which is already done cannot finish unheard.
    connect(totalsWatcher, &QFutureWatcherBase::finished, this, finish);
    connect(entriesWatcher, &QFutureWatcherBase::finished, this, finish);
    totalsWatcher->setFuture(totals);
    entriesWatcher->setFuture(entries);
}

void KillLogTotalsSection::apply(KillLogTotals totals, std::vector<KillLogEntry> latest) {
    totals_ = std::move(totals);
    // Figures of a log that could not be read would be a false zero.
    if (const auto& problem = state_.killLogProblem()) {
        const auto text = KillLogTexts::unreadableBanner(state_.killLog().url().string(), *problem);
        summary_->setText(QString::fromStdString(text.title));
        summary_->setToolTip(QString::fromStdString(text.detail));
        summary_->setColor(ColorRole::warn);
    } else {
        summary_->setText(QString::fromStdString(KillLogTexts::header(totals_, days_)));
        // The same label may still carry the tooltip and the warning colour of an earlier problem,
        // so both are put back.
        summary_->setToolTip({});
        summary_->setColor(ColorRole::secondary);
    }
    // Deleting the body takes its rows along and removes it from rows_, so old and new never stand
    // side by side. On the first call body_ is null, which delete allows.
    delete body_;
    body_ = new QWidget(this);
    auto* list = new QVBoxLayout(body_);
    list->setContentsMargins(0, 4, 0, 0);
    list->setSpacing(0);
    for (const auto& row : KillLogTexts::rows(totals_))
        list->addWidget(labelledRow(QString::fromStdString(row.label), QString::fromStdString(row.value),
                                    row.secondary, body_));
    for (const auto& entry : latest)
        list->addWidget(latestRow(entry, body_));
    rows_->addWidget(body_);
}

} // namespace havlorn
