#include "Havlorn/Views/Storage/DiskConfirmSheet.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "HavlornCore/disk/DiskSize.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace havlorn {

namespace {

QLabel* text(const QString& s, TextStyle style, QWidget* parent, bool secondary = false, bool mono = false) {
    auto* l = new QLabel(s, parent);
    l->setFont(mono ? Fonts::mono(style) : Fonts::sans(style));
    l->setWordWrap(true);
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Kit::color(ColorRole::secondary, parent));
        l->setPalette(p);
    }
    return l;
}

} // namespace

ConfirmGroup::ConfirmGroup(const ConfirmGroupModel& m, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(new SymbolView(m.symbol, 12, ColorRef(ColorRole::secondary), this));
    QString head = Kit::qs(m.title) + QStringLiteral("  ") + QString::number(m.count);
    auto* title = text(head, TextStyle::headline, this);
    header->addWidget(title, 1);
    if (m.bytes) header->addWidget(text(Kit::qs(DiskSize::text(*m.bytes)), TextStyle::callout, this, true));
    column->addLayout(header);
    for (const ConfirmRowModel& r : m.rows) {
        auto* row = new QHBoxLayout;
        auto* left = new QVBoxLayout;
        left->setSpacing(1);
        left->addWidget(text(Kit::qs(r.label), TextStyle::callout, this));
        if (!r.detail.empty()) left->addWidget(text(Kit::qs(r.detail), TextStyle::caption, this, true, true));
        if (r.note) left->addWidget(text(Kit::qs(*r.note), TextStyle::caption, this, true));
        row->addLayout(left, 1);
        if (r.bytes)
            row->addWidget(text(Kit::qs(DiskSize::text(*r.bytes)), TextStyle::callout, this, true), 0,
                           Qt::AlignTop);
        column->addLayout(row);
    }
    if (m.footer) column->addWidget(text(Kit::qs(*m.footer), TextStyle::caption, this, true));
}

void ConfirmGroup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Kit::color(ColorRole::cardStroke, this), 0.5));
    p.setBrush(Kit::color(ColorRole::cardFill, this));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
}

DiskConfirmSheet::DiskConfirmSheet(AppState& state, FileChooser& files, QWidget* parent)
    : QDialog(parent), state_(state), files_(files) {
    setObjectName("cleanupSheet");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 16);
    column_->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new CategoryBadge("sparkles", ColorRole::accent, 40, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = text({}, TextStyle::title2, this);
    QFont bold = title_->font();
    bold.setWeight(QFont::DemiBold);
    title_->setFont(bold);
    titles->addWidget(title_);
    titles->addWidget(text(QString::fromUtf8(CleanupSheetModel::subtitle), TextStyle::callout, this, true));
    header->addLayout(titles, 1);
    column_->addLayout(header);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumHeight(240);
    auto* holder = new QWidget(scroll);
    bodyColumn_ = new QVBoxLayout(holder);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    column_->addWidget(scroll, 1);
    summary_ = text({}, TextStyle::callout, this);
    column_->addWidget(summary_);
    archive_ = new QCheckBox(QStringLiteral("Archive agent chats to a folder first"), this);
    connect(archive_, &QCheckBox::clicked, this, [this](bool on) { chooseArchive(on); });
    column_->addWidget(archive_);
    message_ = text({}, TextStyle::callout, this, true);
    column_->addWidget(message_);
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::plan && !state_.disk().plan()) {
            QDialog::done(QDialog::Rejected); // the plan went: nothing to dismiss
            return;
        }
        // Every line a tool prints changes the run's lines: those changes
        // are gathered into one rebuild after the events already queued.
        if (f == DiskField::runLines && state_.disk().running()) {
            if (!linesPending_) {
                linesPending_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (linesPending_) rebuild();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        rebuild();
    });
    rebuild();
}

QPushButton* DiskConfirmSheet::button(const QString& label) const {
    for (auto* b : findChildren<QPushButton*>())
        if (b->text() == label) return b;
    return nullptr;
}

void DiskConfirmSheet::rebuild() {
    linesPending_ = false;
    const DiskState& disk = state_.disk();
    if (!disk.plan()) return;
    const CleanupPlan& plan = *disk.plan();
    model_ = CleanupSheetModel::of({&plan, disk.running(), !disk.runLines().empty(),
                                    disk.dryRun().has_value(), disk.freeBefore(), disk.freeAfter()});
    title_->setText(Kit::qs(model_.title));
    summary_->setText(Kit::qs(model_.summary));
    summary_->setVisible(!model_.summary.empty());
    archive_->setVisible(model_.phase == CleanupSheetModel::Phase::review && model_.hasArchivable);
    archive_->setChecked(disk.archiveFolder().has_value());
    message_->setVisible(disk.sheetMessage().has_value());
    message_->setText(Kit::qs(disk.sheetMessage().value_or("")));

    // Later: a button of the old body or footer may be the one being clicked.
    if (body_) {
        body_->hide();
        body_->deleteLater();
    }
    body_ = new QWidget;
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    if (model_.phase != CleanupSheetModel::Phase::review) {
        for (const DiskRunLine& line : disk.runLines()) {
            auto* row = new QHBoxLayout;
            auto* left = new QVBoxLayout;
            left->addWidget(text(Kit::qs(line.label), TextStyle::callout, body_));
            for (const auto& out : CleanupSheetModel::outputTail(line.output))
                left->addWidget(text(Kit::qs(out), TextStyle::caption, body_, true, true));
            row->addLayout(left, 1);
            row->addWidget(text(Kit::qs(line.status), TextStyle::callout, body_, true), 0, Qt::AlignTop);
            if (CleanupSheetModel::offersPutBack(line.result, disk.running())) {
                auto* put = Kit::secondaryButton(QStringLiteral("Put back"), body_);
                put->setAutoDefault(false);
                connect(put, &QPushButton::clicked, this, [this, line] {
                    if (state_.disk().plan()) state_.disk().putBack(line, *state_.disk().plan());
                });
                row->addWidget(put, 0, Qt::AlignTop);
            }
            body->addLayout(row);
        }
    } else if (disk.dryRun()) {
        body->addWidget(text(QStringLiteral("Dry run: nothing ran or moved."), TextStyle::headline, body_));
        for (const auto& line : *disk.dryRun()) {
            body->addWidget(text(Kit::qs(line.item.label), TextStyle::callout, body_));
            body->addWidget(
                text(Kit::qs(CleanupSheetModel::dryRunText(line)), TextStyle::caption, body_, true, true));
            if (line.toolOutput) {
                QStringList lines = Kit::qs(*line.toolOutput).split('\n');
                if (lines.size() > 8) lines = lines.mid(0, 8);
                body->addWidget(text(lines.join('\n'), TextStyle::caption, body_, true, true));
            }
        }
    } else {
        for (const auto& card : model_.cards)
            body->addWidget(new ConfirmGroup(card, body_));
    }
    body->addStretch(1);
    bodyColumn_->addWidget(body_);

    if (footer_) {
        footer_->hide();
        footer_->deleteLater();
    }
    footer_ = new QWidget(this);
    auto* row = new QHBoxLayout(footer_);
    row->setContentsMargins(0, 0, 0, 0);
    const auto add = [&](const SheetButton& b, bool prominent, auto action) {
        QPushButton* button = prominent ? static_cast<QPushButton*>(Kit::prominentButton(
                                              Kit::qs(b.label), ColorRef(Rgba{232, 70, 61, 1.0}), footer_))
                                        : Kit::secondaryButton(Kit::qs(b.label), footer_);
        button->setAutoDefault(false);
        button->setEnabled(b.enabled);
        if (b.tooltip) button->setToolTip(Kit::qs(*b.tooltip));
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
        return button;
    };
    switch (model_.phase) {
    case CleanupSheetModel::Phase::review:
        add(model_.copyScript, false, [this] { state_.copyCleanupScript(); });
        add(model_.dryRun, false, [this] {
            if (state_.disk().dryRun())
                state_.disk().setDryRun(std::nullopt);
            else
                state_.dryRunCleanup();
        });
        row->addStretch(1);
        add(model_.cancel, false, [this] { reject(); });
        add(model_.runInTerminal, false, [this] {
            if (state_.disk().plan()) state_.disk().runInTerminal(*state_.disk().plan());
        });
        add(model_.cleanUp, true, [this] {
            if (state_.disk().plan()) state_.cleanUpInApp(*state_.disk().plan());
        });
        break;
    case CleanupSheetModel::Phase::running:
        row->addStretch(1);
        add({"Stop", true, std::nullopt}, false, [this] {
            if (state_.disk().runner()) state_.disk().runner()->stop();
        });
        break;
    case CleanupSheetModel::Phase::finished: {
        row->addStretch(1);
        add({"Re-scan", true, std::nullopt}, false, [this] {
            state_.disk().dismissPlan();
            state_.scanDisk();
        });
        QPushButton* done = add({"Done", true, std::nullopt}, false, [this] { state_.disk().dismissPlan(); });
        done->setDefault(true);
        break;
    }
    }
    column_->addWidget(footer_);
}

void DiskConfirmSheet::chooseArchive(bool on) {
    if (!on) {
        state_.disk().setArchiveFolder(std::nullopt);
        return;
    }
    archive_->setChecked(false); // ticked only once a folder is chosen
    FileChooser::Request request;
    request.mode = FileChooser::Mode::folder;
    request.title = QStringLiteral("Archive agent chats");
    request.acceptLabel = QStringLiteral("Archive here");
    files_.choose(this, request, [this](std::optional<QString> path) {
        if (path) state_.disk().setArchiveFolder(path->toStdString());
        rebuild();
    });
}

void DiskConfirmSheet::reject() {
    if (state_.disk().running()) return;
    state_.disk().dismissPlan(); // the plan's change closes the sheet
    if (isVisible()) QDialog::reject();
}

void DiskConfirmSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && state_.disk().running()) {
        if (state_.disk().runner()) state_.disk().runner()->stop();
        return;
    }
    // Review has no default action: Return must not start anything.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        model_.phase != CleanupSheetModel::Phase::finished)
        return;
    QDialog::keyPressEvent(event);
}

void DiskConfirmSheet::closeEvent(QCloseEvent* event) {
    if (state_.disk().running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace havlorn
