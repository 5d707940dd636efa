/*
 * Shows the big-file search as one section with five pages, for choosing, scanning, results,
 * confirming and the summary, of which the state's phase picks one. Buttons and shortcuts call the
 * state, and its signals come back to the refresh methods, which write the widgets from the state,
 * so several sections can show the same state and agree. A change of phase goes through showPhase,
 * which fills the new page, hands over the keyboard's focus and moves the section's height. While
 * the height moves the layout is switched off, and freeHeight has to switch it on again.
 */
#include "Havlorn/Views/BigFiles/BigFilesSection.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRegions.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/Views/BigFiles/BigFilesModel.h"
#include "Havlorn/Views/BigFiles/ScopeChip.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/TrashFlight.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <map>

namespace havlorn {
namespace {

using Phase = BigFilesState::Phase;
namespace T = BigFilesTexts;

using Kit::qs;

// The section shown last for each state. The QPointer turns null when its section is destroyed, so
// a leftover entry is harmless to read.
std::map<const BigFilesState*, QPointer<BigFilesSection>>& lastShown() {
    static std::map<const BigFilesState*, QPointer<BigFilesSection>> hosts;
    return hosts;
}

Label* text(const QString& s, qreal points, QFont::Weight weight, ColorRef color, QWidget* parent) {
    return Kit::plainLabel(s, Fonts::sans(points, weight), color, parent);
}

// With a null host the layout has no owner yet, and the caller must give it to a widget, as
// buildResults does for its titles.
QVBoxLayout* column(QWidget* host, int spacing) {
    auto* c = new QVBoxLayout(host);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// Has no parent: it must be added to another layout, which then owns it.
QHBoxLayout* row(int spacing = 8) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

// "Show me files over 300 MB" with the Return key cap: the whole line is the button.
class QuickSearchButton : public QAbstractButton {
  public:
    explicit QuickSearchButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("bigFilesQuickSearch");
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        Kit::addFocusRing(this, 6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The extra 80 is room for the glass on the left, the key cap on the right and the gaps
        // between them and the words.
        return {QFontMetrics(Fonts::sans(13)).horizontalAdvance(text()) + 80,
                std::max(QFontMetrics(Fonts::sans(13)).height(), 20) + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = SymbolIcon::sideForPoints(13);
        const QRectF glass(0, (height() - side) / 2.0, side, side);
        SymbolIcon::paint(p, glass, "magnifyingglass", Kit::color(ColorRole::accent, this));
        p.setFont(Fonts::sans(13));
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(QRectF(glass.right() + 8, 0, width() - glass.right() - 8, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
        // The key cap only says that Return searches.
        const int keySide = SymbolIcon::sideForPoints(10);
        // The cap is 10 wider and 4 higher than its symbol, which the insets of 5 and 2 take off
        // again: a symbol of 12 sits in a cap of 22 by 16.
        const QRectF cap(width() - keySide - 10, (height() - keySide - 4) / 2.0, keySide + 10, keySide + 4);
        Kit::paintRounded(p, cap, 4, Kit::color(ColorRole::hoverFill, this));
        SymbolIcon::paint(p, cap.adjusted(5, 2, -5, -2), "return", Kit::color(ColorRole::secondary, this));
    }
};

// The results' select-all box with its label.
class TickButton : public QAbstractButton {
  public:
    explicit TickButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("bigFilesSelectAll");
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        Kit::addFocusRing(this, 6);
    }
    QSize sizeHint() const override {
        // Rounded up: a width rounded down cuts the last letters off below.
        const qreal label = QFontMetricsF(Fonts::sans(12)).horizontalAdvance(text());
        // The box is 14 and the gap 6, matching the 20 at which the text is painted. A label 83.2
        // wide is counted as 84, which gives a button 104 wide.
        return {14 + 6 + int(std::ceil(label)), 20};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The button paints itself entirely, so the disabled look has to be made here too.
        if (!isEnabled()) p.setOpacity(0.45);
        paintBigFileTick(p, QRectF(0, (height() - 14) / 2.0, 14, 14), isChecked(), this);
        p.setFont(Fonts::sans(12));
        p.setPen(Kit::color(ColorRole::secondary, this));
        // Cut short rather than clipped when the bar is narrow (the popover).
        const QFontMetricsF metrics(Fonts::sans(12));
        p.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   metrics.elidedText(text(), Qt::ElideRight, width() - 20));
    }
};

// A determinate bar in the accent.
class ProgressLine : public QWidget {
  public:
    explicit ProgressLine(QWidget* parent) : QWidget(parent) {
        setObjectName("bigFilesProgress");
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Takes a share of the width from 0 to 1 and doesn't clamp it; an unchanged value causes no
    // repaint.
    void setValue(double value) {
        if (value == value_) return;
        value_ = value;
        update();
    }
    double value() const { return value_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        Kit::paintRounded(p, r, r.height() / 2, Kit::color(ColorRole::track, this));
        // A value of 0.25 on a bar 300 wide fills 75.
        Kit::paintRounded(p, QRectF(r.left(), r.top(), r.width() * value_, r.height()), r.height() / 2,
                          Kit::color(ColorRole::accent, this));
    }

  private:
    double value_ = 0;
};

// The finder's red buttons: white text on the danger red, `side` points left
// and right of it, corners of 7.
KitButton* dangerButton(const QString& title, int side, QWidget* parent) {
    auto* button = Kit::prominentButton(title, ColorRef(T::dangerRed), parent);
    button->setShape(side, 7);
    return button;
}

// A symbol centred on its line, for the confirmation and the summary.
QWidget* bigSymbol(const char* name, qreal points, ColorRef color, QWidget* parent,
                   SymbolView** shown = nullptr) {
    // The caller lays out the holder that is returned; `shown` hands out the symbol inside it for
    // callers that animate it.
    auto* view = new SymbolView(name, points, color, parent);
    if (shown) *shown = view;
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(view);
    line->addStretch(1);
    return holder;
}

} // namespace

BigFilesSection::BigFilesSection(BigFilesState& state, std::function<Timestamp()> now, std::string localeID,
                                 std::string home, QWidget* parent)
    : QWidget(parent), state_(state), now_(std::move(now)), localeID_(std::move(localeID)),
      home_(std::move(home)) {
    setObjectName("bigFilesSection");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = column(this, 10);
    // The order has to match the values of Phase, because page() uses the phase as an index into
    // this array.
    pages_ = {buildIdle(), buildScanning(), buildResults(), buildConfirm(), buildCleared()};
    for (QWidget* page : pages_) {
        // Layouts give hidden widgets no room, so the one page that showPhase shows decides the
        // section's height.
        page->hide();
        column_->addWidget(page);
    }
    notice_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    notice_->setObjectName("bigFilesNotice");
    notice_->setWordWrap(true);
    // Added after the pages, so the notice stands below whichever one is showing.
    column_->addWidget(notice_);

    height_ = new QVariantAnimation(this);
    height_->setDuration(animationMs);
    height_->setEasingCurve(QEasingCurve::OutCubic);
    connect(height_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedHeight(v.toInt()); });
    // Reaching the end gives the height back to the layout; until then setFixedHeight holds it at
    // the last step.
    connect(height_, &QVariantAnimation::finished, this, &BigFilesSection::freeHeight);
    // The summary's check mark grows out of nothing while it fades in, with the height.
    markGrowth_ = new QVariantAnimation(this);
    markGrowth_->setDuration(animationMs);
    markGrowth_->setEasingCurve(QEasingCurve::OutCubic);
    markGrowth_->setStartValue(0.0);
    markGrowth_->setEndValue(1.0);
    connect(markGrowth_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        clearedMark_->setScale(v.toDouble());
        clearedMark_->setOpacity(v.toDouble());
    });

    // The keys work wherever the focus is while the section is on screen (a
    // hidden section's shortcuts are off). Two sections in one window make a
    // key ambiguous: Qt then hands it to one of them, which acts for both,
    // as both show the one model.
    const auto key = [this](QList<QKeySequence> keys, const char* name, void (BigFilesSection::*act)()) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setObjectName(name);
        connect(shortcut, &QShortcut::activated, this, act);
        connect(shortcut, &QShortcut::activatedAmbiguously, this, act);
        return shortcut;
    };
    // Return is the main key and Enter the one on the keypad, which Qt tells apart.
    returnKey_ = key({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, "bigFilesReturn",
                     &BigFilesSection::returnPressed);
    escapeKey_ = key({QKeySequence(Qt::Key_Escape)}, "bigFilesEscape", &BigFilesSection::escapePressed);
    undoKey_ = key({QKeySequence(Qt::CTRL | Qt::Key_Z)}, "bigFilesUndo", &BigFilesSection::undoPressed);

    // The list's model connected to the state earlier, in buildResults, and Qt calls slots in the
    // order of connection. For a new list of files the rows and the list's height are therefore
    // ready before the section refreshes.
    connect(&state_, &BigFilesState::phaseChanged, this, [this] { showPhase(true); });
    // The results follow the settings too, as their title names the threshold.
    connect(&state_, &BigFilesState::settingsChanged, this, [this] {
        refreshIdle();
        refreshResults();
    });
    connect(&state_, &BigFilesState::progressChanged, this, &BigFilesSection::refreshProgress);
    connect(&state_, &BigFilesState::filesChanged, this, &BigFilesSection::refreshResults);
    connect(&state_, &BigFilesState::selectionChanged, this, &BigFilesSection::refreshSelection);
    connect(&state_, &BigFilesState::pendingChanged, this, &BigFilesSection::refreshConfirm);
    connect(&state_, &BigFilesState::messageChanged, this, &BigFilesSection::refreshNotice);
    // Busy switches off the button and the key that would trash or undo again while such work is
    // running.
    connect(&state_, &BigFilesState::busyChanged, this, [this] {
        refreshConfirm();
        refreshCleared();
        refreshKeys();
    });
    connect(&state_, &BigFilesState::flight, this, &BigFilesSection::fly);
    // Fills the first page without motion. It has to come last, as it touches widgets from every
    // page and both animations.
    showPhase(false);
}

BigFilesSection* BigFilesSection::forApp(AppState& app, QWidget* parent) {
    std::string home;
    try {
        home = RealHomes::live().home;
    } catch (const std::exception&) {
        // No home: folders show as they are.
    }
    Timekeeper& time = app.time();
    // The clock is captured by reference, so the app has to outlive the section.
    return new BigFilesSection(
        app.bigFiles(), [&time] { return time.now(); }, app.localeID(), home, parent);
}

// Null when no section for this state was ever shown, or when the last one shown has been
// destroyed.
BigFilesSection* BigFilesSection::host(const BigFilesState& state) {
    const auto it = lastShown().find(&state);
    return it == lastShown().end() ? nullptr : it->second.data();
}

QWidget* BigFilesSection::page() const { return pages_[std::size_t(state_.phase())]; }

bool BigFilesSection::animating() const { return height_->state() == QAbstractAnimation::Running; }

void BigFilesSection::setMaxVisibleRows(int rows) { list_->setMaxVisibleRows(rows); }

void BigFilesSection::returnPressed() {
    // On one of the section's buttons the keyboard reached, Return presses
    // that one (Cancel stays Cancel); the phase's answer is for the rest.
    if (auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        focused && focused->isEnabled() && isAncestorOf(focused)) {
        focused->click();
        return;
    }
    // Reached when no enabled button of the section has the focus. The other phases have no answer
    // to Return, and refreshKeys switches the key off for them.
    if (state_.phase() == Phase::idle)
        state_.scan();
    else if (state_.phase() == Phase::confirm && !state_.busy())
        state_.trash();
}

void BigFilesSection::escapePressed() {
    if (state_.phase() == Phase::scanning)
        state_.stopScan();
    else if (state_.phase() == Phase::confirm)
        state_.cancelConfirm();
}

void BigFilesSection::undoPressed() { state_.undo(); }

// ---- pages ---------------------------------------------------------------------

QWidget* BigFilesSection::buildIdle() {
    auto* page = new QWidget(this);
    page->setObjectName("bigFilesIdle");
    auto* c = column(page, 10);

    auto* header = row();
    header->addWidget(text("BIG FILES", 11, QFont::DemiBold, ColorRole::secondary, page));
    header->addStretch(1);
    header->addWidget(text("moves to Trash, never deletes", 11, QFont::Normal, ColorRole::secondary, page));
    c->addLayout(header);

    quick_ = new QuickSearchButton(page);
    connect(quick_, &QAbstractButton::clicked, this, [this] { state_.scan(); });
    c->addWidget(quick_);
    c->addWidget(new Divider(page));

    c->addWidget(text("Bigger than", 12, QFont::Normal, ColorRole::secondary, page));
    auto* sizes = row(6);
    for (std::size_t i = 0; i < allBigFileThresholds.size(); ++i) {
        // Copied for the click handler, which runs long after the loop. The chips keep the order
        // of allBigFileThresholds, which refreshIdle relies on to find the chosen one.
        const BigFileThreshold threshold = allBigFileThresholds[i];
        thresholds_[i] = new ScopeChip(qs(title(threshold)), page);
        thresholds_[i]->setObjectName(QStringLiteral("threshold-") + qs(title(threshold)));
        connect(thresholds_[i], &QAbstractButton::clicked, this,
                [this, threshold] { state_.setThreshold(threshold); });
        sizes->addWidget(thresholds_[i]);
    }
    sizes->addStretch(1);
    c->addLayout(sizes);

    c->addWidget(text("Look in", 12, QFont::Normal, ColorRole::secondary, page));
    scopes_ = new FlowChips(state_, {allBigFileScopes.begin(), allBigFileScopes.end()}, page);
    c->addWidget(scopes_);

    auto* bottom = row();
    lastScan_ = text({}, 12, QFont::Normal, ColorRole::secondary, page);
    lastScan_->setObjectName("bigFilesLastScan");
    // The stretch gives this label all the spare width and keeps the search button at the right
    // edge.
    bottom->addWidget(lastScan_, 1);
    auto* find = Kit::prominentButton("Find big files", ColorRole::accent, page);
    find->setObjectName("bigFilesFind");
    find->setFocusPolicy(Qt::TabFocus);
    connect(find, &QAbstractButton::clicked, this, [this] { state_.scan(); });
    bottom->addWidget(find);
    c->addLayout(bottom);
    return page;
}

QWidget* BigFilesSection::buildScanning() {
    auto* page = new QWidget(this);
    page->setObjectName("bigFilesScanning");
    auto* c = column(page, 8);
    auto* top = row();
    top->addWidget(new SymbolView("magnifyingglass", 13, ColorRole::accent, page));
    headline_ = text({}, 13, QFont::Normal, ColorRole::primary, page);
    headline_->setObjectName("bigFilesHeadline");
    // A long headline is cut at its end, a long folder path in the middle, so that both ends of
    // the path stay readable.
    headline_->setElide(Qt::ElideRight);
    top->addWidget(headline_, 1);
    auto* stop = Kit::secondaryButton("Stop", page);
    stop->setObjectName("bigFilesStop");
    stop->setFocusPolicy(Qt::TabFocus);
    connect(stop, &QAbstractButton::clicked, this, [this] { state_.stopScan(); });
    top->addWidget(stop);
    c->addLayout(top);
    bar_ = new ProgressLine(page);
    c->addWidget(bar_);
    folder_ = text({}, 11, QFont::Normal, ColorRole::secondary, page);
    folder_->setObjectName("bigFilesFolder");
    folder_->setElide(Qt::ElideMiddle);
    c->addWidget(folder_);
    auto* counts = row();
    checked_ = text({}, 11, QFont::Normal, ColorRole::secondary, page);
    checked_->setObjectName("bigFilesChecked");
    found_ = text({}, 11, QFont::Normal, ColorRole::secondary, page);
    found_->setObjectName("bigFilesFound");
    counts->addWidget(checked_);
    counts->addStretch(1);
    counts->addWidget(found_);
    c->addLayout(counts);
    return page;
}

QWidget* BigFilesSection::buildResults() {
    auto* page = new QWidget(this);
    page->setObjectName("bigFilesResults");
    auto* c = column(page, 0);
    auto* header = row();
    // Made without a host because the title box takes the layout two lines down.
    auto* titles = column(nullptr, 2);
    auto* titleBox = new QWidget(page);
    titleBox->setLayout(titles);
    title_ = text({}, 20, QFont::Bold, ColorRole::primary, titleBox);
    title_->setObjectName("bigFilesTitle");
    summary_ = text({}, 12, QFont::Normal, ColorRole::secondary, titleBox);
    summary_->setObjectName("bigFilesSummary");
    titles->addWidget(title_);
    titles->addWidget(summary_);
    header->addWidget(titleBox, 1, Qt::AlignTop);
    removeAll_ = dangerButton("Remove All", 12, page);
    removeAll_->setObjectName("bigFilesRemoveAll");
    removeAll_->setFocusPolicy(Qt::TabFocus);
    // Trashes nothing yet: the whole list is handed to confirm(), as the ticked files are below,
    // and trash() is what the confirmation's button calls.
    connect(removeAll_, &QAbstractButton::clicked, this, [this] { state_.confirm(state_.files()); });
    header->addWidget(removeAll_, 0, Qt::AlignTop);
    c->addLayout(header);
    c->addSpacing(8);

    // The model gets no parent here; the list adopts it. It takes the clock, locale and home by
    // value, so the section keeps its own for the last-scan line.
    list_ = new BigFilesList(state_, new BigFilesModel(state_, now_, localeID_, home_), page);
    c->addWidget(list_);
    c->addWidget(new Divider(page));
    c->addSpacing(8);

    auto* bottom = row(8);
    selectAll_ = new TickButton(page);
    // A checkable button flips its own check before this runs. refreshSelection then sets it from
    // the state, which has the last word.
    connect(selectAll_, &QAbstractButton::clicked, this, [this] { state_.toggleAll(); });
    bottom->addWidget(selectAll_);
    bottom->addStretch(1);
    auto* again = Kit::secondaryButton("New search", page);
    again->setObjectName("bigFilesNewSearch");
    again->setFocusPolicy(Qt::TabFocus);
    connect(again, &QAbstractButton::clicked, this, [this] { state_.newSearch(); });
    bottom->addWidget(again);
    removeSelected_ = Kit::prominentButton("Remove selected", ColorRole::accent, page);
    removeSelected_->setObjectName("bigFilesRemoveSelected");
    removeSelected_->setFocusPolicy(Qt::TabFocus);
    connect(removeSelected_, &QAbstractButton::clicked, this,
            [this] { state_.confirm(state_.selectedFiles()); });
    bottom->addWidget(removeSelected_);
    c->addLayout(bottom);
    return page;
}

QWidget* BigFilesSection::buildConfirm() {
    auto* page = new QWidget(this);
    page->setObjectName("bigFilesConfirm");
    auto* c = column(page, 10);
    c->setContentsMargins(0, 12, 0, 12);
    c->addWidget(bigSymbol("trash", 26, ColorRef(T::dangerRed), page));
    confirmTitle_ = text({}, 15, QFont::DemiBold, ColorRole::primary, page);
    confirmTitle_->setObjectName("bigFilesConfirmTitle");
    confirmTitle_->setAlignment(Qt::AlignCenter);
    c->addWidget(confirmTitle_);
    confirmBody_ = text({}, 12, QFont::Normal, ColorRole::secondary, page);
    confirmBody_->setObjectName("bigFilesConfirmBody");
    confirmBody_->setAlignment(Qt::AlignCenter);
    confirmBody_->setWordWrap(true);
    c->addWidget(confirmBody_);
    auto* buttons = row();
    buttons->addStretch(1);
    auto* cancel = Kit::secondaryButton("Cancel", page);
    cancel->setObjectName("bigFilesCancel");
    cancel->setFocusPolicy(Qt::TabFocus);
    connect(cancel, &QAbstractButton::clicked, this, [this] { state_.cancelConfirm(); });
    buttons->addWidget(cancel);
    moveToTrash_ = dangerButton("Move to Trash", 14, page);
    moveToTrash_->setObjectName("bigFilesMoveToTrash");
    moveToTrash_->setFocusPolicy(Qt::TabFocus);
    // The button is disabled while the state is busy, so a second click can't start the move
    // again.
    connect(moveToTrash_, &QAbstractButton::clicked, this, [this] { state_.trash(); });
    buttons->addWidget(moveToTrash_);
    buttons->addStretch(1);
    c->addLayout(buttons);
    return page;
}

QWidget* BigFilesSection::buildCleared() {
    auto* page = new QWidget(this);
    page->setObjectName("bigFilesCleared");
    auto* c = column(page, 8);
    c->setContentsMargins(0, 12, 0, 12);
    // The symbol is kept in clearedMark_ because the growth animation and leaveMark both work on
    // it.
    c->addWidget(bigSymbol("checkmark.circle.fill", clearedPoints, ColorRole::ok, page, &clearedMark_));
    clearedMark_->setObjectName("bigFilesClearedMark");
    clearedHeadline_ = text({}, 22, QFont::Bold, ColorRole::primary, page);
    clearedHeadline_->setObjectName("bigFilesClearedHeadline");
    clearedHeadline_->setAlignment(Qt::AlignCenter);
    c->addWidget(clearedHeadline_);
    clearedLine_ = text({}, 12, QFont::Normal, ColorRole::secondary, page);
    clearedLine_->setObjectName("bigFilesClearedLine");
    clearedLine_->setAlignment(Qt::AlignCenter);
    c->addWidget(clearedLine_);
    auto* buttons = row();
    buttons->addStretch(1);
    undo_ = Kit::secondaryButton("Undo", page);
    undo_->setObjectName("bigFilesUndoButton");
    undo_->setFocusPolicy(Qt::TabFocus);
    undo_->setToolTip("Put the files back (Ctrl+Z)");
    connect(undo_, &QAbstractButton::clicked, this, [this] { state_.undo(); });
    buttons->addWidget(undo_);
    buttons->addWidget(text("Ctrl+Z", 11, QFont::Normal, ColorRole::secondary, page));
    auto* done = Kit::prominentButton("Done", ColorRole::accent, page);
    done->setObjectName("bigFilesDone");
    done->setFocusPolicy(Qt::TabFocus);
    connect(done, &QAbstractButton::clicked, this, [this] { state_.done(); });
    buttons->addWidget(done);
    buttons->addStretch(1);
    c->addLayout(buttons);
    return page;
}

// ---- refresh -------------------------------------------------------------------

void BigFilesSection::showPhase(bool animate) {
    // Taken before anything changes. If a height animation is still running this is its present
    // step, so the next one goes on from there without a jump.
    const int from = height();
    const bool motion = animate && isVisible() && Theme::instance().animationsEnabled();
    // clearedShown_ remembers whether the last call showed the summary, since the state has
    // already moved on to the new phase.
    const bool leaving = clearedShown_ && state_.phase() != Phase::cleared;
    clearedShown_ = state_.phase() == Phase::cleared;
    // A mark still fading from an earlier change goes at once, so two never overlap.
    delete leavingMark_;
    // The summary goes at once, but its check mark shrinks away while it
    // fades out, where it stood, over the page that follows.
    if (leaving && motion && clearedMark_->isVisibleTo(this)) leaveMark();
    QWidget* current = page();
    // A page that goes takes the keyboard's focus with it: the new one gets it.
    const QWidget* focus = QApplication::focusWidget();
    // True when the focus is in the section but not on the page that stays; focus elsewhere in the
    // window isn't taken away.
    const bool focused = focus && isAncestorOf(focus) && !current->isAncestorOf(focus);
    for (QWidget* p : pages_)
        if (p != current) p->hide();
    refreshIdle();
    refreshProgress();
    refreshResults();
    refreshConfirm();
    refreshCleared();
    current->show();
    refreshNotice();
    refreshKeys();
    if (focused) {
        // On the confirmation the focus goes to the red button and not to Cancel, which comes
        // first on the page.
        QWidget* next = state_.phase() == Phase::confirm ? moveToTrash_ : Kit::firstFocusable(current);
        if (next) next->setFocus(Qt::OtherFocusReason);
    }

    markGrowth_->stop();
    const bool grow = motion && state_.phase() == Phase::cleared;
    // Set before the animation starts, so the mark isn't seen at full size first. Without motion
    // it is put at 1 straight away, also after a growth that was cut short.
    clearedMark_->setScale(grow ? 0.0 : 1.0);
    clearedMark_->setOpacity(grow ? 0.0 : 1.0);
    if (grow) markGrowth_->start();

    height_->stop();
    // Stopping an animation before its end sends no finished signal, so the fixed height and the
    // disabled layout it left are undone here. The new height couldn't be measured otherwise.
    freeHeight();
    if (!motion) return;
    // Makes the layout count the page just shown before its height is asked for.
    column_->activate();
    // Wrapped labels make the height depend on the width; the plain size hint serves when nothing
    // wraps.
    const int to = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (to <= 0 || to == from) return;
    // The page stands at its final height from the start and the section's
    // edge moves over it: squeezed into the moving height, the bottom bar
    // lay over the rows.
    column_->setGeometry(QRect(0, 0, width(), to));
    // Every step resizes the section, and an enabled layout would fit the page into each of those
    // heights. This has to come before the fixed height below; freeHeight enables the layout
    // again.
    column_->setEnabled(false);
    setFixedHeight(from);
    height_->setStartValue(from);
    height_->setEndValue(to);
    height_->start();
}

// Makes a copy of the check mark that belongs to the section and not to the page, so it stays
// visible when the page is hidden. It is in no layout and keeps the place it is given.
void BigFilesSection::leaveMark() {
    auto* mark = new SymbolView(clearedMark_->symbol(), clearedPoints, clearedMark_->color(), this);
    mark->setObjectName("bigFilesLeavingMark");
    // Clicks go through to the new page beneath, and screen readers don't hear of a second mark.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    Kit::hideFromAccessibility(mark);
    mark->setGeometry(QRect(clearedMark_->mapTo(this, QPoint(0, 0)), clearedMark_->size()));
    mark->setScale(clearedMark_->scale());
    mark->setOpacity(clearedMark_->opacity());
    auto* shrink = new QVariantAnimation(mark);
    shrink->setDuration(animationMs);
    shrink->setEasingCurve(QEasingCurve::OutCubic);
    // Starts from what is on screen: a mark that had grown only to 0.4 shrinks from 0.4 and
    // doesn't jump to full size first.
    shrink->setStartValue(std::min(mark->scale(), mark->opacity()));
    shrink->setEndValue(0.0);
    connect(shrink, &QVariantAnimation::valueChanged, mark, [mark](const QVariant& v) {
        mark->setScale(v.toDouble());
        mark->setOpacity(v.toDouble());
    });
    // The animation is the mark's child, so both go together, and deleteLater waits until the
    // animation's own signal has returned.
    connect(shrink, &QVariantAnimation::finished, mark, &QObject::deleteLater);
    mark->raise();
    mark->show();
    leavingMark_ = mark;
    shrink->start();
}

// Lifts the fixed height so that the layout decides again. It may be called at any time: without a
// height animation before it, the layout is enabled and nothing more happens.
void BigFilesSection::freeHeight() {
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (column_->isEnabled()) return;
    column_->setEnabled(true);
    // Lays the page out at once in the section's real size, as resizes were ignored while the
    // layout was off.
    column_->activate();
}

void BigFilesSection::refreshIdle() {
    const BigFileThreshold threshold = state_.threshold();
    quick_->setText(qs(T::quickSearch(threshold)));
    quick_->update();
    for (std::size_t i = 0; i < thresholds_.size(); ++i)
        thresholds_[i]->setOn(allBigFileThresholds[i] == threshold);
    lastScan_->setText(qs(T::lastScan(state_.lastScan(), now_(), localeID_)));
}

void BigFilesSection::refreshProgress() {
    // The scanning page is hidden in the other phases, and showPhase calls this again when a scan
    // begins.
    if (state_.phase() != Phase::scanning) return;
    const auto& progress = state_.progress();
    headline_->setText(qs(T::progressHeadline(state_.threshold(), state_.scopes())));
    // bar_ is made in buildScanning as a ProgressLine, a type known only in this file, so the cast
    // holds.
    static_cast<ProgressLine*>(bar_)->setValue(
        T::progressValue(progress ? std::optional(progress->fraction) : std::nullopt));
    // Until the first report there is no progress, and the page shows an empty folder and counts
    // of 0.
    folder_->setText(qs(T::progressFolder(progress ? progress->folder : std::string())));
    checked_->setText(qs(T::filesChecked(progress ? progress->filesChecked : 0, localeID_)));
    found_->setText(qs(T::foundSoFar(progress ? progress->found : 0)));
}

void BigFilesSection::refreshResults() {
    const auto& files = state_.files();
    // Summed in 64 bits: three files of 1 GB already pass what a 32-bit int holds. No files give
    // 0.
    std::int64_t total = 0;
    for (const BigFile& f : files)
        total += f.size;
    title_->setText(qs(T::resultsTitle(files.size(), state_.threshold())));
    // The duration is left out when the state has no scan result to take it from.
    summary_->setText(qs(
        T::resultsSummary(total, state_.result() ? std::optional(state_.result()->duration) : std::nullopt)));
    removeAll_->setVisible(!files.empty());
    selectAll_->setEnabled(!files.empty());
    refreshSelection();
}

void BigFilesSection::refreshSelection() {
    selectAll_->setText(qs(T::selectionLabel(state_.selected().size(), state_.selectedBytes())));
    // Sends toggled but not clicked, so setting the check from the state doesn't call toggleAll
    // again.
    selectAll_->setChecked(state_.allSelected());
    selectAll_->updateGeometry();
    removeSelected_->setEnabled(!state_.selected().empty());
}

void BigFilesSection::refreshConfirm() {
    // Counts the files waiting for the answer, which can be one row, the ticked ones or the whole
    // list.
    std::int64_t bytes = 0;
    for (const BigFile& f : state_.pending())
        bytes += f.size;
    confirmTitle_->setText(qs(T::confirmTitle(state_.pending().size())));
    confirmBody_->setText(qs(T::confirmBody(bytes)));
    moveToTrash_->setEnabled(!state_.busy());
}

void BigFilesSection::refreshCleared() {
    clearedHeadline_->setText(qs(T::clearedHeadline(state_.clearedBytes())));
    clearedLine_->setText(qs(T::clearedLine(state_.clearedCount())));
    // The button follows the same two conditions as the undo key in refreshKeys; change them
    // together.
    undo_->setEnabled(state_.canUndo() && !state_.busy());
}

void BigFilesSection::refreshNotice() {
    const auto& message = state_.message();
    notice_->setText(message ? qs(*message) : QString());
    // Depends on the phase as well as the message, so showPhase calls this too. During a scan the
    // message is kept in the label but not shown.
    notice_->setVisible(message.has_value() && state_.phase() != Phase::scanning);
}

void BigFilesSection::refreshKeys() {
    const Phase phase = state_.phase();
    // A key the phase has no use for passes on (Escape then closes the popover).
    returnKey_->setEnabled(phase == Phase::idle || (phase == Phase::confirm && !state_.busy()));
    escapeKey_->setEnabled(phase == Phase::scanning || phase == Phase::confirm);
    undoKey_->setEnabled(phase == Phase::cleared && state_.canUndo() && !state_.busy());
}

// ---- host window and flight ----------------------------------------------------

void BigFilesSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The section shown last becomes the one that plays the flight for this state.
    lastShown()[&state_] = this;
    // Time passed while the section was hidden, so the age of the last scan is worded again.
    refreshIdle();
}

void BigFilesSection::mousePressEvent(QMouseEvent* event) {
    // A click in the section stays here: the popover would open the main window.
    QWidget::mousePressEvent(event);
    // Has to follow the base call, as QWidget's own handler ignores the event and would pass it to
    // the parent.
    event->accept();
}

void BigFilesSection::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void BigFilesSection::fly(const QStringList& iconNames, bool backwards) {
    // Every section of this state receives the signal. Just the one shown last answers, and only
    // while it is visible, so the icons don't fly twice.
    if (host(state_) != this || !isVisible()) return;
    const qreal dpr = devicePixelRatioF();
    const int side = int(TrashFlight::iconSize);
    std::vector<QPixmap> images;
    for (const QString& name : iconNames)
        images.push_back(
            IconCache::shared().resolves(name)
                ? IconCache::shared().pixmap(name, side, dpr)
                : SymbolIcon::pixmap("doc.text", side, Kit::color(ColorRole::secondary, this), dpr));
    TrashFlight::fly(images, this, QRectF(rect()), backwards);
}

} // namespace havlorn
