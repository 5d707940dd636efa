/*
 * Builds the prompt cards of the popover and turns their answers into calls on PopoverOps. Data
 * goes one way: a sheet reads AppState, makes a plain model from it and copies the model's texts
 * into its labels, while a click or Return goes out through the ops and comes back only as changed
 * state. The two kill sheets fill themselves at the end of their constructors and need update()
 * again after each state change; the onboarding card has fixed texts and steps through its own
 * widgets. Button and Return lead to the same method, so both answers behave alike.
 */
#include "Havlorn/Views/PopoverSheets.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/KeyboardGhostSheetModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Constructing the layout with the sheet as parent installs it there and gives the sheet
// ownership. A widget holds one layout, so call this once per sheet.
QVBoxLayout* sheetColumn(QWidget* sheet, int spacing) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(spacing);
    return column;
}

// Draws the card and then, if a border is given, a 1-px line over its edge. The line comes second
// because the card's fill would cover it.
void paintSheet(QWidget* sheet, std::optional<ColorRef> border) {
    QPainter p(sheet);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(p, QRectF(sheet->rect()), 12, sheet);
    if (border) {
        QPen pen(Kit::resolve(*border, sheet), 1);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the whole stroke inside the widget: on a 300-px wide sheet
        // the line runs from 0.5 to 299.5 and its pen covers 0 to 300. Without it the outer half
        // would be clipped.
        p.drawRoundedRect(QRectF(sheet->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
}

QFont headline() { return Fonts::sans(TextStyle::headline); }

// A 14-px mark of a kill-all row: nothing, a spinner, done or failed.
class MarkView : public QWidget {
  public:
    // The fixed size holds even when nothing is drawn, so the texts of rows with and without a
    // mark start at the same x.
    explicit MarkView(QWidget* parent) : QWidget(parent) {
        setFixedSize(14, 14);
        spinner_ = new Spinner(14, this);
        spinner_->hide();
    }
    // Two mechanisms share the mark: the spinner is a child widget that is shown or hidden here,
    // while done and failed are painted by paintEvent. Both are refreshed on each call, so a row
    // can go from killing to done without leaving the spinner behind.
    void set(KillAllSheetModel::Mark mark, const std::string& tooltip) {
        mark_ = mark;
        spinner_->setVisible(mark == KillAllSheetModel::Mark::killing);
        setToolTip(Kit::qs(tooltip));
        // What the mark shows, for the row that reads it.
        using M = KillAllSheetModel::Mark;
        // With a tooltip of "no permission" a failed mark is named "Failed: no permission".
        // Without a mark the name is empty, so it adds no words to the row.
        setAccessibleName(mark == M::killing  ? QStringLiteral("Stopping")
                          : mark == M::done   ? QStringLiteral("Stopped")
                          : mark == M::failed ? QStringLiteral("Failed: ") + Kit::qs(tooltip)
                                              : QString());
        update();
    }

  protected:
    // Paints nothing for none and killing; in the latter case the child spinner is what shows.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (mark_ == KillAllSheetModel::Mark::done)
            SymbolIcon::paint(p, QRectF(rect()), "checkmark.circle.fill",
                              Kit::color(ColorRole::statusGreen, this));
        if (mark_ == KillAllSheetModel::Mark::failed)
            SymbolIcon::paint(p, QRectF(rect()), "exclamationmark.circle.fill",
                              Kit::color(ColorRole::statusAmber, this));
    }

  private:
    KillAllSheetModel::Mark mark_ = KillAllSheetModel::Mark::none;
    Spinner* spinner_;
};

} // namespace

// --- any prompt

SheetView::SheetView(QWidget* parent) : QWidget(parent) { Kit::setAccessibleRole(this, QAccessible::Dialog); }

void SheetView::setPromptText(const QString& title, const QString& detail) {
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

// Prefers the default button and otherwise takes the first child button that is visible, enabled
// and focusable. isVisible() also needs the ancestors to be shown, so a call before the sheet is
// on screen finds nothing and returns false. The onboarding card sets no default and relies on the
// search.
bool SheetView::focusDefault() {
    QAbstractButton* target = default_ && default_->isVisible() && default_->isEnabled() ? default_ : nullptr;
    if (!target)
        for (auto* b : findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && b->focusPolicy() != Qt::NoFocus) {
                target = b;
                break;
            }
    if (!target) return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

// --- onboarding

OnboardingView::OnboardingView(PopoverOps& ops, QWidget* parent) : SheetView(parent), ops_(ops) {
    setObjectName("onboarding");
    auto* column = sheetColumn(this, 12);
    auto* greeting = new QHBoxLayout;
    greeting->setSpacing(10);
    greeting->addWidget(new SymbolView("havlorn.app", 40, ColorRole::primary, this, QSize(40, 40)), 0,
                        Qt::AlignTop);
    auto* hello = Kit::plainLabel("Hi, I'm Havlorn. I catch the ghost processes your AI agents leave behind.",
                                  Fonts::sans(TextStyle::body), ColorRole::primary, this);
    hello->setWordWrap(true);
    greeting->addWidget(hello, 1);
    column->addLayout(greeting);

    auto* note = Kit::plainLabel(
        "To show git branches I read git info in the folders your processes run in, nothing else.",
        Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    note->setWordWrap(true);
    column->addWidget(note);
    gotIt_ = new PlainButton("Got it", this);
    gotIt_->setObjectName("gotIt");
    column->addWidget(gotIt_, 0, Qt::AlignLeft);

    // The switch and the final button share one container, so a single show or hide moves the card
    // between its steps.
    lastStep_ = new QWidget(this);
    auto* last = new QVBoxLayout(lastStep_);
    last->setContentsMargins(0, 0, 0, 0);
    last->setSpacing(8);
    launch_ = new Switch("Launch at login", lastStep_);
    // On unless the user turns it off: pressing "Show me" straight away asks for launch at login.
    launch_->setChecked(true);
    last->addWidget(launch_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    showMe_ = new ProminentButton("Show me", ColorRole::accent, false, lastStep_);
    showMe_->setObjectName("showMe");
    buttons->addWidget(showMe_);
    last->addLayout(buttons);
    column->addWidget(lastStep_);
    // This explicit hide is also the step marker: acceptDefault reads it to tell which step the
    // card is on.
    lastStep_->hide();

    connect(gotIt_, &QAbstractButton::clicked, this, [this] {
        gotIt_->hide();
        lastStep_->show();
    });
    connect(showMe_, &QAbstractButton::clicked, this, [this] { finish(); });
}

// The switch is read before finishOnboarding, so the answer does not depend on the widget
// afterwards. The view itself must still exist when that call returns, because the next one goes
// through its ops_ member.
void OnboardingView::finish() {
    const bool launch = launch_->isChecked();
    ops_.finishOnboarding();
    ops_.setLaunchAtLogin(launch);
}

bool OnboardingView::acceptDefault() {
    // isHidden() asks only whether this widget was hidden explicitly, not whether its ancestors
    // are on screen. On the first step the answer is false, so Return is not taken as consent to a
    // switch the user has not seen yet.
    if (lastStep_->isHidden()) return false;
    finish();
    return true;
}

void OnboardingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintRounded(p, QRectF(rect()), 12, Kit::resolve(ColorRef(ColorRole::quaternary, 0.5), this));
}

// --- keyboard kill

KeyboardGhostSheet::KeyboardGhostSheet(AppState& state, PopoverOps& ops, QWidget* parent)
    : SheetView(parent), state_(state), ops_(ops) {
    setObjectName("keyboardGhostSheet");
    auto* column = sheetColumn(this, 10);
    column->addWidget(Kit::plainLabel("Kill this ghost?", headline(), ColorRole::primary, this));
    process_ = Kit::plainLabel({}, Fonts::mono(TextStyle::callout), ColorRole::primary, this);
    // The process stays on one line and loses its end when too long, while the effect below wraps,
    // so what the kill does is readable in full.
    process_->setElide(Qt::ElideRight);
    column->addWidget(process_);
    effect_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::primary, this);
    effect_->setWordWrap(true);
    column->addWidget(effect_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new PlainButton("Cancel", this);
    auto* kill = new ProminentButton("Kill", ColorRole::danger, false, this);
    kill->setObjectName("confirmKeyboardKill");
    // This only tells focusDefault where to go. Return runs acceptDefault, which calls kill()
    // directly, so a change of default button has to be made in both places.
    setDefaultButton(kill);
    buttons->addWidget(cancel);
    buttons->addWidget(kill);
    column->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, [this] { ops_.clearKeyboardGhost(); });
    // The local button pointer is also called kill and hides the method, hence the explicit
    // this->.
    connect(kill, &QAbstractButton::clicked, this, [this] { this->kill(); });
    // This is the sheet's own update(), which hides QWidget::update(). It writes to both labels,
    // so it has to come after they are created.
    update();
}

// Without a ghost the last texts stay as they are, and the optional is not dereferenced. The
// spoken text is set from the same model as the labels, so the two cannot drift apart.
void KeyboardGhostSheet::update() {
    if (!state_.keyboardGhost()) return;
    const auto m = KeyboardGhostSheetModel::make(*state_.keyboardGhost());
    process_->setText(Kit::qs(m.process));
    effect_->setText(Kit::qs(m.effect));
    setPromptText("Kill this ghost?", Kit::qs(m.process) + ". " + Kit::qs(m.effect));
}

void KeyboardGhostSheet::kill() {
    // The state's ghost, cleared first so a second Return kills nothing.
    const auto ghost = state_.keyboardGhost();
    // The local is used after the clear below, so it must not become a reference into the state.
    if (!ghost) return;
    ops_.clearKeyboardGhost();
    ops_.killGhost(*ghost, false);
}

// True even when the ghost is already gone: Return stays with the prompt and does not fall through
// to a row beneath it.
bool KeyboardGhostSheet::acceptDefault() {
    kill();
    return true;
}

void KeyboardGhostSheet::paintEvent(QPaintEvent*) { paintSheet(this, std::nullopt); }

// --- kill all

ConfirmSheet::ConfirmSheet(AppState& state, PopoverOps& ops, QWidget* parent)
    : SheetView(parent), state_(state), ops_(ops) {
    setObjectName("killAllSheet");
    auto* column = sheetColumn(this, 10);
    title_ = Kit::plainLabel({}, headline(), ColorRole::primary, this);
    column->addWidget(title_);
    rowsBox_ = new QWidget(this);
    rows_ = new QVBoxLayout(rowsBox_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    column->addWidget(rowsBox_);
    // A box of its own lets the whole section vanish at once. Its inner spacing of 10 equals the
    // column's, so its lines look like direct lines of the card.
    skippedBox_ = new QWidget(this);
    skippedBox_->setObjectName("skippedGhosts");
    skipped_ = new QVBoxLayout(skippedBox_);
    skipped_->setContentsMargins(0, 0, 0, 0);
    skipped_->setSpacing(10);
    column->addWidget(skippedBox_);
    frees_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::primary, this);
    column->addWidget(frees_);
    automate_ = new Switch("Do this automatically for ghosts older than 24 h", this);
    automate_->setObjectName("automateKillAll");
    column->addWidget(automate_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new PlainButton("Cancel", this);
    cancel_->setObjectName("cancelKillAll");
    confirm_ = new ProminentButton("Catch them", ColorRole::danger, false, this);
    confirm_->setObjectName("confirmKillAll");
    setDefaultButton(confirm_);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { ops_.cancelKillAll(); });
    // The click goes through acceptDefault, so it gets the same check for a running kill and the
    // same reading of the switch as Return.
    connect(confirm_, &QAbstractButton::clicked, this, [this] { acceptDefault(); });
    update();
}

// Derives a complete model from the state and touches the widgets only if it differs from the one
// shown. With no plan the sheet keeps its last contents.
void ConfirmSheet::update() {
    if (!state_.killAllPlan()) return;
    std::map<std::string, KillAllSheetModel::Progress> progress;
    for (const auto& [key, p] : state_.killAllProgress()) {
        using K = RowProgress::Kind;
        // Kinds other than done and failed count as still killing, so an entry in the progress map
        // gives a row a spinner at least.
        const auto mark = p.kind == K::done     ? KillAllSheetModel::Mark::done
                          : p.kind == K::failed ? KillAllSheetModel::Mark::failed
                                                : KillAllSheetModel::Mark::killing;
        progress[key] = {mark, p.text};
    }
    auto next = KillAllSheetModel::make(state_.killAllPlan()->ghosts, state_.killAllPlan()->skipped, progress,
                                        state_.settings().reaper, state_.killAllRunning());
    // Without this check each unrelated state change would delete and recreate all rows. built_
    // covers the first pass, where a model equal to the default-constructed one would otherwise
    // leave the labels unset.
    if (built_ && next == model_) return;
    model_ = std::move(next);
    built_ = true;
    title_->setText(Kit::qs(model_.title));
    frees_->setText(Kit::qs(model_.frees));
    setPromptText(Kit::qs(model_.title), Kit::qs(model_.frees));
    automate_->setVisible(model_.showAutomate);
    cancel_->setEnabled(model_.buttonsEnabled);
    confirm_->setEnabled(model_.buttonsEnabled);
    // Has to follow the assignment of model_, which is where the rows are read from.
    rebuildRows();
}

// Empties both lists and fills them again from model_; no row widget is reused.
void ConfirmSheet::rebuildRows() {
    for (auto* box : {rows_, skipped_})
        while (auto* item = box->takeAt(0)) {
            // takeAt hands the item to the caller, and deleting an item does not delete its
            // widget, so both are deleted here. Only widgets are added to these layouts, so
            // item->layout() is null and its delete does nothing.
            delete item->widget();
            delete item->layout();
            delete item;
        }
    for (const auto& row : model_.rows) {
        auto* line = new QWidget(rowsBox_);
        Kit::combineAccessibleTexts(line);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* mark = new MarkView(line);
        mark->set(row.mark, row.markTooltip);
        h->addWidget(mark);
        auto* summary =
            Kit::plainLabel(Kit::qs(row.summary), Fonts::mono(TextStyle::caption), ColorRole::primary, line);
        // Cutting the middle keeps both ends of the summary readable. With its stretch of 1 this
        // label takes the width the mark, origin and footprint leave over.
        summary->setElide(Qt::ElideMiddle);
        h->addWidget(summary, 1);
        h->addWidget(Kit::plainLabel(Kit::qs(row.origin), Fonts::sans(TextStyle::caption),
                                     ColorRole::secondary, line));
        // Digits of equal width keep the figures of different rows comparable as they change.
        auto* footprint =
            Kit::plainLabel(Kit::qs(row.footprint), Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                            ColorRole::primary, line);
        footprint->setObjectName("ghostFootprint");
        h->addWidget(footprint);
        rows_->addWidget(line);
    }
    // Hidden when empty: no spacing is left for it.
    skippedBox_->setVisible(!model_.skipped.empty());
    if (model_.skipped.empty()) return;
    QFont caption = Fonts::sans(TextStyle::caption);
    caption.setWeight(QFont::DemiBold);
    // The caption is an ordinary item of this layout, so the next rebuild removes it with the
    // rows: two skipped ghosts make three items.
    skipped_->addWidget(Kit::plainLabel("Skipped (protected)", caption, ColorRole::secondary, skippedBox_));
    for (const auto& s : model_.skipped) {
        auto* line = new QWidget(skippedBox_);
        Kit::combineAccessibleTexts(line);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* summary =
            Kit::plainLabel(Kit::qs(s.summary), Fonts::mono(TextStyle::caption), ColorRole::primary, line);
        summary->setElide(Qt::ElideMiddle);
        h->addWidget(summary, 1);
        h->addWidget(
            Kit::plainLabel(Kit::qs(s.reason), Fonts::sans(TextStyle::caption), ColorRole::secondary, line));
        skipped_->addWidget(line);
    }
}

bool ConfirmSheet::acceptDefault() {
    // Return is used up while a kill runs, so pressing it again neither starts a second one nor
    // reaches anything else.
    if (state_.killAllRunning()) return true;
    // A switch that was checked and then hidden keeps its check, so a hidden one counts as off.
    // isHidden() is asked because isVisible() would also be false whenever an ancestor is not
    // shown.
    ops_.killAll(!automate_->isHidden() && automate_->isChecked());
    return true;
}

void ConfirmSheet::paintEvent(QPaintEvent*) { paintSheet(this, ColorRef(ColorRole::danger, 0.4)); }

} // namespace havlorn
