/*
 * Presents one uninstall plan as a modal dialog and lets the user start it, follow it and put
 * things back. The constructor lays out a lasting frame of header, scroll area and button row;
 * rebuild() then sets its texts and button states and places a fresh body in the scroll area.
 * Button clicks act on the apps state, not on the sheet, and its changed signal comes back either
 * as a queued rebuild or, once the plan is gone or replaced, as the end of the dialog. The phase
 * is derived from that state on demand, and the key and close handlers consult it first.
 */
#include "Havlorn/Views/Apps/UninstallConfirmSheet.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/DiskConfirmSheet.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace havlorn {

namespace {

using AppsTexts::SheetPhase;

// The icon is aligned to the top so it stays beside the first line when the words wrap, and it is
// hidden from accessibility because the words carry the message.
QWidget* noteRow(const char* symbol, const QString& text, ColorRef color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    SymbolIcon::setPixmap(icon, symbol, 14, color);
    icon->setAlignment(Qt::AlignTop);
    Kit::hideFromAccessibility(icon);
    line->addWidget(icon);
    auto* words = Kit::plainLabel(text, Fonts::sans(TextStyle::callout), color, row);
    words->setWordWrap(true);
    line->addWidget(words, 1);
    return row;
}

} // namespace

// The sheet keeps its own plan, so the targets and groups come from plan_ throughout, and
// apps_.plan() is only compared with it by id. The final rebuild() uses the labels, buttons and
// layouts made here, so it has to stay last.
UninstallConfirmSheet::UninstallConfirmSheet(AppState& state, UninstallPlan plan, QWidget* parent)
    : QDialog(parent), state_(state), apps_(state.apps()), plan_(std::move(plan)) {
    setObjectName("uninstallSheet");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setWindowTitle(QStringLiteral("Uninstall"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // One app shows its own icon, a plan without apps the dashed question mark, and two or more
    // the grid.
    if (plan_.apps.size() == 1) {
        auto* icon = new QLabel(this);
        showAppIcon(icon, Kit::qs(apps_.icon(plan_.apps.front()).value_or("")), 44);
        icon->setFixedSize(44, 44);
        // The title names the app; its icon says nothing more.
        Kit::hideFromAccessibility(icon);
        header->addWidget(icon);
    } else {
        header->addWidget(new CategoryBadge(
            plan_.apps.empty() ? "questionmark.app.dashed" : "square.grid.2x2", ColorRole::accent, 44, this));
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QFont titleFont = Fonts::sans(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    title_ = Kit::plainLabel({}, titleFont, ColorRole::primary, this);
    title_->setObjectName("sheetTitle");
    subtitle_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    subtitle_->setObjectName("sheetSubtitle");
    subtitle_->setWordWrap(true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The width is 640 - 40 = 600, which is what the column's margins of 20 on each side leave.
    auto* scroll = new ConfirmScroll(bodyMinimum, bodyMaximum, sheetWidth - 40, this);
    scroll->setObjectName("sheetBody");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always present, so the width left for wrapped text does not change when the content outgrows
    // the area.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    scroll_ = scroll;
    // The holder stays for the sheet's life; rebuild() swaps the single body widget in its layout.
    auto* holder = new QWidget(scroll);
    bodyColumn_ = new QVBoxLayout(holder);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    moves_ = Kit::plainLabel(Kit::qs(AppsTexts::movesAbout(plan_)),
                             Fonts::monospacedDigits(Fonts::figure(22)), ColorRole::primary, this);
    moves_->setObjectName("movesAbout");
    column->addWidget(moves_);

    // While it runs (or the running apps are looked up) the spinner leads
    // the row; the buttons of the phase stand after the space.
    auto* buttons = new QHBoxLayout;
    spinner_ = new Spinner(14, this);
    spinner_->setObjectName("sheetSpinner");
    putBackAll_ = new QPushButton(QStringLiteral("Put All Back"), this);
    showInTrash_ = new QPushButton(QStringLiteral("Show in Trash"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    start_ = Kit::prominentButton(QStringLiteral("Move to Trash"), ColorRole::danger, this);
    start_->setObjectName("sheetStart");
    done_ = new QPushButton(QStringLiteral("Done"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then answer Return. With this off, Return does not press a focused Move to Trash.
    for (QPushButton* b : {putBackAll_, showInTrash_, cancel_, start_, done_})
        b->setAutoDefault(false);
    buttons->addWidget(spinner_);
    buttons->addWidget(putBackAll_);
    buttons->addWidget(showInTrash_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(start_);
    buttons->addWidget(done_);
    column->addLayout(buttons);

    // Closing is left to the AppsField::plan case below, so the sheet goes only when the plan
    // really has.
    connect(cancel_, &QPushButton::clicked, this, [this] { apps_.dismissPlan(); });
    connect(done_, &QPushButton::clicked, this, [this] { apps_.dismissPlan(); });
    connect(start_, &QPushButton::clicked, this, [this] {
        // The answer of planCanQuit() goes straight into run(), so the lookup is checked here too
        // and not just through the button's enabled state.
        if (!apps_.planLookedUp()) return;
        apps_.run(apps_.planCanQuit());
    });
    connect(putBackAll_, &QPushButton::clicked, this, [this] { apps_.putBackAll(); });
    connect(showInTrash_, &QPushButton::clicked, this, [this] {
        QStringList paths;
        for (const auto& p : apps_.trashLocations())
            paths << Kit::qs(p);
        if (!paths.isEmpty()) Reveal::showItems(paths);
    });
    connect(&apps_, &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::plan:
            // Ids are compared, so a different plan ends this sheet just as a missing one does.
            // done() is called rather than reject(), because reject() dismisses whatever plan is
            // current, which by now may be the new one.
            if (!apps_.plan() || apps_.plan()->id != plan_.id) done(QDialog::Accepted);
            break;
        case AppsField::running:
        case AppsField::results:
        case AppsField::putBackNotes:
        case AppsField::planRunning:
        case AppsField::planRunningID:
            // Several of these fields can change close together, so each asks for a rebuild
            // through rebuildSoon_ instead of running it on the spot.
            queue();
            break;
        default:
            break;
        }
    });
    rebuild();
}

// Read from the apps state on each call and not stored, so between a change and the queued rebuild
// it can already differ from what the buttons show.
AppsTexts::SheetPhase UninstallConfirmSheet::phase() const {
    return AppsTexts::sheetPhase(apps_.running(), !apps_.results().empty());
}

// isVisibleTo() tells whether the button would show if the sheet did, so this also works before
// the sheet is on screen; it takes a non-const widget, hence the cast. The search covers
// descendants, so a row's Put Back counts too, and among equal texts the first found is returned.
QPushButton* UninstallConfirmSheet::button(const QString& text) const {
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(const_cast<UninstallConfirmSheet*>(this))) return b;
    return nullptr;
}

// The label belongs to the current body, so the pointer must not be kept past the next rebuild().
Label* UninstallConfirmSheet::statusOf(const std::string& path) const {
    const auto it = statuses_.find(path);
    return it == statuses_.end() ? nullptr : it->second;
}

QStringList UninstallConfirmSheet::notes() const { return notes_; }

void UninstallConfirmSheet::queue() { rebuildSoon_.ask(); }

// Updates the header and buttons in place, then builds a complete new body from plan_ and the
// current results, swaps it for the old one and measures the height. The body is never patched, so
// whatever a row shows must be derivable here.
void UninstallConfirmSheet::rebuild() {
    const SheetPhase ph = phase();
    const bool notDone = ph != SheetPhase::done;
    title_->setText(Kit::qs(AppsTexts::sheetTitle(plan_, ph)));
    // The review text stays during the run as well; only done switches to the summary, or to an
    // empty line when there is none.
    subtitle_->setText(ph == SheetPhase::done ? Kit::qs(apps_.summary().value_or(""))
                                              : QString::fromUtf8(AppsTexts::reviewSubtitle));
    moves_->setVisible(notDone);

    const AppsTexts::RunningInPlan running{apps_.planRunningNames(true), apps_.planRunningNames(false)};
    const bool lookedUp = apps_.planLookedUp();
    cancel_->setVisible(ph == SheetPhase::review);
    start_->setVisible(ph == SheetPhase::review);
    start_->setText(Kit::qs(AppsTexts::startButton(running)));
    // A plan with no targets keeps the button disabled even after the lookup has arrived.
    start_->setEnabled(lookedUp && !plan_.targets.empty());
    spinner_->setVisible(ph == SheetPhase::running || (ph == SheetPhase::review && !lookedUp));
    putBackAll_->setVisible(ph == SheetPhase::done);
    showInTrash_->setVisible(ph == SheetPhase::done);
    done_->setVisible(ph == SheetPhase::done);
    // Done is the only button ever made the default, and it loses that again outside the done
    // phase.
    done_->setDefault(ph == SheetPhase::done);

    // A target can go back while it has a Trash location and no put-back note. Say three targets:
    // one in the Trash, one in the Trash with a note, one without a location. Only the first gets
    // Put Back and keeps Put All Back enabled; once it has a note too, both are gone or disabled.
    const auto canPutBack = [this](const UninstallTarget& t) {
        return apps_.trashLocation(t).has_value() && !apps_.putBackNotes().count(t.path);
    };
    bool anyBack = false;
    for (const auto& t : plan_.targets)
        anyBack = anyBack || canPutBack(t);
    putBackAll_->setEnabled(anyBack);
    // Notes do not matter here: a target that has one can still be shown as long as it has a Trash
    // location.
    showInTrash_->setEnabled(!apps_.trashLocations().empty());

    auto* body = new QWidget(bodyColumn_->parentWidget());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);
    notes_.clear();
    // These point at labels of the old body, which is about to be deleted.
    statuses_.clear();
    // Before the lookup arrives the running names are not settled, so no note is shown then, and
    // none once the work is done.
    if (notDone && lookedUp) {
        for (const auto& note : AppsTexts::sheetRunningNotes(running)) {
            notes_ << Kit::qs(note);
            column->addWidget(
                noteRow("exclamationmark.circle.fill", Kit::qs(note), ColorRole::statusAmber, body));
        }
    }
    const auto admins = plan_.needsAdmin();
    if (notDone && !admins.empty()) {
        auto* box = new ShadedPanel(ColorRef(ColorRole::quaternary, 0.35), 10, body);
        box->setObjectName("adminBox");
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(10, 10, 10, 10);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(
            noteRow("lock.fill", Kit::qs(AppsTexts::adminLabel(admins)), ColorRole::primary, box));
        auto* text = Kit::plainLabel(QString::fromUtf8(AppsTexts::adminText), Fonts::sans(TextStyle::caption),
                                     ColorRole::secondary, box);
        text->setWordWrap(true);
        boxColumn->addWidget(text);
        column->addWidget(box);
    }

    // The targets, grouped as the sheet's other groups are: one row per
    // target with its status and Put Back.
    const auto heading = AppsTexts::targetsHeading(plan_, ph, apps_.results());
    auto* targets = new ConfirmGroup(
        {heading.title, "trash", heading.count, heading.bytes, std::string(AppsTexts::spaceComesBack), {}},
        body);
    targets->setObjectName("targets");
    QWidget* card = targets->card();
    for (const UninstallTarget& t : plan_.targets) {
        // One element per target: name, path, status and size, or Put Back as its action.
        auto* target = new QWidget(card);
        target->setObjectName("uninstallTarget");
        auto* row = new QHBoxLayout(target);
        row->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QFont name = Fonts::sans(TextStyle::callout);
        name.setWeight(QFont::Medium);
        texts->addWidget(
            Kit::plainLabel(Kit::qs(AppsTexts::targetName(t)), name, ColorRole::primary, target));
        // Only the label uses the display form made with the plan's home; the lookups below and
        // statuses_ are keyed by the raw t.path.
        auto* path = Kit::plainLabel(Kit::outside(HomePath::display(t.path, plan_.home)),
                                     Fonts::mono(TextStyle::caption), ColorRole::secondary, target);
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(path);
        std::optional<UninstallRunner::Result> result;
        if (const auto it = apps_.results().find(t.path); it != apps_.results().end()) result = it->second;
        std::optional<std::string> putBackNote;
        if (const auto it = apps_.putBackNotes().find(t.path); it != apps_.putBackNotes().end())
            putBackNote = it->second;
        // Without a status no line is added and the path stays out of statuses_, which is why
        // statusOf() can return null.
        if (const auto status = AppsTexts::targetStatus(result, putBackNote)) {
            auto* line = Kit::plainLabel(
                Kit::outside(status->text), Fonts::sans(TextStyle::caption2),
                status->warning ? ColorRef(ColorRole::statusAmber) : ColorRef(ColorRole::secondary), target);
            line->setWordWrap(true);
            texts->addWidget(line);
            statuses_[t.path] = line;
        }
        row->addLayout(texts, 1);
        // The phase is tested as well, so a target that already has a Trash location gets no
        // button while the run goes on. The button takes the place of the size.
        if (ph == SheetPhase::done && canPutBack(t)) {
            // Small, as the storage sheet's own put back.
            auto* back = Kit::secondaryButton(QStringLiteral("Put Back"), target);
            back->setFont(Fonts::sans(TextStyle::caption));
            back->setAutoDefault(false);
            // The target is captured by value, so the click does not depend on the loop's
            // reference.
            connect(back, &QPushButton::clicked, this, [this, t] { apps_.putBack(t); });
            row->addWidget(back, 0, Qt::AlignTop);
            Kit::combineAccessibleTexts(target, back);
        } else {
            Kit::combineAccessibleTexts(target);
            // A target without a known size gets an empty label rather than a zero.
            auto* size = Kit::plainLabel(t.bytes ? Kit::qs(DiskSize::text(*t.bytes)) : QString(),
                                         Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                                         ColorRole::primary, target);
            size->setObjectName("size");
            row->addWidget(size, 0, Qt::AlignTop);
        }
        targets->rows()->addWidget(target);
    }
    column->addWidget(targets);

    if (!plan_.skipped.empty()) {
        ConfirmGroupModel skipped{"Skipped", "forward", plan_.skipped.size(), std::nullopt, std::nullopt, {}};
        for (const auto& s : plan_.skipped) {
            // The row is titled with the part after the last slash, so "/Library/Foo/bar.plist"
            // gives "bar.plist"; a path with no slash is used whole.
            const auto slash = s.path.rfind('/');
            skipped.rows.push_back(
                {text::terminalSafe(slash == std::string::npos ? s.path : s.path.substr(slash + 1)),
                 text::terminalSafe(HomePath::display(s.path, plan_.home)), std::nullopt, s.reason});
        }
        column->addWidget(new ConfirmGroup(skipped, body));
    }
    if (!plan_.notRemoved.empty()) {
        auto* kept = new ConfirmGroup({AppsTexts::notRemovedTitle,
                                       "minus.circle",
                                       plan_.notRemoved.size(),
                                       std::nullopt,
                                       std::string(AppsTexts::sheetLauncherNote),
                                       {}},
                                      body);
        kept->setObjectName("notRemoved");
        // As the system names them: shown whole and selectable.
        for (const auto& line : plan_.notRemoved) {
            auto* item = new SelectableText(Kit::outside(line), Fonts::mono(TextStyle::caption),
                                            ColorRole::secondary, kept->card());
            kept->rows()->addWidget(item);
        }
        column->addWidget(kept);
    }
    // Takes up the spare height, so a short body keeps its groups at the top of the 220 minimum.
    column->addStretch(1);
    // The old body leaves the layout first, so the two never share the space. Deleting it later
    // keeps its widgets alive until control is back in the event loop, in case one of them is
    // still handling an event.
    if (body_) {
        bodyColumn_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = body;
    bodyColumn_->addWidget(body_);
    // Shown now, not in a later turn: its height is measured next.
    body_->show();
    fitHeight();
}

void UninstallConfirmSheet::fitHeight() { fitSheetHeight(*this, *scroll_, sheetWidth); }

// The constructor's rebuild() measured the sheet before it was shown, so it is fitted again now.
void UninstallConfirmSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fitHeight();
}

// Ignored while the plan runs; in review and when done it dismisses the plan.
void UninstallConfirmSheet::reject() {
    // Escape and the title bar's close cancel only in review.
    if (phase() == SheetPhase::running) return;
    apps_.dismissPlan();
    // If dismissing has already closed the sheet through the changed signal, it is no longer
    // visible and must not finish twice. If the same plan is still there, the sheet stays open.
    if (isVisible() && (!apps_.plan() || apps_.plan()->id != plan_.id)) QDialog::reject();
}

// Escape and Return are accepted in every phase, even when they do nothing, so QDialog's own
// handling never sees them: it would reject on Escape and click the default button on Return. In
// review, Return therefore starts nothing.
void UninstallConfirmSheet::keyPressEvent(QKeyEvent* event) {
    const auto ph = phase();
    if (event->key() == Qt::Key_Escape) {
        if (ph == SheetPhase::review) reject();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ph == SheetPhase::done) apps_.dismissPlan();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Outside a run the base class calls reject() for a visible dialog, so the title bar's close also
// dismisses the plan.
void UninstallConfirmSheet::closeEvent(QCloseEvent* event) {
    if (phase() == SheetPhase::running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace havlorn
