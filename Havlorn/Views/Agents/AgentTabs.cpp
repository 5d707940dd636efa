/*
 * Builds the popover's sections and tabs for agent sessions, projects, disk writes and local
 * models. When a watched state field changes, update() makes a plain model from the state and
 * draws from that; the quit, stop and unload buttons go out through the ops object. The four
 * sections hold their last model in box_, stop early when it reports no change, and otherwise
 * delete and rebuild the widget holding their variable part. The Agents and Projects tabs refill
 * rows by key instead, so their fill steps must work on a row that already has buttons and
 * handlers. Those two tabs also remember the selection and what they drew, for later redraws and
 * for drawnRows(). The disk and memory tabs each wrap one section.
 */
#include "Havlorn/Views/Agents/AgentTabs.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconButton.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PopoverView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Plain RGB accents. A ColorRole, by contrast, is looked up for a particular widget through
// Kit::color.
constexpr Rgba kPurple{126, 58, 214};
constexpr Rgba kOrange{232, 116, 61};
constexpr Rgba kProjectOrange{232, 96, 61};

// Installs the layout on the widget, so call it once per widget: Qt refuses a second layout.
// Margins are zero because these containers nest, and any margin here would add up and push inner
// cards out of line.
QVBoxLayout* column(QWidget* widget, int spacing = 10) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A header row of a card: the list title, a spacer and a secondary count.
QHBoxLayout* cardHeader(const QString& title, const QString& count, QWidget* parent) {
    // The row has no parent until the caller adds it to a layout, which then owns it. The title
    // and the count already belong to `parent`, so they go when the card goes.
    auto* row = new QHBoxLayout;
    row->addWidget(new PopListTitle(title, parent));
    row->addStretch(1);
    row->addWidget(Kit::plainLabel(count, Fonts::sans(11), ColorRole::secondary, parent));
    return row;
}

// A whole-row button over its own child widgets, filled while hovered.
class EntryButton : public TextButton {
  public:
    // The base paintEvent is not called, so whatever the entry shows must come from child widgets
    // laid out on top of it. While not hovered it paints nothing and the background shows through.
    explicit EntryButton(QWidget* parent) : TextButton(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!hovered_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Kit::paintRounded(p, QRectF(rect()), 6, Kit::color(ColorRole::hoverFill, this));
    }
};

// A purple dot in an 18-px column.
class DotColumn : public QWidget {
  public:
    explicit DotColumn(QWidget* parent) : QWidget(parent) { setFixedSize(18, 12); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(kPurple.r, kPurple.g, kPurple.b));
        // Centred in the fixed 18 by 12 box: 5.5 + 7 / 2 = 9 across and 2.5 + 7 / 2 = 6 down.
        // Changing the size in the constructor means moving this rectangle too.
        p.drawEllipse(QRectF(5.5, 2.5, 7, 7));
    }
};

// `parent` is also the context of the connection, so the action cannot run once that widget is
// deleted. Callers pass the container they rebuild, which ties the action to one drawing.
ProminentButton* smallAction(const std::string& text, std::function<void()> action, QWidget* parent) {
    auto* button = new ProminentButton(Kit::qs(text), kOrange, false, parent);
    QObject::connect(button, &QAbstractButton::clicked, parent, std::move(action));
    return button;
}

// The popover view that hosts a tab, for its tab switch.
PopoverView* popoverOf(QWidget* widget) {
    // Starts at the widget itself and climbs the parents. The result is null when no PopoverView
    // is above it, so callers must check.
    for (auto* w = widget; w; w = w->parentWidget())
        if (auto* view = dynamic_cast<PopoverView*>(w)) return view;
    return nullptr;
}

} // namespace

// --- port and worktree

PortWorktreeSection::PortWorktreeSection(AppState& state, std::function<void()> show, QWidget* parent)
    : QWidget(parent), state_(state), show_(std::move(show)) {
    // column_ has to exist before the update() at the end of this constructor, which adds the
    // first body to it. That call also draws the state as it is now, without waiting for a first
    // change.
    setObjectName("portWorktreeSection");
    column_ = column(this);
    watch(state_, {StateField::portRows, StateField::wrongServers, StateField::sessions}, this,
          [this] { update(); });
    update();
}

// Rebuilds banners and card from wrong servers, port rows and sessions. An unchanged model leaves
// the existing widgets alone, which avoids flicker and needless layout work when a watched field
// changes without altering what is drawn.
void PortWorktreeSection::update() {
    if (!box_.changed(
            PortWorktreeSectionModel::make(state_.wrongServers(), state_.portRows(), state_.sessions())))
        return;
    const auto& m = box_.model();
    // Deleting the container deletes its labels, buttons and their connections, and Qt takes it
    // out of column_ by itself. Pointers to widgets inside the body must therefore not be kept
    // across updates.
    delete body_;
    body_ = new QWidget(this);
    auto* col = column(body_);
    for (const auto& b : m.banners) {
        // Each banner of this model must carry an action, as it is dereferenced without a test.
        // show_ is copied into every button, so the member stays usable for the next rebuild and
        // for the link below.
        auto* banner = new Banner("arrow.triangle.branch", kOrange, Kit::qs(b.title), Kit::qs(b.detail),
                                  smallAction(*b.action, show_, body_), body_);
        banner->setObjectName("wrongServerBanner");
        col->addWidget(banner);
    }
    if (m.card) {
        auto* card = new PopCard(body_);
        card->setObjectName("portCard");
        card->column()->addLayout(cardHeader("Port \u00B7 worktree \u00B7 branch", Kit::qs(m.count), card));
        for (const auto& r : m.rows) {
            auto* line = new QWidget(card);
            line->setObjectName(Kit::qs("portRow-" + r.key));
            Kit::combineAccessibleTexts(line);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 2, 0, 2);
            h->setSpacing(9);
            h->addWidget(new DotColumn(line), 0, Qt::AlignVCenter);
            auto* lines = new QVBoxLayout;
            lines->setSpacing(1);
            auto* first = new QHBoxLayout;
            first->setSpacing(5);
            auto* name =
                Kit::plainLabel(Kit::qs(r.name), Fonts::sans(12.5, QFont::Medium), ColorRole::primary, line);
            // Elision lets a long name shrink, leaving room for the port chip beside it.
            name->setElide(Qt::ElideRight);
            first->addWidget(name);
            first->addWidget(new Chip(QString::number(r.port), ChipStyle::port, line));
            first->addStretch(1);
            lines->addLayout(first);
            auto* second = new QHBoxLayout;
            // No spacing, because the branch label brings its own separator and blanks. Without a
            // branch there is then neither a stray dot nor a gap after the worktree.
            second->setSpacing(0);
            auto* tree = Kit::plainLabel(Kit::qs(r.worktree), Fonts::mono(10.5), ColorRole::secondary, line);
            tree->setElide(Qt::ElideRight);
            second->addWidget(tree);
            if (r.branch)
                second->addWidget(Kit::plainLabel(Kit::qs(" \u00B7 " + *r.branch), Fonts::sans(10.5),
                                                  ColorRole::secondary, line));
            second->addStretch(1);
            lines->addLayout(second);
            // The stretch of 1 gives the two text lines the spare width, which pushes the agent's
            // name and the warning mark to the right edge.
            h->addLayout(lines, 1);
            h->addSpacing(6);
            if (r.agent)
                h->addWidget(Kit::plainLabel(Kit::qs(*r.agent), Fonts::sans(12, QFont::DemiBold),
                                             ColorRole::primary, line));
            if (r.warning) {
                auto* mark = new IconButton("exclamationmark.triangle.fill",
                                            "An agent in another worktree uses this port", line, kOrange);
                mark->setCursor(Qt::ArrowCursor);
                // A mark, not a button: the row says what it means.
                Kit::hideFromAccessibility(mark);
                // The mark is hidden from screen readers, so its tooltip text moves to the row's
                // description; otherwise the warning would reach only those who see the symbol.
                line->setAccessibleDescription(mark->toolTip());
                h->addWidget(mark);
            }
            card->addWidget(line);
        }
        card->addWidget(new MoreLink(m.more, show_, card));
        col->addWidget(card);
    }
    column_->addWidget(body_);
    // The empty body is still in the column at this point, so the whole section is hidden. A
    // hidden widget takes neither room nor spacing in the layout around it.
    setVisible(!m.banners.empty() || m.card);
}

// --- storm

StormSection::StormSection(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("stormSection");
    column_ = column(this, 8);
    watch(state_, {StateField::storms, StateField::processTable}, this, [this] { update(); });
    update();
}

// Draws one of three things: nothing, a banner without a button for a full process table, or a
// danger banner with a quit button and two tiles.
void StormSection::update() {
    if (!box_.changed(StormSectionModel::make(state_.storms(), state_.processTable(),
                                              state_.monitor().memory().total, state_.localeID())))
        return;
    const auto& m = box_.model();
    delete body_;
    // Must be cleared here, since the return below can leave without a new body. The next update
    // would otherwise delete the same widget twice.
    body_ = nullptr;
    setVisible(m.kind != StormSectionModel::Kind::none);
    if (m.kind == StormSectionModel::Kind::none) return;
    body_ = new QWidget(this);
    auto* col = column(body_, 8);
    if (m.kind == StormSectionModel::Kind::table) {
        col->addWidget(new Banner("tablecells.badge.ellipsis", kOrange, Kit::qs(m.banner.title),
                                  Kit::qs(m.banner.detail), nullptr, body_));
    } else {
        // A copy, because `m` refers into box_ and changes with the next model. The click then
        // asks to quit exactly the process this banner described.
        const auto quit = m.quit;
        auto* button = smallAction(
            *m.banner.action,
            [this, quit] { ops_.requestTreeQuit(quit.identity, quit.title, quit.detail, quit.rule); }, body_);
        button->setObjectName("quitStorm");
        col->addWidget(new Banner("tornado", ColorRole::danger, Kit::qs(m.banner.title),
                                  Kit::qs(m.banner.detail), button, body_));
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(8);
        const auto tile = [&](const StormSectionModel::Tile& t, ColorRef tint) {
            // The bar gets a value from 0 to 1 even when a tile goes past its limit: a fraction of
            // 1.4 fills the bar completely, while the value text beside it is passed on as it is.
            auto* bar = new ProgressBar(std::clamp(t.fraction, 0.0, 1.0), tint, body_);
            return new Tile("circle.fill", tint, Kit::qs(t.title), Kit::qs(t.value), Kit::qs(t.unit),
                            Kit::qs(t.side), bar, body_);
        };
        tiles->addWidget(tile(m.children, ColorRole::danger));
        tiles->addWidget(tile(m.memory, kPurple));
        col->addLayout(tiles);
    }
    column_->addWidget(body_);
}

// --- disk writes

DiskWriteSection::DiskWriteSection(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    // The settings card is made once and only its values change later; the alerts above it are
    // rebuilt. A switch being clicked is therefore not deleted by the update that its own change
    // sets off.
    setObjectName("diskWriteSection");
    column_ = column(this);
    auto* settings = new PopCard(this);
    settings->setObjectName("diskWriteSettings");
    alert_ = new ToolSettingRow(
        "Alert over", [this](bool on) { ops_.setDiskWritesEnabled(on); }, settings);
    alert_->setObjectName("alertOver");
    autoQuit_ = new ToolSettingRow(
        "Quit automatically", [this](bool on) { ops_.setAutoQuitLeftBehind(on); }, settings);
    autoQuit_->setObjectName("quitAutomatically");
    dryRun_ = Kit::plainLabel("Dry run is on: Havlorn logs what it would quit and quits nothing.",
                              Fonts::sans(10.5), ColorRole::secondary, settings);
    dryRun_->setWordWrap(true);
    dryRun_->setObjectName("dryRunNote");
    settings->addWidget(alert_);
    settings->addWidget(new Divider(settings));
    settings->addWidget(autoQuit_);
    settings->addWidget(dryRun_);
    column_->addWidget(settings);
    watch(state_, {StateField::diskWriters, StateField::topWriters, StateField::settings}, this,
          [this] { update(); });
    update();
}

// The current time goes into the model, so the result can differ even when the writers do not.
// Besides the watched fields, the disk tab calls this from its own update().
void DiskWriteSection::update() {
    if (!box_.changed(DiskWriteSectionModel::make(state_.diskWriters(), state_.topWriters(),
                                                  state_.settings().diskWrites, state_.dryRun(),
                                                  state_.time().now())))
        return;
    const auto& m = box_.model();
    alert_->set(Kit::qs(m.alertCaption), Kit::qs(m.alertValue), m.alertOn, true);
    // Whether the switch is on and whether it can be used are separate values: it can show as on
    // while disabled.
    autoQuit_->set("Only processes left behind by an agent", std::nullopt, m.autoQuitOn, m.autoQuitEnabled);
    dryRun_->setVisible(m.dryRunNote);

    // Only the alerts go; alert_, autoQuit_ and dryRun_ are children of the settings card and stay
    // valid for the next update.
    delete alerts_;
    alerts_ = new QWidget(this);
    auto* col = column(alerts_);
    if (m.banner) {
        // The detail of the prompt is taken at the click, not when drawn.
        auto* quit = smallAction(
            *m.banner->action,
            [this] {
                // The list may have emptied between the drawing and the click, and front() on an
                // empty list is undefined. In that case the click does nothing.
                if (state_.diskWriters().empty()) return;
                // The first writer at the moment of the click is the one to quit. The row buttons
                // further down differ: each keeps the request that was made when its row was
                // drawn.
                const auto r =
                    DiskWriteSectionModel::alertQuit(state_.diskWriters().front(), state_.time().now());
                ops_.requestTreeQuit(r.identity, r.title, r.detail, r.rule);
            },
            alerts_);
        quit->setObjectName("quitDiskWriter");
        col->addWidget(new Banner("externaldrive.badge.exclamationmark", ColorRole::danger,
                                  Kit::qs(m.banner->title), Kit::qs(m.banner->detail), quit, alerts_));
    }
    if (!m.writers.empty()) {
        auto* card = new PopCard(alerts_);
        card->column()->addLayout(cardHeader("Writing most", "per minute", card));
        for (const auto& w : m.writers) {
            auto* row = new PopRow("app", card);
            row->setObjectName(Kit::qs("writerRow-" + w.key));
            row->set(Kit::qs(w.title), Kit::qs(w.subtitle), Kit::qs(w.value), ColorRef(kPurple));
            auto* quit = new IconButton("xmark.circle", "Quit", row);
            // Which one it quits, beside the footer's Quit of Havlorn itself.
            quit->setAccessibleName(Kit::qs("Quit " + w.title));
            // Copied for the handler, as `w` is a reference into the model and is gone or changed
            // by the time of a click.
            const auto r = w.quit;
            connect(quit, &QAbstractButton::clicked, this,
                    [this, r] { ops_.requestTreeQuit(r.identity, r.title, r.detail, r.rule); });
            row->actions()->addWidget(quit);
            card->addWidget(row);
        }
        col->addWidget(card);
    }
    // Index 0 puts the alerts above the settings card, which has been in the column since
    // construction. Appending would place them below it after the first rebuild.
    column_->insertWidget(0, alerts_);
    // An empty container would still cost the column's 10 px of spacing above the settings, so it
    // is hidden.
    alerts_->setVisible(m.banner || !m.writers.empty());
}

// --- local models

LocalModelsSection::LocalModelsSection(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    // The setting row is permanent and the body is inserted above it on each rebuild. The section
    // hides itself when the model says there is nothing to show, and MemoryToolsTabView reacts to
    // that.
    setObjectName("localModelsSection");
    column_ = column(this);
    setting_ = new ToolSettingRow(
        "Unload after idle", [this](bool on) { ops_.setLocalModelAutoUnload(on); }, this);
    setting_->setObjectName("unloadAfterIdle");
    setting_->setContentsMargins(4, 0, 4, 0);
    column_->addWidget(setting_);
    watch(state_, {StateField::localModels, StateField::unloadingModels, StateField::settings}, this,
          [this] { update(); });
    update();
}

void LocalModelsSection::update() {
    if (!box_.changed(LocalModelsSectionModel::make(state_.localModels(), state_.settings().localModels,
                                                    state_.unloadingModels(), state_.time().now())))
        return;
    const auto& m = box_.model();
    // Only visibility depends on `shown`: the setting and the body are still brought up to date
    // while hidden, so the section has its content when it appears.
    setVisible(m.shown);
    setting_->set("Ollama. LM Studio models are flagged only.", Kit::qs(m.settingValue), m.autoUnload, true);
    delete body_;
    body_ = new QWidget(this);
    auto* col = column(body_);
    if (m.banner) {
        // Unlike the storm and port banners, this one may come without an action. The banner then
        // gets a null widget and shows text only.
        QWidget* action = nullptr;
        if (m.banner->action) {
            auto* unload = smallAction(
                *m.banner->action, [this] { ops_.unloadIdleModels(); }, body_);
            unload->setObjectName("unloadIdleModels");
            action = unload;
        }
        auto* banner = new Banner("moon.zzz.fill", kOrange, Kit::qs(m.banner->title),
                                  Kit::qs(m.banner->detail), action, body_);
        banner->setObjectName("idleModelsBanner");
        col->addWidget(banner);
    }
    auto* card = new PopCard(body_);
    card->column()->addLayout(cardHeader("Local models", Kit::qs(m.count), card));
    for (const auto& r : m.rows) {
        auto* line = new QWidget(card);
        line->setObjectName(Kit::qs("modelRow-" + r.key));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 2, 0, 2);
        h->setSpacing(9);
        h->addWidget(new DotColumn(line), 0, Qt::AlignVCenter);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* first = new QHBoxLayout;
        first->setSpacing(5);
        auto* name = Kit::plainLabel(Kit::outside(r.model.name), Fonts::sans(12.5, QFont::Medium),
                                     ColorRole::primary, line);
        name->setElide(Qt::ElideRight);
        first->addWidget(name);
        first->addWidget(new Chip(Kit::qs(r.port), ChipStyle::port, line));
        first->addStretch(1);
        lines->addLayout(first);
        auto* status = Kit::plainLabel(Kit::qs(r.status), Fonts::sans(10.5), ColorRole::secondary, line);
        status->setElide(Qt::ElideRight);
        lines->addWidget(status);
        h->addLayout(lines, 1);
        h->addSpacing(6);
        if (r.size)
            h->addWidget(Kit::plainLabel(Kit::qs(*r.size),
                                         Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)),
                                         ColorRole::primary, line));
        if (r.unloadButton) {
            auto* unload = new IconButton("xmark.circle", "Unload", line);
            unload->setObjectName("unloadModel");
            unload->setEnabled(r.unloadEnabled);
            // The handler keeps its own copy of the model, because the rows belong to box_ and are
            // replaced by a later update.
            const auto model = r.model;
            connect(unload, &QAbstractButton::clicked, this, [this, model] { ops_.unloadModel(model); });
            h->addWidget(unload);
        }
        card->addWidget(line);
    }
    col->addWidget(card);
    column_->insertWidget(0, body_);
}

// --- Agents tab

namespace {

// The "Running Now" list under a tab's hero: a divider, the title, the
// keyed rows and the link to the main window's page for the rest.
void runningList(QWidget* tab, PopoverOps& ops, const char* page, QWidget*& list,
                 std::unique_ptr<KeyedRows<PopRow>>& rows, MoreLink*& more) {
    // Hands its three widgets back through the reference parameters. `ops` and the text behind
    // `page` are kept by the link's handler, not copied, so both must outlive it; string literals
    // do for the page.
    list = new QWidget(tab);
    auto* listColumn = column(list, 2);
    listColumn->addWidget(new Divider(list));
    listColumn->addWidget(new PopListTitle("Running Now", list));
    rows = std::make_unique<KeyedRows<PopRow>>(listColumn, 2);
    more = new MoreLink(
        0, [&ops, page] { ops.openMain(page); }, list);
    listColumn->addWidget(more);
}

} // namespace

// `context` has been moved from once the body runs, so everything below reads ctx_. The
// constructor fills in the rings but not the rows: those wait for the first update().
AgentsTabView::AgentsTabView(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    auto* layout = addCard(column(this));
    auto* badge = new QWidget(this);
    badge->setFixedSize(40, 40);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    // Rings once the plan-usage model reports a window; the sparkles until then.
    sparkles_ = new FaintIcon("sparkles", kPurple, badge);
    // Sparkles and rings share the 40 px badge. updateRings() shows exactly one of them, so they
    // never sit above each other.
    badgeLayout->addWidget(sparkles_);
    rings_ = new PlanRings(std::nullopt, std::nullopt, badge);
    rings_->setObjectName("agentPlanRings");
    badgeLayout->addWidget(rings_);
    hero_ = new PopHero("0", "sessions", std::nullopt, {}, badge, this);
    layout->addWidget(hero_);

    auto* entry = new EntryButton(this);
    entry->setObjectName("planEntry");
    // Read as the button of its text; its symbols say nothing.
    Kit::combineAccessibleTexts(entry);
    entry->setCursor(Qt::PointingHandCursor);
    auto* entryRow = new QHBoxLayout(entry);
    entryRow->setContentsMargins(4, 4, 4, 4);
    entryRow->setSpacing(6);
    auto* gauge = new IconButton("gauge.with.dots.needle.33percent", {}, entry, kPurple);
    // Marks of the one button: no stops of their own.
    gauge->setAttribute(Qt::WA_TransparentForMouseEvents);
    gauge->setFocusPolicy(Qt::NoFocus);
    Kit::hideFromAccessibility(gauge);
    entryRow->addWidget(gauge);
    entryRow->addWidget(Kit::plainLabel("See how much of your AI plans is left",
                                        Fonts::sans(12, QFont::Medium), ColorRole::primary, entry));
    entryRow->addStretch(1);
    auto* chevron = new IconButton("chevron.right", {}, entry);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setFocusPolicy(Qt::NoFocus);
    Kit::hideFromAccessibility(chevron);
    entryRow->addWidget(chevron);
    entry->setMinimumHeight(28);
    // The host is looked up at the click and not here, because the tab may not yet be under its
    // popover while it is being built. Without a host the click does nothing.
    connect(entry, &QAbstractButton::clicked, this, [this] {
        if (auto* view = popoverOf(this)) view->setTab(PopoverTab::plans);
    });
    layout->addWidget(entry);

    runningList(this, ctx_.ops, "agents", list_, rows_, more_);
    layout->addWidget(list_);
    // A state change has no selection of its own, so the last one given to update() is used again.
    watch(ctx_.state, {StateField::sessions, StateField::killing}, this, [this] { update(selection_); });
    // Plan usage has a watch of its own, so new readings redraw the rings without touching the
    // rows.
    PlanViews::watch(ctx_.state, this, [this] { updateRings(); });
    updateRings();
}

// No value from agentRings means sparkles and no rings. The rings are given values only when there
// are some, so hidden rings may still hold old ones.
void AgentsTabView::updateRings() {
    auto& plans = ctx_.state.planUsage();
    const auto primary = plans.reading();
    const auto rings = PlanTexts::agentRings(plans.enabled(), PlanViews::planWindow(primary.session),
                                             PlanViews::planWindow(primary.week));
    sparkles_->setVisible(!rings);
    rings_->setVisible(rings.has_value());
    if (rings) rings_->setValues(rings->session, rings->week);
}

// The selection is stored first, since `fill` compares against the member and later state changes
// redraw with it.
void AgentsTabView::update(const std::optional<std::string>& selection) {
    selection_ = selection;
    auto& state = ctx_.state;
    const auto& sessions = state.sessions();
    const auto now = state.time().now();
    const auto m = AgentsTabModel::make(sessions, AgentsTabModel::waitingCount(sessions), {}, now);
    hero_->set(Kit::qs(m.value), Kit::qs(m.unit), std::nullopt, Kit::qs(m.caption));
    list_->setVisible(!sessions.empty());
    // Relies on the model's rows being the first sessions in the same order, and never more than
    // there are. With seven sessions and five rows, shown_ holds sessions 0 to 4, and row i is
    // about shown_[i].
    shown_.assign(sessions.begin(), sessions.begin() + static_cast<std::ptrdiff_t>(m.rows.size()));
    // The rows are applied by index, not by value, so one number reaches both the model's row and
    // the session behind it.
    std::vector<std::size_t> indices(m.rows.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    // Serves new and reused rows alike. It reads the local model by reference, so handlers that
    // stay on the row copy what they need: the key and the session.
    const auto fill = [this, &m](PopRow* row, std::size_t i) {
        const auto& r = m.rows[i];
        row->set(Kit::qs(r.title), Kit::qs(r.subtitle), Kit::qs(r.value), r.dot);
        // No selection compares unequal to every key, so no row is marked then.
        row->setSelected(selection_ == r.key);
        row->setObjectName(Kit::qs("agentRow-" + std::to_string(shown_[i].pid)));
        const auto session = shown_[i];
        row->clicked = [this, key = r.key] { ctx_.select(key); };
        if (auto* quit = row->findChild<IconButton*>("quitSessionButton")) {
            quit->setAccessibleName(Kit::qs("Quit session " + r.title));
            // connect() adds to what is there. On a reused row filled three times, a single click
            // would otherwise send three quit requests, two of them for sessions captured earlier.
            quit->disconnect();
            connect(quit, &QAbstractButton::clicked, this,
                    [this, session] { ctx_.ops.requestSessionQuit(session); });
        }
    };
    rows_->apply<std::size_t>(
        indices, [&m](const std::size_t& i) { return m.rows[i].key; },
        [this, &fill](const std::size_t& i) {
            auto* row = new PopRow("app", list_);
            auto* quit = new IconButton("xmark.circle", "Quit session", row);
            // `fill` finds the button by this name, so the name and the button must be in place
            // before the first fill; otherwise the new button would have no handler.
            quit->setObjectName("quitSessionButton");
            row->actions()->addWidget(quit);
            fill(row, i);
            return row;
        },
        [&fill](PopRow* row, const std::size_t& i) { fill(row, i); });
    more_->setCount(m.more);
}

// The sessions as last drawn, in row order, rather than the state's current list. With no sessions
// shown_ is empty, so the hidden list needs no test here.
PopoverController::Rows AgentsTabView::drawnRows() const {
    PopoverController::Rows rows;
    rows.sessions = shown_;
    return rows;
}

// --- Projects tab

ProjectsTabView::ProjectsTabView(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    // The outer column holds the port section first and the tab's card below it. When the port
    // section hides itself, the card moves up with no gap.
    auto* outer = column(this);
    // The port section brings its own cards: above the tab's.
    ports_ = new PortWorktreeSection(
        ctx_.state, [this] { ctx_.ops.openMain("projects"); }, this);
    outer->addWidget(ports_);
    auto* layout = addCard(outer);
    hero_ = new PopHero("No projects", {}, std::nullopt, {},
                        new FaintIcon("hammer.fill", kProjectOrange, this), this);
    layout->addWidget(hero_);
    runningList(this, ctx_.ops, "projects", list_, rows_, more_);
    layout->addWidget(list_);
    watch(ctx_.state, {StateField::projects, StateField::servers}, this, [this] { update(selection_); });
}

// Row i of the model is taken to be projects[i], both here and in `fill`, so the model must keep
// the projects' order and only cut the end off.
void ProjectsTabView::update(const std::optional<std::string>& selection) {
    selection_ = selection;
    auto& state = ctx_.state;
    const auto& projects = state.projects();
    const auto& servers = state.servers();
    const auto m = ProjectsTabModel::make(projects, servers);
    hero_->set(Kit::qs(m.value), Kit::qs(m.unit), std::nullopt, Kit::qs(m.caption));
    list_->setVisible(!m.empty);
    drawn_.clear();
    std::vector<std::size_t> indices(m.rows.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        indices[i] = i;
        // Flattens the servers project by project. If the first project has a1 and a2 and the
        // second b1, drawn_ becomes a1, a2, b1, the order of the rows on screen.
        for (auto& s : ProjectsTabModel::serversOf(projects[i], servers))
            drawn_.push_back(std::move(s));
    }
    const auto fill = [this, &m, &projects, &servers](PopRow* row, std::size_t i) {
        const auto& r = m.rows[i];
        row->set(Kit::qs(r.title), Kit::qs(r.subtitle), Kit::qs(r.value), std::nullopt, r.fraction,
                 kProjectOrange);
        // The selection names a server while a row stands for a project, so a row is selected when
        // any one of its servers is.
        bool selected = false;
        for (const auto& s : ProjectsTabModel::serversOf(projects[i], servers))
            selected = selected || selection_ == PopoverController::serverKey(s);
        row->setSelected(selected);
        row->setObjectName(Kit::qs("projectRow-" + r.title));
        // The buttons change only with the first port, the root or the stoppable servers.
        std::string key = r.root + "|" + (r.webPort ? std::to_string(*r.webPort) : std::string());
        for (const auto& server : r.stoppable)
            key += "|" + server.id;
        // Root "/src/shop", port 3000 and servers a and b give "/src/shop|3000|a|b"; without a
        // port the second part is empty, so the places do not shift. A new row has no such
        // property, which reads as an empty text and never equals a key, as that has at least one
        // bar. Returning here keeps the buttons, so a hover or press on them survives a refresh.
        if (row->property("actionsKey").toString() == Kit::qs(key)) return;
        row->setProperty("actionsKey", Kit::qs(key));
        // takeAt() gives the item to the caller and leaves its widget alive, so both are deleted
        // here. It returns null once the row has no items, which ends the loop.
        while (auto* item = row->actions()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (r.webPort) {
            auto* web = new IconButton("safari", Kit::qs(r.webTooltip), row);
            web->setObjectName("openWeb");
            // The port, like the root and the server list below, is captured by value: the model
            // is local to this update and is gone before a click.
            connect(web, &QAbstractButton::clicked, this,
                    [this, port = *r.webPort] { ctx_.ops.openLocalhost(port); });
            row->actions()->addWidget(web);
        }
        auto* terminal = new IconButton("terminal", "Open in a terminal", row);
        terminal->setObjectName("openTerminal");
        connect(terminal, &QAbstractButton::clicked, this,
                [this, root = r.root] { ctx_.ops.openTerminal(root); });
        row->actions()->addWidget(terminal);
        auto* folder = new IconButton("folder", "Show in File Manager", row);
        folder->setObjectName("showFolder");
        connect(folder, &QAbstractButton::clicked, this, [this, root = r.root] { ctx_.ops.reveal(root); });
        row->actions()->addWidget(folder);
        // Without stoppable servers there is no stop button at all, rather than a disabled one.
        if (!r.stoppable.empty()) {
            auto* stop = new IconButton("stop.circle", "Stop dev servers", row);
            stop->setObjectName("stopServers");
            // The servers as drawn; no confirmation.
            connect(stop, &QAbstractButton::clicked, this, [this, list = r.stoppable] {
                for (const auto& s : list)
                    ctx_.ops.stopServer(s, false);
            });
            row->actions()->addWidget(stop);
        }
    };
    rows_->apply<std::size_t>(
        indices, [&m](const std::size_t& i) { return m.rows[i].key; },
        [this, &fill](const std::size_t& i) {
            auto* row = new PopRow("folder.fill", list_);
            fill(row, i);
            return row;
        },
        [&fill](PopRow* row, const std::size_t& i) { fill(row, i); });
    more_->setCount(m.more);
}

// A hidden list reports no servers. isHidden() looks at the list's own flag, so a tab that is not
// on screen yet still answers for its rows.
PopoverController::Rows ProjectsTabView::drawnRows() const {
    PopoverController::Rows rows;
    if (!list_->isHidden()) rows.servers = drawn_;
    return rows;
}

// --- Disk and Memory

DiskToolsTabView::DiskToolsTabView(TabContext context, QWidget* parent) : TabContentView(parent) {
    auto* layout = column(this);
    section_ = new DiskWriteSection(context.state, context.ops, this);
    layout->addWidget(section_);
}

// The section watches the state itself; this call also lets values that depend on the current time
// move on. There is nothing to select in it.
void DiskToolsTabView::update(const std::optional<std::string>&) { section_->update(); }

MemoryToolsTabView::MemoryToolsTabView(TabContext context, QWidget* parent) : TabContentView(parent) {
    auto* layout = column(this);
    section_ = new LocalModelsSection(context.state, context.ops, this);
    layout->addWidget(section_);
    // Without models there is nothing below the memory card, not even the
    // tab's spacing under it.
    setVisible(!section_->isHidden());
    // Installed after the first setVisible, which has already taken over the section's state from
    // its constructor. From here on the filter follows each change.
    section_->installEventFilter(this);
}

// Mirrors the section's own hidden flag. Qt sends these two events on an explicit show or hide
// even while the parent is hidden, which is what lets the tab come back. isVisible() would not do:
// it stays false under a hidden tab, so the tab could never show again.
bool MemoryToolsTabView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == section_ &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        setVisible(!section_->isHidden());
    // Passed on so that the section still handles the event itself; the filter only observes.
    return TabContentView::eventFilter(watched, event);
}

void MemoryToolsTabView::update(const std::optional<std::string>&) { section_->update(); }

} // namespace havlorn
