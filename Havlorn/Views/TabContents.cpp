/*
 * Builds the contents of two popover tabs and fills them from the application state. The
 * constructors lay the widgets out once and wire the buttons; each update() then reads the current
 * state and sets texts, colours and visibility on those same widgets. Both tabs share one headline
 * widget, which also carries the warning banners, and both hand stopping, selecting and row
 * opening on through their context instead of changing state here. In the tab with the list,
 * update() decides whether the list is shown, and the row queries at the end follow that decision.
 */
#include "Havlorn/Views/TabContents.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/History/HistoryTexts.h"
#include "Havlorn/Model/LeftBehindHeadline.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/RowDetailModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/AgentTabs.h"
#include "Havlorn/Views/GhostListView.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/RowDetailView.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// Zero margins let columns nest without adding insets; the cards and rows set their own. The
// layout is installed on `widget`, and a widget takes only one, so call this once per widget.
QVBoxLayout* column(QWidget* widget, int spacing = 10) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// Returns the card's inner column, not `outer`: what the tabs add there lands inside the card.
// Adding a widget also moves it under the card, whatever parent it was built with. card_ keeps the
// latest card, so each tab calls this once.
QVBoxLayout* TabContentView::addCard(QVBoxLayout* outer) {
    card_ = new PopCard(this);
    card_->setObjectName("tabCard");
    outer->addWidget(card_);
    return card_->column();
}

// --- headline

class LeftBehindHeader::StatusIcon : public QWidget {
  public:
    explicit StatusIcon(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }
    // An unchanged symbol and tint cost no repaint, as update() of the header passes them every
    // time.
    void set(const std::string& symbol, ColorRef tint) {
        if (symbol == symbol_ && tint == tint_) return;
        symbol_ = symbol;
        tint_ = tint;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint is resolved at each paint, not stored as a colour, so a repaint picks up what
        // it stands for then. The factor scales the tint's own alpha: a tint at 0.5 gives a ground
        // at 0.06.
        QColor fill = Kit::resolve(tint_, this);
        fill.setAlphaF(fill.alphaF() * 0.12f);
        Kit::paintRounded(p, QRectF(rect()), 10, fill);
        QColor fore = Kit::resolve(tint_, this);
        fore.setAlphaF(fore.alphaF() * 0.55f);
        const int side = SymbolIcon::sideForPoints(22);
        // Centres the symbol in the 40 pixel square: a side of 24 would start at 8 on both axes.
        SymbolIcon::paint(p, QRectF((40 - side) / 2.0, (40 - side) / 2.0, side, side), symbol_, fore);
    }

  private:
    std::string symbol_;
    ColorRef tint_;
};

// The hero sits first in column_, which is kept because update() appends the banners below it.
LeftBehindHeader::LeftBehindHeader(bool overview, QWidget* parent) : QWidget(parent), overview_(overview) {
    column_ = column(this);
    icon_ = new StatusIcon(this);
    hero_ = new PopHero("0", "left behind", std::nullopt, {}, icon_, this);
    column_->addWidget(hero_);
}

void LeftBehindHeader::update(AppState& state) {
    const auto h = LeftBehindHeadline::make(overview_ ? LeftBehindHeadline::Tab::overview
                                                      : LeftBehindHeadline::Tab::leftBehind,
                                            state.ghosts(), state.servers());
    hero_->set(Kit::qs(h.value), Kit::qs(h.unit), std::nullopt, Kit::qs(h.caption));
    icon_->set(h.symbol, h.tint);

    // One entry per problem that holds right now, in the order the banners appear. The names are
    // string literals, so the plain pointers stay valid.
    std::vector<std::pair<const char*, BannerText>> texts;
    if (const auto& problem = state.settingsUnreadable())
        texts.emplace_back("settingsBanner",
                           settingsUnreadableBanner(state.settingsFile().filePath().string(), *problem));
    if (const auto& problem = state.filesUnwritable())
        texts.emplace_back("filesBanner", filesUnwritableBanner(*problem));
    if (state.rulesUnreadable())
        texts.emplace_back("rulesBanner", rulesUnreadableBanner(state.rulesLoader().filePath().string(),
                                                                state.rulesLoader().mustRefuseStopping()));
    // The key joins all banner texts, so the widgets are rebuilt only when a text changes, comes
    // or goes. With no problem it is empty: after the last problem ends it differs from the stored
    // key once, and the old banners are removed.
    std::string key;
    for (const auto& [name, text] : texts)
        key += text.title + text.detail + '\n';
    if (key == bannerKey_) return;
    bannerKey_ = key;
    // Deleting a banner also takes it out of column_. The list is cleared right after, as its
    // pointers are dead by then.
    for (auto* banner : banners_)
        delete banner;
    banners_.clear();
    for (const auto& [name, text] : texts) {
        auto* banner = new Banner("exclamationmark.triangle.fill", ColorRole::warn, Kit::qs(text.title),
                                  Kit::qs(text.detail), nullptr, this);
        banner->setObjectName(name);
        column_->addWidget(banner);
        banners_.push_back(banner);
    }
}

// --- overview

OverviewTabView::OverviewTabView(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    auto* layout = addCard(column(this));
    header_ = new LeftBehindHeader(true, this);
    layout->addWidget(header_);
    stopAll_ = new ProminentButton("Stop all", Rgba{232, 116, 61}, false, this);
    stopAll_->setObjectName("killAllGhosts");
    connect(stopAll_, &QAbstractButton::clicked, this, [this] { ctx_.ops.prepareKillAll(); });
    layout->addWidget(stopAll_, 0, Qt::AlignLeft);
    layout->addWidget(new Divider(this));
    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    auto* reaper = new QHBoxLayout;
    reaper->setSpacing(4);
    dot_ = new Dot(6, QColor(50, 215, 75), this);
    reaper_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    reaper_->setObjectName("reaperStatus");
    reaper->addWidget(dot_, 0, Qt::AlignVCenter);
    reaper->addWidget(reaper_);
    footer->addLayout(reaper);
    // The stretch takes the spare width, keeping the status at the left edge and the freed figure
    // at the right.
    footer->addStretch(1);
    freed_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    footer->addWidget(freed_);
    layout->addLayout(footer);
}

// The selection is ignored: this tab has no rows to mark.
void OverviewTabView::update(const std::optional<std::string>&) {
    auto& state = ctx_.state;
    header_->update(state);
    stopAll_->setVisible(!state.ghosts().empty());
    // The headline's stop line says the same figure: one byte text for both.
    stopAll_->setText("Stop all, frees " +
                      Kit::qs(ByteCountFormatter::memoryString(GhostTotals::of(state.ghosts()).bytes)));
    // The button is left-aligned at its own width, which changes with the figure, so the layout
    // has to ask for its size again.
    stopAll_->updateGeometry();
    const auto& rules = state.settings().reaper;
    const auto line = reaperStatusText(rules.enabled, rules.interval, state.dryRun());
    dot_->setVisible(line.dot);
    reaper_->setText(Kit::qs(line.text));
    // Nothing freed is no figure to show, an unreadable log is.
    if (const auto& problem = state.killLogProblem()) {
        // Both this branch and the normal one below set visibility, text, tooltip and colour.
        // Leave one out and the label would keep, say, the warning colour after the log reads well
        // again.
        const auto text = KillLogTexts::unreadableBanner(state.killLog().url().string(), *problem);
        freed_->setVisible(true);
        freed_->setText(Kit::qs(text.title));
        freed_->setToolTip(Kit::qs(text.detail));
        freed_->setColor(ColorRole::warn);
        return;
    }
    const auto freed = freedThisWeekText(state.freedThisWeek());
    freed_->setVisible(freed.has_value());
    freed_->setText(Kit::qs(freed.value_or("")));
    freed_->setToolTip({});
    freed_->setColor(ColorRole::secondary);
}

// --- left behind

LeftBehindTabView::LeftBehindTabView(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    auto* outer = column(this);
    // The storm section brings its own cards: above the tab's.
    outer->addWidget(new StormSection(ctx_.state, ctx_.ops, this));
    auto* layout = addCard(outer);
    header_ = new LeftBehindHeader(false, this);
    layout->addWidget(header_);

    // Shown in place of the list while the signatures are not loaded; update() never shows both.
    detectionOff_ = Kit::plainLabel(Kit::qs(std::string(ghostDetectionOff)), Fonts::sans(TextStyle::callout),
                                    ColorRole::secondary, this);
    detectionOff_->setObjectName("ghostDetectionOff");
    detectionOff_->setWordWrap(true);
    detectionOff_->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(detectionOff_);

    // Divider, title row, rows and button share one parent, so update() hides them together with a
    // single call.
    list_ = new QWidget(this);
    auto* listColumn = column(list_);
    listColumn->addWidget(new Divider(list_));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(4, 0, 4, 0);
    QFont titleFont = Fonts::sans(TextStyle::subheadline);
    titleFont.setWeight(QFont::DemiBold);
    listTitle_ = Kit::plainLabel({}, titleFont, ColorRole::secondary, list_);
    titleRow->addWidget(listTitle_);
    titleRow->addStretch(1);
    // Orphans are adopted by the user's service manager here, not by pid 1.
    titleRow->addWidget(Kit::plainLabel("orphaned, parent gone", Fonts::sans(TextStyle::caption),
                                        ColorRole::tertiary, list_));
    listColumn->addLayout(titleRow);
    // The two callbacks differ: a click selects the ghost and toggles its detail through
    // rowClicked(), the other only selects it.
    rows_ = new GhostListView(
        ctx_.ops, [this](const Ghost& clicked) { rowClicked(clicked); }, list_,
        [this](const Ghost& tabbed) { ctx_.select(PopoverController::ghostKey(tabbed)); });
    listColumn->addWidget(rows_);
    killAll_ = new ProminentButton("Kill all ghosts", ColorRole::danger, true, list_);
    killAll_->setObjectName("killAllGhosts");
    connect(killAll_, &QAbstractButton::clicked, this, [this] { ctx_.ops.prepareKillAll(); });
    listColumn->addWidget(killAll_);
    layout->addWidget(list_);
}

// Three cases: signatures not loaded shows the notice and stops early, leaving the rows as they
// were; no ghosts hides the list but still passes the empty rows on; otherwise the list is shown
// and filled.
void LeftBehindTabView::update(const std::optional<std::string>& selection) {
    auto& state = ctx_.state;
    header_->update(state);
    const bool off = !state.signaturesLoaded();
    detectionOff_->setVisible(off);
    const auto& ghosts = state.ghosts();
    list_->setVisible(!off && !ghosts.empty());
    if (off) return;

    listTitle_->setText(QStringLiteral("Left behind (%1)").arg(ghosts.size()));
    killAll_->setTrailing("frees " +
                          Kit::qs(ByteCountFormatter::memoryString(GhostTotals::of(ghosts).bytes)));

    // One time for the detail and the rows, so both count from the same moment.
    const auto now = state.time().now();
    const auto& expanded = state.expandedRowID();
    // Points into the state's own list and is used only within this call. It stays null when no
    // row is expanded or when the expanded key matches no ghost any more; the rows then get no
    // expanded key, although the state still holds one.
    const Ghost* open = nullptr;
    if (expanded) {
        const auto at = std::find_if(ghosts.begin(), ghosts.end(), [&](const Ghost& g) {
            return PopoverController::ghostKey(g) == *expanded;
        });
        if (at != ghosts.end()) open = &*at;
    }
    if (open)
        rows_->detail()->set(RowDetailModel::make(RowDetailModel::ghostFacts(*open), state.rowUsage(),
                                                  state.hasBattery(), now));
    rows_->set({.ghosts = ghosts,
                .selection = selection,
                .killing = state.killing(),
                .now = now,
                .expanded = open ? expanded : std::nullopt});
}

GhostRowView* LeftBehindTabView::row(const std::string& key) const { return rows_->row(key); }

QWidget* LeftBehindTabView::rowWidget(const std::string& key) const {
    // isHidden() looks at the list's own flag, which update() sets. isVisible() would also be
    // false while the tab or its window is not on screen.
    if (list_->isHidden()) return nullptr;
    return rows_->row(key);
}
RowDetailView* LeftBehindTabView::detail() const { return rows_->detail(); }

// The key is the same one update() compares with the expanded row, so the toggled row is found
// again there.
void LeftBehindTabView::rowClicked(const Ghost& ghost) {
    const auto key = PopoverController::ghostKey(ghost);
    ctx_.select(key);
    ctx_.ops.toggleRowDetail(key, ghost.members);
}

PopoverController::Rows LeftBehindTabView::drawnRows() const {
    // The rows may still hold ghosts from an earlier update, since update() returns before
    // refilling them when the signatures are not loaded. A hidden list therefore reports none.
    if (list_->isHidden()) return {};
    PopoverController::Rows rows;
    rows.ghosts = rows_->ghosts();
    return rows;
}

} // namespace havlorn
