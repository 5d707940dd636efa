/*
 * Draws plan usage for the popover and for the Agents page. PlanPopoverSection and PlanUsageCard
 * both follow the model through PlanViews::watch, and on a change they delete their body and build
 * a new one from PlanUsage. The tiles, the banner and the burn chart get plain values when made
 * and are replaced, not updated. Wording and thresholds come from PlanTexts, predictions from
 * PlanForecast and chart points from BurnGeometry, so this code only picks, arranges and paints.
 * Times are worked out during a rebuild and stand until the next one, except the chart's label,
 * which is formatted at paint from the stored clock.
 */
#include "Havlorn/Views/Plans/PlanViews.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Model/Plans/BurnGeometry.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/PopoverOps.h"
#include "HavlornLogic/plan-usage/PlanUsageParser.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace havlorn {

namespace {

// The plan-usage accent: ring arcs, the burn line and its projection.
const ColorRef planAccent{Rgba{217, 119, 87}};

// Stays on one line unless wrap is set; callers that need it cut short turn on eliding themselves.
Label* text(const std::string& s, qreal points, QFont::Weight weight, ColorRef color, QWidget* parent,
            bool wrap = false) {
    auto* label = Kit::plainLabel(Kit::qs(s), Fonts::sans(points, weight), color, parent);
    label->setWordWrap(wrap);
    return label;
}

// Installs the layout on owner, which must not have one yet, as a QWidget keeps its first. Margins
// are set even when none are given, or the style's own would apply.
QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {}) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

namespace PlanViews {

// An absent window stays absent, so the texts can tell no reading from a reading of 0 %.
std::optional<PlanTexts::Window> planWindow(const std::optional<PlanUsage::Window>& w) {
    if (!w) return std::nullopt;
    return PlanTexts::Window{w->used, w->resets};
}

// The moment comes from the application's time source, not from the system clock directly; the
// zone is asked for at each call.
PlanTexts::Clock clockNow(AppState& state) {
    return {QTimeZone::systemTimeZoneId().toStdString(), QLocale().name().toStdString(), state.time().now()};
}

// Merges a burst of changes into one call of fn: accounts, readings and a preference changing in
// the same turn give one rebuild, not three. The flag is shared through a pointer because each
// connection holds its own copy of schedule, and a plain bool would be copied with it.
void watch(AppState& state, QObject* context, std::function<void()> fn) {
    auto pending = std::make_shared<bool>(false);
    auto schedule = [context, pending, fn = std::move(fn)] {
        if (*pending) return;
        *pending = true;
        // A zero timer runs once control is back in the event loop, after the signal's sender has
        // finished, so fn may delete the widget whose click began it. With context as receiver,
        // the connections and a waiting timer end with it, and fn never runs on a destroyed view.
        QTimer::singleShot(0, context, [pending, fn] {
            *pending = false;
            // The flag is already down here, so a change raised by fn itself gets a run of its own
            // and is not swallowed.
            fn();
        });
    };
    auto& plans = state.planUsage();
    QObject::connect(&plans, &PlanUsage::accountsChanged, context, schedule);
    QObject::connect(&plans, &PlanUsage::readingsChanged, context, schedule);
    // Preferences reports other keys as well: a change of "mainWindowTab", for one, must not cost
    // a rebuild.
    QObject::connect(&state.preferences(), &Preferences::changed, context, [schedule](const QString& key) {
        if (key.startsWith(QLatin1String("planUsage."))) schedule();
    });
}

} // namespace PlanViews

using PlanViews::planWindow;

// ---- ring tile

class PlanRingTile::Ring : public QWidget {
  public:
    Ring(double fill, QString percent, QWidget* parent)
        : QWidget(parent), fill_(fill), percent_(std::move(percent)) {
        setFixedSize(62, 62);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Qt centres a stroke on its path, so half of it, 3.5 px, is taken off each side: in the
        // 62 px square the box is 55 wide and the stroke's outer edge meets the border.
        constexpr qreal stroke = 7;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The stroke stays inside the square.
        const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        p.setPen(QPen(Kit::color(ColorRole::track, this), stroke, Qt::SolidLine, Qt::FlatCap));
        p.drawEllipse(box);
        // Nothing is drawn at zero, because the round cap would leave a dot at the top.
        if (fill_ > 0) {
            // The arc starts at 90 degrees, twelve o'clock, and the negative span runs clockwise:
            // a fill of 0.25 gives -1440 sixteenths and ends at three o'clock.
            p.setPen(QPen(Kit::resolve(planAccent, this), stroke, Qt::SolidLine, Qt::RoundCap));
            // Qt counts angles anticlockwise from three o'clock in 1/16 degree.
            p.drawArc(box, 90 * 16, -static_cast<int>(fill_ * 360 * 16));
        }
        p.setPen(Kit::color(ColorRole::primary, this));
        p.setFont(Fonts::monospacedDigits(Fonts::figure(16)));
        p.drawText(rect(), Qt::AlignCenter, percent_);
    }

  private:
    double fill_;
    QString percent_;
};

// The number and the arc are both derived from the same session, which may be absent; PlanTexts
// decides what an absent one shows.
PlanRingTile::PlanRingTile(const PlanAccount& account, const std::optional<PlanTexts::Window>& session,
                           const std::string& status, const PlanTexts::Clock& clock, QWidget* parent)
    : QWidget(parent), percent_(Kit::qs(PlanTexts::percentText(session))),
      fill_(PlanTexts::ringFill(session)) {
    auto* card = new Card(12, this);
    column(this, 0)->addWidget(card);
    auto* layout = column(card, 6, {6, 10, 6, 10});
    layout->addWidget(new Ring(fill_, percent_, card), 0, Qt::AlignHCenter);
    auto* name = text(account.name, 12, QFont::DemiBold, ColorRole::primary, card);
    name->setElide(Qt::ElideRight);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    // Kept in a variable because the visible caption and the accessible name must say the same.
    const auto caption = PlanTexts::ringCaption(session, status, clock);
    caption_ = text(caption, 10.5, QFont::Normal, ColorRole::secondary, card);
    caption_->setElide(Qt::ElideRight);
    caption_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(caption_);
    // One element named by its label; nothing inside is read.
    Kit::combineAccessibleTexts(this);
    setAccessibleName(Kit::qs(PlanTexts::ringAccessibleName(account.name, session, caption)));
    setObjectName(Kit::qs("planTile-" + account.id));
}

// ---- alert banner

PlanAlertBanner::PlanAlertBanner(const PlanTexts::Banner& banner, QWidget* parent) : QWidget(parent) {
    setObjectName("planAlertBanner");
    Kit::combineAccessibleTexts(this);
    auto* layout = column(this, 3, {12, 12, 12, 12});
    layout->addWidget(text(banner.title, 13, QFont::DemiBold, ColorRole::primary, this));
    // The detail is optional; without it the banner is its title alone.
    if (banner.detail) {
        auto* detail = text(*banner.detail, 11, QFont::Normal, ColorRole::secondary, this, true);
        detail->setObjectName("planAlertDetail");
        layout->addWidget(detail);
    }
}

// The labels are child widgets, which Qt paints after their parent, so the fill lies under the
// text.
void PlanAlertBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintRounded(p, QRectF(rect()), 12, Kit::resolve(ColorRef(ColorRole::warn, 0.14), this));
}

// ---- burn chart and card

BurnChart::BurnChart(PlanForecast::Burn burn, PlanTexts::Clock clock, QWidget* parent)
    : QWidget(parent), burn_(std::move(burn)), clock_(std::move(clock)) {
    // Only the height is fixed. The width follows the layout, so the geometry is worked out at
    // each paint and not stored.
    setObjectName("burnChart");
    setFixedHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The sentence under the chart says the same.
    Kit::hideFromAccessibility(this);
}

// Paints from back to front: the limit line, the measured line, the projection, then its label.
// The points from BurnGeometry are used as widget coordinates, which is why it is given the
// current width and height.
void BurnChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const auto c = BurnGeometry::chart(burn_, w, h);

    // The 100 % line, kept whole inside the top edge.
    p.setPen(QPen(Kit::resolve(ColorRef(ColorRole::danger, 0.8), this), 1, Qt::SolidLine, Qt::FlatCap,
                  Qt::MiterJoin));
    // A 1 px pen centred on y = 0.5 covers 0 to 1; at y = 0 its upper half would be clipped.
    p.drawLine(QPointF(0, 0.5), QPointF(w, 0.5));

    const QColor accent = Kit::resolve(planAccent, this);
    // One point makes no line, so a single sample leaves this part blank.
    if (c.line.size() >= 2) {
        QPainterPath line;
        line.moveTo(c.line.front().x, c.line.front().y);
        for (std::size_t i = 1; i < c.line.size(); ++i)
            line.lineTo(c.line[i].x, c.line[i].y);
        p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    }
    // Both ends are optional and needed together. The dashes set the predicted part apart from the
    // measured line, which has the same colour.
    if (c.projectionFrom && c.projectionTo) {
        QPen dashed(accent, 2, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
        // In pen widths: 4 px on, 4 px off.
        dashed.setDashPattern({2, 2});
        p.setPen(dashed);
        p.drawLine(QPointF(c.projectionFrom->x, c.projectionFrom->y),
                   QPointF(c.projectionTo->x, c.projectionTo->y));
    }
    // The place comes from the geometry and the time from the projection, so both must exist.
    if (c.label && burn_.projection) {
        const auto label = Kit::qs(
            "empty " + PlanForecast::clock(burn_.projection->at, clock_.now, clock_.timeZone, clock_.locale));
        p.setFont(Fonts::sans(10));
        p.setPen(Kit::color(ColorRole::secondary, this));
        // A box of 120 by 16 centred on the label point: for a point at (200, 20) it spans 140 to
        // 260 across and 12 to 28 down.
        const QRectF box(c.label->x - 60, c.label->y - 8, 120, 16);
        p.drawText(box, Qt::AlignCenter, label);
    }
}

BurnCard::BurnCard(const std::optional<PlanTexts::Window>& session, const std::vector<PlanSample>& samples,
                   const PlanTexts::Clock& clock, QWidget* parent)
    : QWidget(parent) {
    setObjectName("burnCard");
    auto* card = new PopCard(this);
    column(this, 0)->addWidget(card);
    auto* header = new QHBoxLayout;
    header->addWidget(text("Burn rate, " + std::string(label(PlanWindowKind::session)), 12, QFont::Normal,
                           ColorRole::secondary, card));
    header->addStretch(1);
    card->column()->addLayout(header);
    // Stays empty in two cases, no session or a session from which burn() can draw nothing; both
    // end in the same waiting text.
    std::optional<PlanForecast::Burn> burn;
    if (session)
        burn =
            PlanForecast::burn(samples, session->used, session->resets, PlanWindowKind::session, clock.now);
    if (!burn) {
        auto* waiting = text(PlanTexts::waitingForReset, 11, QFont::Normal, ColorRole::secondary, card, true);
        waiting->setObjectName("burnWaiting");
        card->addWidget(waiting);
        // Past this return session is known to hold a value, since burn is filled only when it
        // does. The code below reads it unchecked.
        return;
    }
    chart_ = new BurnChart(*burn, clock, card);
    card->addWidget(chart_);
    const auto outcome =
        PlanForecast::forecast(session->used, session->resets, PlanWindowKind::session, clock.now);
    // No sentence is a valid outcome; the chart then stands without one.
    if (const auto sentence =
            PlanForecast::sentence(outcome, session->resets, clock.timeZone, clock.locale, clock.now)) {
        auto* line = text(*sentence, 11, QFont::Normal, ColorRole::secondary, card, true);
        line->setObjectName("burnSentence");
        card->addWidget(line);
    }
}

// ---- popover section

PlanPopoverSection::PlanPopoverSection(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    column_ = column(this, 10);
    // The watch answers later changes only, so the first body is built right below.
    PlanViews::watch(ctx_.state, this, [this] { rebuild(); });
    rebuild();
}

// Deleting the old body takes its children and its place in column_ with it, so the new one is the
// only item. The first call relies on body_ being null. All connections made from the old buttons
// end with them.
void PlanPopoverSection::rebuild() {
    delete body_;
    body_ = new QWidget(this);
    column_->addWidget(body_);
    auto* col = column(body_, 10);

    auto& plans = ctx_.state.planUsage();
    // One moment for the whole rebuild, so the banner, the tiles and the burn card cannot disagree
    // about the time left.
    const auto clock = PlanViews::clockNow(ctx_.state);
    const bool enabled = plans.enabled();
    const auto accounts = PlanAccount::active(plans.accounts(), true);

    auto* header = new QWidget(body_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(4, 0, 4, 0);
    headerRow->addWidget(text("AI PLANS", 11, QFont::DemiBold, ColorRole::secondary, header));
    headerRow->addStretch(1);
    // One account with a session is enough to bring up the grid for all of the active accounts.
    const bool anySession = std::any_of(accounts.begin(), accounts.end(), [&](const PlanAccount& a) {
        return plans.reading(a.id).session.has_value();
    });
    // Wider than anySession: a stored token or an earlier check also counts. An account with a
    // token but no session yet is followed, though the set-up card still shows below.
    const bool anyFollowed =
        anySession || std::any_of(accounts.begin(), accounts.end(), [&](const PlanAccount& a) {
            return plans.hasToken(a.id) || plans.reading(a.id).checkedAt.has_value();
        });
    if (const auto counted = PlanTexts::headerCount(enabled, anyFollowed, accounts.size())) {
        auto* count = text(*counted, 11, QFont::Normal, ColorRole::secondary, header);
        count->setObjectName("planAccountCount");
        headerRow->addWidget(count);
    }
    col->addWidget(header);

    // The model picks one account, and the banner and the burn card both speak of that one.
    // Without a pick, neither appears.
    const auto shown = plans.shown();
    if (shown) {
        if (const auto b =
                PlanTexts::banner(enabled, shown->account.name, planWindow(shown->reading.session), clock))
            col->addWidget(new PlanAlertBanner(*b, body_));
    }

    if (enabled && anySession) {
        auto* grid = new QWidget(body_);
        grid->setObjectName("planRingGrid");
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setHorizontalSpacing(8);
        cells->setVerticalSpacing(8);
        // anySession is true here, so there is at least one account to spread over the columns.
        const int columns = PlanTexts::ringColumns(accounts.size());
        // Equal stretch keeps the columns equally wide even where the last row is not full.
        for (int c = 0; c < columns; ++c)
            cells->setColumnStretch(c, 1);
        // Fills row by row with integer division: with two columns, account 3 (the fourth) lands
        // in row 1, column 1. An account without a session gets its tile too, with its status
        // passed for the caption.
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            const auto reading = plans.reading(accounts[i].id);
            cells->addWidget(
                new PlanRingTile(accounts[i], planWindow(reading.session), reading.status, clock, grid),
                static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        }
        col->addWidget(grid);
        if (shown)
            col->addWidget(
                new BurnCard(planWindow(shown->reading.session), shown->reading.samples, clock, body_));
        // The grid and the set-up card exclude each other.
        return;
    }

    // Reached when the feature is off or when no active account has a session reading.
    auto* card = new PopCard(body_);
    card->setObjectName("planSetUpCard");
    // When on, the status says why there is nothing to show; when off, the status is not consulted
    // and a fixed text stands in.
    auto* line = text(enabled ? plans.reading().status : std::string(PlanTexts::setUpOffText), 12,
                      QFont::Normal, ColorRole::secondary, card, true);
    line->setObjectName("planSetUpText");
    card->addWidget(line);
    auto* button = Kit::secondaryButton(QStringLiteral("Set up in Settings"), card);
    button->setObjectName("planSetUp");
    connect(button, &QPushButton::clicked, this, [this] { ctx_.ops.openSettings("integrations"); });
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(button);
    buttonRow->addStretch(1);
    card->column()->addLayout(buttonRow);
    col->addWidget(card);
}

// ---- the Agents page's card

namespace {

// A window's title, percentage, bar and reset line.
QWidget* windowBlock(const char* title, const std::optional<PlanTexts::Window>& w, ColorRef tint,
                     Timestamp now, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* col = column(block, 4);
    auto* top = new QHBoxLayout;
    top->addWidget(text(title, 12, QFont::DemiBold, ColorRole::primary, block));
    top->addStretch(1);
    auto* percent =
        Kit::plainLabel(Kit::qs(PlanTexts::percentText(w)), Fonts::monospacedDigits(Fonts::sans(12)),
                        ColorRole::primary, block);
    percent->setObjectName("planPercent");
    top->addWidget(percent);
    col->addLayout(top);
    // used is a percentage and the bar takes a share of one: 42 becomes 0.42, 105 is held at 1,
    // and a missing window gives an empty bar.
    auto* bar = new ProgressBar(w ? std::clamp(w->used / 100, 0.0, 1.0) : 0.0, tint, block);
    bar->setFixedHeight(5);
    col->addWidget(bar);
    // The line can be empty for two reasons, no window or no text for its reset time, and both are
    // treated alike.
    const auto reset = w ? PlanUsageParser::resetText(w->resets, now) : std::nullopt;
    // A space keeps the block's height when there is no reset time.
    col->addWidget(Kit::plainLabel(Kit::qs(reset.value_or(" ")), Fonts::sans(TextStyle::caption),
                                   ColorRole::secondary, block));
    // Lets the two blocks on the card share the width left beside the rings.
    block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return block;
}

} // namespace

PlanUsageCard::PlanUsageCard(AppState& state, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), state_(state), openSettings_(std::move(openSettings)) {
    setObjectName("planUsageCard");
    // Made once and handed to the card's header, outside body_, so it outlives each rebuild, which
    // only shows or hides it.
    checkNow_ = Kit::secondaryButton(QStringLiteral("Check now"));
    checkNow_->setObjectName("planCheckNow");
    card_ = new SectionCard(QStringLiteral("AI plan usage"), checkNow_, this);
    column(this, 0)->addWidget(card_);
    // Nothing is read back here; new readings arrive through the watch below.
    connect(checkNow_, &QPushButton::clicked, this, [this] { state_.planUsage().refresh(); });
    PlanViews::watch(state_, this, [this] { rebuild(); });
    rebuild();
}

// Same scheme as the popover section: the old body goes with all it holds, and body_ must be null
// on the first call. The header and its button stay.
void PlanUsageCard::rebuild() {
    delete body_;
    body_ = new QWidget(card_);
    card_->content()->addWidget(body_);
    auto* col = column(body_, 6);

    auto& plans = state_.planUsage();
    const bool enabled = plans.enabled();
    checkNow_->setVisible(enabled);
    // Read once, so the rings, the blocks, the sentence and the status line all describe the same
    // reading.
    const auto primary = plans.reading();
    const auto session = planWindow(primary.session);
    const auto week = planWindow(primary.week);
    const auto kind = PlanTexts::cardState(enabled, session, week);
    const auto clock = PlanViews::clockNow(state_);

    // The other states show one line and a way to the settings: the fixed text when off, otherwise
    // the status, which tells why no figures are there.
    if (kind != PlanTexts::CardState::usage) {
        auto* line = Kit::plainLabel(
            Kit::qs(kind == PlanTexts::CardState::off ? std::string(PlanTexts::cardOffText) : primary.status),
            Fonts::sans(TextStyle::callout), ColorRole::secondary, body_);
        line->setWordWrap(true);
        line->setObjectName("planCardText");
        col->addWidget(line);
        auto* open = Kit::secondaryButton(QStringLiteral("Open Settings"), body_);
        open->setObjectName("planOpenSettings");
        // openSettings_ must hold a function, as calling an empty std::function throws.
        connect(open, &QPushButton::clicked, this, [this] { openSettings_(); });
        auto* row = new QHBoxLayout;
        row->addWidget(open);
        row->addStretch(1);
        col->addLayout(row);
        return;
    }

    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    // Absent windows are passed as absent and not as 0, which leaves the difference to the rings.
    auto* rings = new PlanRings(session ? std::optional(session->used) : std::nullopt,
                                week ? std::optional(week->used) : std::nullopt, body_);
    rings->setObjectName("planCardRings");
    top->addWidget(rings, 0, Qt::AlignVCenter);
    top->addWidget(windowBlock("Current session", session, ColorRole::agent, clock.now, body_), 1);
    top->addWidget(windowBlock("This week", week, ColorRole::accent, clock.now, body_), 1);
    col->addLayout(top);

    // Full mode decides two things: whether the forecast sentence is tried, and which accounts
    // active() returns for the lines below.
    const bool full = plans.fullMode();
    if (full) {
        // The session may be missing even here, so its reset time is read only after a check; the
        // sentence itself may be absent too, and then no line is added.
        const auto outcome = primary.forecast(PlanWindowKind::session, clock.now);
        if (const auto sentence = PlanForecast::sentence(outcome, session ? session->resets : std::nullopt,
                                                         clock.timeZone, clock.locale, clock.now)) {
            auto* line = text(*sentence, 12, QFont::Medium, ColorRole::primary, body_, true);
            line->setObjectName("planCardSentence");
            col->addWidget(line);
        }
    }
    const auto accounts = PlanAccount::active(plans.accounts(), full);
    // Starts at 1 because the first account is the one drawn above, which relies on active()
    // listing the primary first. An empty list or a single account adds no line.
    for (std::size_t i = 1; i < accounts.size(); ++i) {
        const auto reading = plans.reading(accounts[i].id);
        auto* row = new QWidget(body_);
        row->setObjectName(Kit::qs("planAccountLine-" + accounts[i].id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(text(accounts[i].name, 12, QFont::DemiBold, ColorRole::primary, row));
        h->addStretch(1);
        const QFont figures = Fonts::monospacedDigits(Fonts::sans(12));
        // The session column also gets the status, so it has something to go by when there is no
        // session; the week column has the window alone.
        auto* sessionText =
            Kit::plainLabel(Kit::qs(PlanTexts::sessionColumn(planWindow(reading.session), reading.status)),
                            figures, ColorRole::primary, row);
        sessionText->setObjectName("planAccountSession");
        h->addWidget(sessionText);
        h->addWidget(Kit::plainLabel(Kit::qs(PlanTexts::weekColumn(planWindow(reading.week))), figures,
                                     ColorRole::secondary, row));
        col->addWidget(row);
    }
    // The full stop is added here, so a status must come without one: "Checked" becomes "Claude
    // plan. Checked."
    auto* status = Kit::plainLabel(Kit::qs("Claude plan. " + primary.status + "."),
                                   Fonts::sans(TextStyle::caption), ColorRole::secondary, body_);
    status->setObjectName("planCardStatus");
    col->addWidget(status);
}

} // namespace havlorn
