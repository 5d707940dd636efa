/*
 * Shows a cleanup plan for confirmation, starts it, follows its progress and shows the result, all
 * in one dialog. The state lives in DiskState: most buttons only call into it or into AppState,
 * and its changed signal comes back through follow(), which rebuilds the part concerned. refresh()
 * then derives a fresh model and decides from its phase which page, texts and buttons show.
 * Closing takes the same path: dismissing the plan clears it, and that change ends the dialog. The
 * builders must run before refresh(), because it ends by measuring the filled sheet.
 */
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

using Kit::qs;

// Labels wrap unless told otherwise. Callers pass false for short texts that must stay on one
// line, such as sizes, a group's title and a run line's status.
Label* text(const QString& s, const QFont& font, ColorRef color, QWidget* parent, bool wrap = true) {
    Label* l = Kit::plainLabel(s, font, color, parent);
    l->setWordWrap(wrap);
    return l;
}

QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// A line's own spacing: a nested layout would take its column's.
constexpr int topSpacing = 8;

// The count beside a card's title, on a capsule.
class CountBadge : public Label {
  public:
    CountBadge(std::size_t count, QWidget* parent) : Label(QString::number(count), parent) {
        setFont(Fonts::monospacedDigits(weighted(Fonts::sans(TextStyle::caption), QFont::DemiBold)));
        setContentsMargins(6, 1, 6, 1);
        setAlignment(Qt::AlignCenter);
        // Fixed in both directions, so the header row cannot stretch the capsule beyond its
        // number.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before Label paints its text, since a widget may
            // have only one active painter at a time. Half the height as radius makes the ends
            // round: 9 for a badge 18 high.
            QPainter p(this);
            Kit::paintRounded(p, QRectF(rect()), height() / 2.0, Kit::color(ColorRole::quaternary, this));
        }
        Label::paintEvent(event);
    }
};

// The framed ground of a card's rows.
class CardGround : public QWidget {
  public:
    explicit CardGround(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Kit::paintRounded(p, QRectF(rect()), 10, Kit::resolve(ColorRef(ColorRole::quaternary, 0.35), this));
    }
};

} // namespace

// ---- groups and rows --------------------------------------------------------------

ConfirmScroll::ConfirmScroll(int minimum, int maximum, int width, QWidget* parent)
    : QScrollArea(parent), minimum_(minimum), maximum_(maximum), width_(width) {}

// Asks for the height of the content, held between the two bounds, so a short plan gives a short
// sheet and a long one scrolls. With bounds of 100 and 400, content of 250 gives 250, content of
// 900 gives 400, and no content gives 100. Wrapped labels grow taller as they get narrower, so the
// height is worked out for the viewport's width where the layout supports it.
QSize ConfirmScroll::sizeHint() const {
    const int width = viewport()->width() > 0 ? viewport()->width() : width_;
    int height = 0;
    if (QWidget* w = widget()) {
        QLayout* l = w->layout();
        height = l && l->hasHeightForWidth() ? l->totalHeightForWidth(width) : w->sizeHint().height();
    }
    return {width, std::clamp(height, minimum_, maximum_)};
}

// Lets a layout squeeze the body down to its minimum, whatever the content's height, before the
// rows around it have to give way.
QSize ConfirmScroll::minimumSizeHint() const { return {100, minimum_}; }

ConfirmRow::ConfirmRow(const ConfirmRowModel& m, QWidget* parent) : QWidget(parent) {
    Kit::combineAccessibleTexts(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // A row with nothing but a label is a plain sentence and gets neither the heavier font nor a
    // size column. A size of zero still counts as a size, because only its presence is tested.
    const bool sentence = m.detail.empty() && !m.bytes && !m.note;
    if (sentence) {
        row->addWidget(text(qs(m.label), Fonts::sans(TextStyle::callout), ColorRole::primary, this));
        return;
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(text(qs(m.label), weighted(Fonts::sans(TextStyle::callout), QFont::Medium),
                          ColorRole::primary, this));
    if (!m.detail.empty()) {
        auto* detail =
            new SelectableText(qs(m.detail), Fonts::mono(TextStyle::caption), ColorRole::secondary, this);
        detail->setObjectName("detail");
        lines->addWidget(detail);
    }
    if (m.note)
        lines->addWidget(text(qs(*m.note), Fonts::sans(TextStyle::caption2), ColorRole::secondary, this));
    // The stretch gives the texts all the spare width, which pushes the size to the right edge.
    row->addLayout(lines, 1);
    if (m.bytes) {
        // The label's font size, so the top of the two lines puts both on one baseline.
        Label* size =
            text(qs(DiskSize::text(*m.bytes)), Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                 ColorRole::primary, this, false);
        size->setObjectName("size");
        row->addWidget(size, 0, Qt::AlignTop);
    }
}

ConfirmGroup::ConfirmGroup(const ConfirmGroupModel& m, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    header_ = new QWidget(this);
    header_->setObjectName("groupHeader");
    Kit::combineAccessibleTexts(header_);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    head->addWidget(new SymbolView(m.symbol, 13, ColorRef(ColorRole::secondary), header_));
    head->addWidget(text(qs(m.title), Fonts::sans(TextStyle::headline), ColorRole::primary, header_, false));
    // The number comes from the model's own count; nothing here ties it to the number of rows
    // drawn below.
    auto* badge = new CountBadge(m.count, header_);
    badge->setObjectName("count");
    head->addWidget(badge);
    head->addStretch(1);
    if (m.bytes) {
        Label* size = text(qs(DiskSize::text(*m.bytes)),
                           Fonts::monospacedDigits(weighted(Fonts::sans(TextStyle::callout), QFont::Medium)),
                           ColorRole::secondary, header_, false);
        size->setObjectName("size");
        head->addWidget(size);
    }
    column->addWidget(header_);

    card_ = new CardGround(this);
    card_->setObjectName("groupCard");
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(10, 10, 10, 10);
    rows_->setSpacing(8);
    for (const ConfirmRowModel& r : m.rows)
        rows_->addWidget(new ConfirmRow(r, card_));
    column->addWidget(card_);
    if (m.footer)
        column->addWidget(text(qs(*m.footer), Fonts::sans(TextStyle::caption), ColorRole::secondary, this));
}

// ---- run lines ------------------------------------------------------------------------

// One line of the run, changed in place as its step goes on.
class DiskConfirmSheet::RunRow : public QWidget {
  public:
    // Builds the line empty, with its button and output hidden. showLine() must follow before the
    // row says anything, and it can be called again any number of times.
    RunRow(DiskConfirmSheet& sheet, QWidget* parent) : QWidget(parent) {
        setObjectName("runLine");
        Kit::combineAccessibleTexts(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(topSpacing);
        label_ = text({}, weighted(Fonts::sans(TextStyle::callout), QFont::Medium), ColorRole::primary, this);
        top->addWidget(label_, 1);
        status_ = text({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this, false);
        status_->setObjectName("status");
        top->addWidget(status_);
        putBack_ = Kit::secondaryButton(QStringLiteral("Put back"), this);
        // Inside a dialog a push button is an auto-default button unless told otherwise, and
        // Return could then press it.
        putBack_->setAutoDefault(false);
        putBack_->setFont(Fonts::sans(TextStyle::caption));
        putBack_->hide();
        // Uses line_ as last shown, so the click acts on the result the user sees. The plan is
        // looked up at the time of the click and may be gone by then.
        connect(putBack_, &QPushButton::clicked, this, [this, &sheet] {
            DiskState& disk = sheet.state_.disk();
            if (disk.plan()) disk.putBack(line_, *disk.plan());
        });
        top->addWidget(putBack_);
        column->addLayout(top);
        output_ = text({}, Fonts::mono(TextStyle::caption2), ColorRole::secondary, this);
        output_->setObjectName("output");
        output_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        output_->hide();
        column->addWidget(output_);
    }

    // Keeps its own copy of the line for the Put back click, since the caller's list can change
    // between two redraws. The model decides whether Put back is offered, from the line's result
    // and whether a run is going on.
    void showLine(const DiskRunLine& line, bool running) {
        line_ = line;
        label_->setText(qs(line.label));
        status_->setText(Kit::outside(line.status)); // a failure may quote a file or a tool
        putBack_->setVisible(CleanupSheetModel::offersPutBack(line.result, running));
        QStringList tail;
        for (const std::string& out : CleanupSheetModel::outputTail(line.output))
            tail << Kit::outside(out);
        output_->setText(tail.join(u'\n'));
        // An empty tail hides the label altogether, so a silent step leaves no blank line in the
        // row.
        output_->setVisible(!tail.isEmpty());
    }

  private:
    DiskRunLine line_;
    Label* label_;
    Label* status_;
    QPushButton* putBack_;
    Label* output_;
};

// ---- the sheet ------------------------------------------------------------------------

DiskConfirmSheet::DiskConfirmSheet(AppState& state, FileChooser& files, QWidget* parent)
    : QDialog(parent), state_(state), files_(files) {
    setObjectName("cleanupSheet");
    setWindowModality(Qt::WindowModal);
    // The width never changes; only the height follows the content, through fitHeight().
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new CategoryBadge("sparkles", ColorRole::accent, 40, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = text({}, weighted(Fonts::sans(TextStyle::title2), QFont::DemiBold), ColorRole::primary, this);
    title_->setObjectName("title");
    titles->addWidget(title_);
    titles->addWidget(text(QString::fromUtf8(CleanupSheetModel::subtitle), Fonts::sans(TextStyle::callout),
                           ColorRole::secondary, this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The fallback width is the sheet's less its two side margins of 20, which is what the body
    // gets inside the column.
    scroll_ = new ConfirmScroll(bodyMinimum, bodyMaximum, sheetWidth - 40, this);
    scroll_->setObjectName("sheetBody");
    // The holder takes the viewport's width, so long texts wrap instead of running off sideways,
    // where no scroll bar would reach them.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget(scroll_);
    holder->setAutoFillBackground(false);
    auto* bodyColumn = new QVBoxLayout(holder);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    cards_ = new QWidget(holder);
    cards_->setObjectName("cards");
    dryRun_ = new QWidget(holder);
    dryRun_->setObjectName("dryRun");
    run_ = new QWidget(holder);
    run_->setObjectName("run");
    // The three pages share one column, and refresh() shows exactly one: the cards, the dry run in
    // their place, or the run.
    for (QWidget* page : {cards_, dryRun_, run_}) {
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        bodyColumn->addWidget(page);
    }
    cards_->layout()->setSpacing(12);
    dryRun_->layout()->setSpacing(6);
    runRows_ = static_cast<QVBoxLayout*>(run_->layout());
    runRows_->setSpacing(8);
    // Takes up the spare height when the page is shorter than the body, so the rows stay at the
    // top.
    bodyColumn->addStretch(1);
    scroll_->setWidget(holder);
    column->addWidget(scroll_, 1);

    summaryRow_ = new QWidget(this);
    summaryRow_->setObjectName("summary");
    Kit::combineAccessibleTexts(summaryRow_);
    auto* summary = new QHBoxLayout(summaryRow_);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);
    frees_ = text({}, Fonts::monospacedDigits(Fonts::figure(22)), ColorRole::primary, summaryRow_, false);
    frees_->setObjectName("frees");
    summary->addWidget(frees_);
    auto* note = text(QString::fromUtf8(CleanupSheetModel::summaryNote), Fonts::sans(TextStyle::callout),
                      ColorRole::secondary, summaryRow_, false);
    summary->addWidget(note);
    Kit::alignOnBaseline(summary, {frees_, note});
    summary->addStretch(1);
    column->addWidget(summaryRow_);
    runSummary_ = text({}, Fonts::sans(TextStyle::callout), ColorRole::primary, this);
    runSummary_->setObjectName("runSummary");
    column->addWidget(runSummary_);

    archiveRow_ = new QWidget(this);
    auto* archive = new QHBoxLayout(archiveRow_);
    archive->setContentsMargins(0, 0, 0, 0);
    archive->setSpacing(6);
    archive_ = new QCheckBox(QStringLiteral("Archive agent chats to a folder first"), archiveRow_);
    archive_->setFont(Fonts::sans(TextStyle::callout));
    // Connected to clicked rather than toggled: refresh() and chooseArchive() set the tick from
    // code, and that must not open the folder chooser again.
    connect(archive_, &QCheckBox::clicked, this, [this](bool on) { chooseArchive(on); });
    archive->addWidget(archive_);
    archivePath_ = text({}, Fonts::mono(TextStyle::caption), ColorRole::secondary, archiveRow_, false);
    archivePath_->setObjectName("archiveFolder");
    archivePath_->setElide(Qt::ElideMiddle);
    // The path's length has no say in the layout: the label takes the width that is left and
    // elides the middle of what does not fit.
    archivePath_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    archive->addWidget(archivePath_, 1);
    column->addWidget(archiveRow_);

    messageRow_ = new QWidget(this);
    auto* message = new QHBoxLayout(messageRow_);
    message->setContentsMargins(0, 0, 0, 0);
    message->setSpacing(6);
    message->addWidget(new SymbolView("info.circle", 12, ColorRef(ColorRole::secondary), messageRow_), 0,
                       Qt::AlignTop);
    message_ = text({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, messageRow_);
    message_->setObjectName("message");
    message->addWidget(message_, 1);
    column->addWidget(messageRow_);

    // Every button of every phase, made once; a phase shows its own.
    auto* footer = new QHBoxLayout;
    spinner_ = new Spinner(14, this);
    footer->addWidget(spinner_);
    copy_ = footerButton(QStringLiteral("Copy Script"), false);
    connect(copy_, &QPushButton::clicked, this, [this] { copyScript(); });
    dryRunButton_ = footerButton(QStringLiteral("Dry Run"), false);
    // Works as a switch: with a dry run on show it drops the result, which brings the cards back,
    // and without one it asks for it.
    connect(dryRunButton_, &QPushButton::clicked, this, [this] {
        if (state_.disk().dryRun())
            state_.disk().setDryRun(std::nullopt);
        else
            state_.dryRunCleanup();
    });
    footer->addWidget(copy_);
    footer->addWidget(dryRunButton_);
    footer->addStretch(1);
    cancel_ = footerButton(QStringLiteral("Cancel"), false);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    terminal_ = footerButton(QStringLiteral("Run in a terminal"), false);
    connect(terminal_, &QPushButton::clicked, this, [this] {
        if (state_.disk().plan()) state_.disk().runInTerminal(*state_.disk().plan());
    });
    cleanUp_ = footerButton(QStringLiteral("Clean Up"), true);
    connect(cleanUp_, &QPushButton::clicked, this, [this] {
        if (state_.disk().plan()) state_.cleanUpInApp(*state_.disk().plan());
    });
    stop_ = footerButton(QStringLiteral("Stop"), false);
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (state_.disk().runner()) state_.disk().runner()->stop();
    });
    rescan_ = footerButton(QStringLiteral("Re-scan"), false);
    connect(rescan_, &QPushButton::clicked, this, [this] {
        // The plan goes first, which closes this sheet through follow(), and then the new scan is
        // started.
        state_.disk().dismissPlan();
        state_.scanDisk();
    });
    done_ = footerButton(QStringLiteral("Done"), false);
    connect(done_, &QPushButton::clicked, this, [this] { state_.disk().dismissPlan(); });
    for (QPushButton* b : {cancel_, terminal_, cleanUp_, stop_, rescan_, done_})
        footer->addWidget(b);
    column->addLayout(footer);

    // Connected only once every widget exists, since follow() touches nearly all of them. The
    // state may already hold a plan, a dry run or a run, so the four calls below draw what is
    // there now.
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) { follow(f); });
    buildCards();
    buildDryRun();
    refreshRun();
    refresh();
}

// Makes a button owned by the sheet. Auto-default is off for each, so Return does not press one
// merely because it has the focus; refresh() alone makes Done the default.
QPushButton* DiskConfirmSheet::footerButton(const QString& label, bool prominent) {
    QPushButton* button =
        prominent
            ? static_cast<QPushButton*>(Kit::prominentButton(label, ColorRef(Rgba{232, 70, 61, 1.0}), this))
            : Kit::secondaryButton(label, this);
    button->setAutoDefault(false);
    return button;
}

// Finds a button by the label it has now, which refresh() may have changed. Several can match, as
// each run line has its own "Put back": the first one showing wins, then the first hidden one, and
// null means that no button has that label. Visibility is judged relative to the sheet, so this
// works before the sheet itself is shown.
QPushButton* DiskConfirmSheet::button(const QString& label) const {
    QPushButton* hidden = nullptr;
    for (auto* b : findChildren<QPushButton*>()) {
        if (b->text() != label) continue;
        if (b->isVisibleTo(this)) return b;
        if (!hidden) hidden = b;
    }
    return hidden;
}

// Maps each change of the state to the least work that keeps the sheet right. The builders compare
// before they rebuild, so a signal without a real change costs little.
void DiskConfirmSheet::follow(DiskField field) {
    const DiskState& disk = state_.disk();
    switch (field) {
    case DiskField::plan:
        if (!disk.plan()) {
            QDialog::done(QDialog::Rejected); // the plan went: nothing to dismiss
            return;
        }
        buildCards();
        refresh();
        break;
    case DiskField::dryRun:
        buildDryRun();
        refresh();
        break;
    case DiskField::runLines:
        // Every line a tool prints changes the run's lines: those changes
        // are gathered into one redraw after the events already queued.
        if (disk.running()) {
            // The first change queues a redraw and sets the flag, and later ones find it set and
            // do nothing. Fifty changes before the event loop turns again thus cost one redraw.
            if (!linesPending_) {
                linesPending_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // refreshRun() clears the flag, so if another change has redrawn the lines
                        // in the meantime, this call has nothing left to do.
                        if (!linesPending_) return;
                        refreshRun();
                        refresh();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        refreshRun();
        refresh();
        break;
    case DiskField::running:
        // The lines are redrawn as well as the buttons, because a row's Put back depends on
        // whether the run is still going.
        refreshRun();
        refresh();
        break;
    case DiskField::sheetMessage:
    case DiskField::freeBefore:
    case DiskField::freeAfter:
    case DiskField::archiveFolder:
        refresh();
        break;
    default:
        // Scans, ticks and the rest feed nothing here.
        break;
    }
}

void DiskConfirmSheet::buildCards() {
    const auto& plan = state_.disk().plan();
    // Without a plan the old cards stay, as the sheet is about to close. An equal plan keeps its
    // widgets too, and with them the user's selection in the paths.
    if (!plan || (shownPlan_ && *shownPlan_ == *plan)) return;
    shownPlan_ = plan;
    auto* column = static_cast<QVBoxLayout*>(cards_->layout());
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so both are deleted here.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Only the cards are wanted, and the plan is the one input given a real value; the phase and
    // button states of this model are thrown away.
    const auto cards = CleanupSheetModel::of({&*plan, false, false, false, {}, {}}).cards;
    for (const ConfirmGroupModel& card : cards)
        column->addWidget(new ConfirmGroup(card, cards_));
}

void DiskConfirmSheet::buildDryRun() {
    const auto& lines = state_.disk().dryRun();
    // Compares the optional itself: going from lines to none passes this test, clears the page
    // below and leaves it empty.
    if (lines == shownDryRun_) return;
    shownDryRun_ = lines;
    auto* column = static_cast<QVBoxLayout*>(dryRun_->layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!lines) return;
    column->addWidget(text(QString::fromUtf8(CleanupSheetModel::dryRunHeading),
                           Fonts::sans(TextStyle::headline), ColorRole::primary, dryRun_));
    for (const CleanupDryRun::Line& line : *lines) {
        auto* row = new QWidget(dryRun_);
        row->setObjectName("dryRunLine");
        Kit::combineAccessibleTexts(row);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(1);
        auto* top = new QHBoxLayout;
        top->setSpacing(topSpacing);
        top->addWidget(
            new SymbolView(CleanupSheetModel::dryRunSymbol(line), 12, ColorRef(ColorRole::secondary), row));
        top->addWidget(text(qs(line.item.label), weighted(Fonts::sans(TextStyle::callout), QFont::Medium),
                            ColorRole::primary, row),
                       1);
        rowColumn->addLayout(top);
        auto* outcome = new SelectableText(Kit::outside(CleanupSheetModel::dryRunText(line)),
                                           Fonts::mono(TextStyle::caption), ColorRole::primary, row);
        outcome->setObjectName("outcome");
        rowColumn->addWidget(outcome);
        // The tool's own output gets a block of its own only when the model has some to show for
        // this line.
        if (const auto output = CleanupSheetModel::toolOutput(line)) {
            auto* tool = new SelectableText(Kit::outsideLines(*output), Fonts::mono(TextStyle::caption2),
                                            ColorRole::secondary, row);
            tool->setObjectName("toolOutput");
            rowColumn->addWidget(tool);
        }
        column->addWidget(row);
    }
}

// Matches rows to lines by id and reuses them, so a redraw during a run does not replace widgets
// the user may be reading or selecting in. The ids must be unique within a run, since one row is
// kept for each.
void DiskConfirmSheet::refreshRun() {
    // Whatever redraw was queued is covered by this one.
    linesPending_ = false;
    const DiskState& disk = state_.disk();
    std::map<std::string, RunRow*> kept;
    int index = 0;
    for (const DiskRunLine& line : disk.runLines()) {
        RunRow* row = nullptr;
        if (auto it = runRowsByID_.find(line.id); it != runRowsByID_.end()) {
            row = it->second;
            // Taking each matched row out leaves in the map just those whose line is gone.
            runRowsByID_.erase(it);
        } else {
            row = new RunRow(*this, run_);
        }
        // A new row is not in the layout yet, so its index is -1 and it is inserted here too. If
        // rows A, B, C meet lines A, C, then A stays at 0, C moves from 2 to 1, and B is left over
        // for removal.
        if (runRows_->indexOf(row) != index) {
            runRows_->removeWidget(row);
            runRows_->insertWidget(index, row);
        }
        row->showLine(line, disk.running());
        kept.emplace(line.id, row);
        ++index;
    }
    // Lines gone (the sheet was dismissed and shown again): their rows go.
    for (auto& [id, row] : runRowsByID_) {
        runRows_->removeWidget(row);
        row->hide();
        // Deleted later because the row could still be inside the click of its own Put back
        // button; hiding it first takes it off the screen at once.
        row->deleteLater();
    }
    runRowsByID_ = std::move(kept);
}

// Recomputes the model from the state and applies all of it, so it can be called after any change
// and in any number. Without a plan it leaves the sheet as it is, since follow() closes it.
void DiskConfirmSheet::refresh() {
    const DiskState& disk = state_.disk();
    if (!disk.plan()) return;
    const CleanupPlan& plan = *disk.plan();
    model_ = CleanupSheetModel::of({&plan, disk.running(), !disk.runLines().empty(),
                                    disk.dryRun().has_value(), disk.freeBefore(), disk.freeAfter()});
    using Phase = CleanupSheetModel::Phase;
    const bool review = model_.phase == Phase::review;
    title_->setText(qs(model_.title));

    // A dry run replaces the cards only while the plan is under review; once a run has begun, the
    // run page shows even if a dry run is still stored.
    cards_->setVisible(review && !disk.dryRun());
    dryRun_->setVisible(review && disk.dryRun().has_value());
    run_->setVisible(!review);

    summaryRow_->setVisible(review);
    runSummary_->setVisible(!review);
    if (review)
        frees_->setText(qs(model_.summary));
    else
        runSummary_->setText(qs(model_.summary));
    archiveRow_->setVisible(review && model_.hasArchivable);
    // The tick mirrors the stored folder, not the last click.
    archive_->setChecked(disk.archiveFolder().has_value());
    archivePath_->setText(disk.archiveFolder() ? qs(HomePath::display(*disk.archiveFolder(), plan.home))
                                               : QString());
    archivePath_->setVisible(disk.archiveFolder().has_value());
    messageRow_->setVisible(disk.sheetMessage().has_value());
    message_->setText(qs(disk.sheetMessage().value_or("")));

    const auto apply = [](QPushButton* button, const SheetButton& b) {
        button->setText(qs(b.label));
        button->setEnabled(b.enabled);
        button->setToolTip(b.tooltip ? qs(*b.tooltip) : QString());
    };
    apply(copy_, model_.copyScript);
    apply(dryRunButton_, model_.dryRun);
    apply(cancel_, model_.cancel);
    apply(terminal_, model_.runInTerminal);
    apply(cleanUp_, model_.cleanUp);
    for (QPushButton* b : {copy_, dryRunButton_, cancel_, terminal_, cleanUp_})
        b->setVisible(review);
    spinner_->setVisible(model_.phase == Phase::running);
    stop_->setVisible(model_.phase == Phase::running);
    rescan_->setVisible(model_.phase == Phase::finished);
    done_->setVisible(model_.phase == Phase::finished);
    // Done is the one button Return may press, and only after the run; before that,
    // keyPressEvent() swallows the key.
    done_->setDefault(model_.phase == Phase::finished);
    // Comes last, because the height depends on all the texts and visibilities set above.
    fitHeight();
}

// Resizes the sheet to the height its content needs at the given width. The body's size hint and
// the layout's cached sizes are dropped first, or the measurement would still describe the content
// before the change. A height of zero or one that already fits leaves the sheet alone.
void fitSheetHeight(QDialog& sheet, QScrollArea& body, int width) {
    body.updateGeometry();
    QLayout* l = sheet.layout();
    l->invalidate();
    const int height = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    if (height > 0 && height != sheet.height()) sheet.resize(width, height);
}

void DiskConfirmSheet::fitHeight() { fitSheetHeight(*this, *scroll_, sheetWidth); }

void DiskConfirmSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Measured again on showing, since the sizes taken in the constructor came before the sheet
    // was on screen.
    fitHeight();
}

void DiskConfirmSheet::copyScript() {
    // The plan on show, as it is: its dry run and everything else stay.
    if (const auto& plan = state_.disk().plan()) state_.copyPlanScript(*plan);
}

// Unticking forgets the folder at once. Ticking only opens the chooser, and the folder is stored
// when the answer comes.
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
        // Runs on a cancelled choice as well, so the box and the path go back to what the state
        // holds.
        refresh();
    });
}

// Cancel and Escape end up here. While a run is going on nothing happens, so the sheet cannot
// vanish under it.
void DiskConfirmSheet::reject() {
    if (state_.disk().running()) return;
    state_.disk().dismissPlan(); // the plan's change closes the sheet
    // Normally follow() has already closed the sheet by now. If the plan was gone beforehand,
    // dismissing it may bring no change, and the sheet is closed directly.
    if (isVisible()) QDialog::reject();
}

void DiskConfirmSheet::keyPressEvent(QKeyEvent* event) {
    // Escape stops a run in progress instead of closing. It is caught before QDialog sees it,
    // which would only call reject(), and that does nothing during a run.
    if (event->key() == Qt::Key_Escape && state_.disk().running()) {
        if (state_.disk().runner()) state_.disk().runner()->stop();
        return;
    }
    // Review has no default action: Return must not start anything.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        model_.phase != CleanupSheetModel::Phase::finished)
        return;
    // The remaining keys keep the dialog's usual meaning: Escape rejects, and Return after the run
    // presses Done.
    QDialog::keyPressEvent(event);
}

// The window's own close button is refused during a run. Otherwise QDialog turns the close of a
// visible sheet into reject(), so the plan is dismissed on this path too.
void DiskConfirmSheet::closeEvent(QCloseEvent* event) {
    if (state_.disk().running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace havlorn
