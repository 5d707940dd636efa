/*
 * Builds the detail pane for the selected app and keeps it in step with AppsState. The constructor
 * lays out a two-page stack once: a message for when no app is selected, and a page with a
 * scrolling body above a fixed footer. A change to a field the pane reads goes through queue() to
 * rebuild(), which picks the page, has fillBody() replace the scrolling body, and refreshes the
 * footer. Clicks on tick boxes and Uninstall go to AppsState, which stays the one holder of
 * selection and ticks; the widgets only mirror it.
 */
#include "Havlorn/Views/Apps/AppInspector.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/RecommendationsAccessible.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// A symbol beside a text that says it all: a screen reader passes over it.
QLabel* symbolLabel(const char* symbol, ColorRole tint, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    SymbolIcon::setPixmap(label, symbol, side, tint);
    // Wider than the 12 and 14 pixel symbols used here, so the texts beside them start at the same
    // x whatever the symbol's size.
    label->setFixedWidth(18);
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    Kit::hideFromAccessibility(label);
    return label;
}

// A symbol beside wrapping text: the inspector's notes.
QWidget* note(const char* symbol, const std::string& text, ColorRef color, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    SymbolIcon::setPixmap(icon, symbol, 14, color);
    // Keeps the symbol beside the first line when the words wrap to several.
    icon->setAlignment(Qt::AlignTop);
    Kit::hideFromAccessibility(icon);
    line->addWidget(icon);
    auto* words = Kit::plainLabel(Kit::qs(text), Fonts::sans(TextStyle::callout), color, row);
    words->setWordWrap(true);
    // The stretch hands the words the rest of the row's width, which is what they wrap to.
    line->addWidget(words, 1);
    return row;
}

// One file row: tick box, folder symbol, title over subtitle, size. It reads
// as one element, `spoken`, whose one action is the tick box's where it is enabled.
QWidget* fileRow(const QString& title, const QString& subtitle, bool amber, const QString& size,
                 const char* symbol, bool ticked, bool enabled, const QString& spoken,
                 std::function<void()> toggle, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("appFileRow");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(6);
    auto* box = new QCheckBox(row);
    // Set before the click handler is connected; setChecked() does not emit clicked in any case,
    // so neither this nor the reset in the handler can set off a toggle.
    box->setChecked(ticked);
    box->setEnabled(enabled);
    if (enabled) {
        // The action's name is fixed when the row is built. It stays right because a changed tick
        // leads to a new row, not to an edit of this one.
        Kit::combineAccessibleTexts(row, box,
                                    QString::fromUtf8(ticked ? RecommendationsAccessibility::untickAction
                                                             : RecommendationsAccessibility::tickAction));
    } else {
        // The app itself always moves: its tick says nothing and its row does nothing.
        Kit::hideFromAccessibility(box);
        Kit::combineAccessibleTexts(row);
    }
    row->setAccessibleName(spoken);
    // The box shows the model's ticks: a click only asks the model to flip it.
    QObject::connect(box, &QCheckBox::clicked, row, [box, ticked, toggle = std::move(toggle)] {
        // Qt has already flipped the box when clicked arrives, so this puts back the value the row
        // was built with. For an unticked row: the click shows a tick, this line removes it,
        // toggle() changes the model, and the rebuilt row then appears ticked. If the model
        // declines, the box is still right.
        box->setChecked(ticked);
        // The app's own row passes no function, and calling an empty std::function would throw.
        if (toggle) toggle();
    });
    line->addWidget(box, 0, Qt::AlignTop);
    line->addWidget(symbolLabel(symbol, ColorRole::secondary, 14, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Two lines at most, cut in the middle: a deep path keeps its own name.
    auto* titleText = new SelectableText(title, Fonts::mono(TextStyle::callout), ColorRole::primary, row);
    titleText->setObjectName("fileTitle");
    titleText->setMaxLines(2);
    texts->addWidget(titleText);
    texts->addWidget(
        Kit::plainLabel(subtitle, Fonts::sans(TextStyle::caption),
                        amber ? ColorRef(ColorRole::statusAmber) : ColorRef(ColorRole::secondary), row));
    // Title and subtitle take the spare width, so the size keeps its natural width at the right
    // edge.
    line->addLayout(texts, 1);
    auto* sizeLabel = Kit::plainLabel(size, Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                                      ColorRole::secondary, row);
    sizeLabel->setObjectName("fileSize");
    line->addWidget(sizeLabel, 0, Qt::AlignTop);
    return row;
}

} // namespace

// Makes the parts that last as long as the pane; body_ stays null until an app is first selected.
// The widget pointers have no initial values, so each must be assigned before the closing
// rebuild() uses it. That call is direct, not queued, so the pane already shows the current state
// when the constructor returns. The state must outlive the pane, which keeps references to it and
// to its AppsState.
AppInspector::AppInspector(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), apps_(state.apps()) {
    setObjectName("appInspector");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);
    noApp_ = new StorageMessage("square.grid.2x2", QString::fromUtf8(AppsTexts::noAppTitle),
                                QString::fromUtf8(AppsTexts::noAppText), stack_);
    noApp_->setObjectName("noAppSelected");
    stack_->addWidget(noApp_);

    selected_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(selected_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scroll_ = new QScrollArea(selected_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so long texts wrap or get cut instead of running out
    // to the right, where no scroll bar is offered.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);
    auto* divider = new QFrame(selected_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain line is drawn in the palette's text colour; the disabled group gives it a fainter
    // one.
    divider->setEnabled(false);
    column->addWidget(divider);
    auto* footer = new QWidget(selected_);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(14, 10, 14, 12);
    footerColumn->setSpacing(6);
    // Symbol and text share one widget so that rebuild() can hide both at once, leaving no gap in
    // the footer.
    messageRow_ = new QWidget(footer);
    auto* messageLine = new QHBoxLayout(messageRow_);
    messageLine->setContentsMargins(0, 0, 0, 0);
    messageLine->setSpacing(6);
    // A symbol, not a text glyph: the kit's fonts have no circled i.
    auto* icon = new QLabel(messageRow_);
    SymbolIcon::setPixmap(icon, "info.circle", 12, ColorRole::secondary);
    Kit::hideFromAccessibility(icon);
    messageLine->addWidget(icon, 0, Qt::AlignTop);
    message_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, messageRow_);
    message_->setObjectName("appsMessage");
    message_->setWordWrap(true);
    messageLine->addWidget(message_, 1);
    footerColumn->addWidget(messageRow_);
    auto* actions = new QHBoxLayout;
    summary_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, footer);
    summary_->setObjectName("uninstallSummary");
    summary_->setElide(Qt::ElideMiddle);
    actions->addWidget(summary_, 1);
    uninstall_ = Kit::prominentButton(QStringLiteral("Uninstall\u2026"), ColorRole::accent, footer);
    uninstall_->setObjectName("inspectorUninstall");
    // No app is passed along: what the plan covers is decided by AppsState from its own selection
    // and ticks.
    connect(uninstall_, &QPushButton::clicked, this, [this] { apps_.planUninstall(false); });
    actions->addWidget(uninstall_);
    footerColumn->addLayout(actions);
    column->addWidget(footer);
    stack_->addWidget(selected_);

    // The cases listed are the fields that rebuild() and fillBody() read, such as the environment
    // for the home folder and iconNames for the header's icon. Code there that starts to read
    // another field needs its case here, or the pane goes stale when that field changes.
    connect(&apps_, &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::listing:
        case AppsField::selectedPath:
        case AppsField::sizes:
        case AppsField::report:
        case AppsField::loadingReport:
        case AppsField::tickedLeftovers:
        case AppsField::selectedRunning:
        case AppsField::message:
        case AppsField::iconNames:
        case AppsField::environment:
            // Asking instead of rebuilding at once merges a burst: a new selection that changes
            // path, message and loading flag in one turn costs one rebuild. It also keeps a tick
            // box from being replaced while its own click is still being handled.
            queue();
            break;
        default:
            break;
        }
    });
    rebuild();
}

QWidget* AppInspector::current() const { return stack_->currentWidget(); }

// Empty before the first app is shown and for an excluded app, whose body has no file rows. The
// order is that in which fillBody() created the rows. After a deselection the last body is kept,
// so its boxes are still returned while the other page shows.
QList<QCheckBox*> AppInspector::tickBoxes() const {
    return body_ ? body_->findChildren<QCheckBox*>() : QList<QCheckBox*>();
}

void AppInspector::queue() { rebuildSoon_.ask(); }

// A selected path that the listing no longer holds is treated like no selection. The early return
// leaves the old body and footer as they are behind the message page; they are refilled in the
// same call that brings their page back, so outdated content is not painted.
void AppInspector::rebuild() {
    const auto app = apps_.app(apps_.selectedPath());
    if (!app) {
        stack_->setCurrentWidget(noApp_);
        return;
    }
    stack_->setCurrentWidget(selected_);
    fillBody();
    const auto& message = apps_.message();
    message_->setText(message ? Kit::qs(*message) : QString());
    messageRow_->setVisible(message.has_value());
    // Counts the ticked leftovers held by the state, not the boxes on screen, so it does not
    // depend on the body just built.
    summary_->setText(Kit::qs(AppsTexts::inspectorSummary(*app, apps_.tickedLeftovers().size())));
    // While the report is loading, the leftovers and their ticks are not settled yet, so the
    // button waits. For an excluded app it stays off, matching the body, which then offers no
    // files.
    uninstall_->setEnabled(!app->exclusion && !apps_.loadingReport());
}

// Builds a whole new body and swaps it in at the end, so no row has to be patched. Call it only
// from a state where the selected path leads to an app, as rebuild() has checked: the lookup below
// is dereferenced without a test.
void AppInspector::fillBody() {
    const InstalledApp app = *apps_.app(apps_.selectedPath());
    auto* body = new QWidget(scroll_);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Header card: identity row and location row, one container whose
    // texts and reveal button stay apart for a screen reader.
    auto* header = new QWidget(body);
    header->setObjectName("inspectorHeader");
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(10);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(10);
    auto* icon = new QLabel(header);
    showAppIcon(icon, Kit::qs(apps_.icon(app).value_or("")), 56);
    icon->setFixedSize(56, 56);
    Kit::hideFromAccessibility(icon);
    identity->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QFont titleFont = Fonts::sans(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    auto* name = Kit::plainLabel(Kit::outside(app.name), titleFont, ColorRole::primary, header);
    name->setObjectName("inspectorName");
    name->setWordWrap(true);
    name->setMaxLines(2);
    names->addWidget(name);
    auto* facts = Kit::plainLabel(Kit::qs(AppsTexts::facts(app)), Fonts::sans(TextStyle::caption),
                                  ColorRole::secondary, header);
    facts->setObjectName("inspectorFacts");
    facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long file name must not widen the pane: it would scroll sideways as
    // focus moves through its rows.
    facts->setElide(Qt::ElideMiddle);
    // Holds the full text for when the label cuts its middle.
    facts->setToolTip(facts->text());
    names->addWidget(facts);
    identity->addLayout(names, 1);
    headerColumn->addLayout(identity);

    auto* location = new ShadedPanel(ColorRef(ColorRole::quaternary, 0.5), 8, header);
    location->setObjectName("inspectorLocation");
    auto* locationRow = new QHBoxLayout(location);
    locationRow->setContentsMargins(8, 6, 6, 6);
    auto* path = new SelectableText(Kit::outside(app.path), Fonts::mono(TextStyle::callout),
                                    ColorRole::primary, location);
    path->setObjectName("inspectorPath");
    path->setMaxLines(2);
    // Read whole, as the cut one shows only its ends.
    path->setAccessibleName(path->text());
    locationRow->addWidget(path, 1);
    auto* reveal = new QToolButton(location);
    reveal->setObjectName("revealApp");
    reveal->setAutoRaise(true);
    SymbolIcon::setIcon(reveal, "arrow.right.circle.fill", 18, ColorRole::secondary);
    reveal->setToolTip(QStringLiteral("Show in File Manager"));
    reveal->setAccessibleName(QStringLiteral("Show in File Manager"));
    // The path as stored, not the label's text, which went through Kit::outside for display and
    // may differ from the real file name. The click handler copies it, since app is local to this
    // method.
    const QString appPath = Kit::qs(app.path);
    connect(reveal, &QToolButton::clicked, this, [appPath] { Reveal::showItems({appPath}); });
    locationRow->addWidget(reveal);
    headerColumn->addWidget(location);
    column->addWidget(header);

    // An excluded app gets only the note explaining why; the file rows and the report are left out
    // altogether.
    if (app.exclusion) {
        column->addWidget(
            note("lock.fill", AppsTexts::exclusionNote(*app.exclusion), ColorRole::secondary, body));
    } else {
        if (!apps_.selectedRunning().empty()) {
            // True once at least one running process can be asked to quit: for two processes with
            // canQuit false and true the note is worded for true.
            bool canAsk = false;
            for (const auto& r : apps_.selectedRunning())
                canAsk = canAsk || r.canQuit;
            column->addWidget(note("exclamationmark.circle.fill",
                                   AppsTexts::inspectorRunningNote(app.name, canAsk), ColorRole::statusAmber,
                                   body));
        }
        if (app.needsAdmin) column->addWidget(note("lock", AppsTexts::adminNote, ColorRole::secondary, body));

        QFont headline = Fonts::sans(TextStyle::headline);
        column->addWidget(
            Kit::plainLabel(QString::fromUtf8(AppsTexts::willMove), headline, ColorRole::primary, body));
        const auto sizeIt = apps_.sizes().find(app.path);
        // An app missing from the map has not been measured. Keeping that as nullopt, not 0, lets
        // the texts tell an unknown size from an empty one.
        const std::optional<std::uint64_t> appBytes =
            sizeIt == apps_.sizes().end() ? std::nullopt : std::optional<std::uint64_t>(sizeIt->second);
        const std::string home = apps_.environment().home;
        // One string serves both the visible title and the spoken text, so the two cannot drift
        // apart.
        const std::string appTitle = text::terminalSafe(HomePath::display(app.path, home));
        // The fixed row: ticked, disabled and with no toggle, because the app itself is part of
        // every uninstall.
        column->addWidget(fileRow(Kit::qs(appTitle), QString::fromUtf8(AppsTexts::theApp), false,
                                  Kit::qs(AppsTexts::sizeText(appBytes)), "app", true, false,
                                  Kit::qs(AppsTexts::appFileSpoken(appTitle, appBytes)), {}, body));
        // Loading wins over a report that is already held, so rows of an earlier report do not
        // show during a new search. With neither loading nor a report, nothing follows the app's
        // own row.
        if (apps_.loadingReport()) {
            auto* loading = new QHBoxLayout;
            loading->addWidget(new Spinner(12, body));
            loading->addWidget(Kit::plainLabel(QString::fromUtf8(AppsTexts::looking),
                                               Fonts::sans(TextStyle::callout), ColorRole::secondary, body),
                               1);
            column->addLayout(loading);
        } else if (const auto& report = apps_.report()) {
            if (report->leftovers.empty())
                column->addWidget(Kit::plainLabel(QString::fromUtf8(AppsTexts::noLeftovers),
                                                  Fonts::sans(TextStyle::callout), ColorRole::secondary,
                                                  body));
            for (const AppLeftover& l : report->leftovers) {
                // Ticks are looked up by path in the state, which is why they survive the
                // replacement of the body.
                const bool ticked = apps_.tickedLeftovers().count(l.path) > 0;
                const std::string where = text::terminalSafe(HomePath::display(l.path, home));
                // Amber marks a match that is only likely. The toggle captures its own copy of the
                // leftover, as the report it came from may be replaced before the click. The
                // symbol's c_str() need not outlast this statement, so fileRow must not store that
                // pointer.
                column->addWidget(fileRow(
                    Kit::qs(where), Kit::qs(std::string(l.reason())),
                    l.confidence == AppLeftover::Confidence::likely, Kit::qs(AppsTexts::leftoverSize(l)),
                    AppsTexts::folderSymbol(l.folder).c_str(), ticked, true,
                    Kit::qs(AppsTexts::leftoverSpoken(where, l, ticked)),
                    [this, l] { apps_.toggleLeftover(l); }, body));
            }
            // These lines are for information only: they have no tick box and no action.
            if (!report->notRemoved.empty()) {
                column->addSpacing(6);
                column->addWidget(Kit::plainLabel(QString::fromUtf8(AppsTexts::notRemovedTitle), headline,
                                                  ColorRole::primary, body));
                for (const auto& line : report->notRemoved) {
                    auto* item = new QHBoxLayout;
                    item->addWidget(symbolLabel("minus.circle", ColorRole::secondary, 12, body));
                    auto* text = Kit::plainLabel(Kit::outside(line), Fonts::mono(TextStyle::caption),
                                                 ColorRole::secondary, body);
                    text->setElide(Qt::ElideMiddle);
                    item->addWidget(text, 1);
                    column->addLayout(item);
                }
                auto* launchers =
                    Kit::plainLabel(QString::fromUtf8(AppsTexts::launcherNote),
                                    Fonts::sans(TextStyle::caption), ColorRole::secondary, body);
                launchers->setWordWrap(true);
                column->addWidget(launchers);
            }
        }
    }
    // Takes up the height left over, so a short body stays at the top instead of spreading its
    // rows.
    column->addStretch(1);
    // Read before the old body is taken out, because without a widget the bar's range shrinks and
    // its value with it. When restored, the bar clamps it: an offset of 400 in a range that ends
    // at 250 becomes 250.
    const int keep = scroll_->verticalScrollBar()->value();
    // takeWidget() hands the old body back to the caller; left in place, it would be deleted at
    // once by setWidget(). deleteLater() lets events still under way in its children finish first.
    // On the first fill there is nothing to take.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    body_ = body;
    scroll_->setWidget(body_);
    scroll_->verticalScrollBar()->setValue(keep);
}

} // namespace havlorn
