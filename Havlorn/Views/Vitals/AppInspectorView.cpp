/*
 * Draws the panel for one running app: figure tiles, a breakdown by category, and buttons to
 * reveal, quit or force quit it. The constructor builds two frames, of which at most one shows:
 * the app's body, or a sentence once the app has gone. A new name, a monitor tick and a click on
 * the breakdown picker each lead to refresh, which finds the app by name in the current usage and
 * pushes its figures into the widgets. Only the name is kept, so nothing points into an older
 * usage list. Closing clears the selection in AppState, and the panel itself changes when setApp
 * brings the new name.
 */
#include "Havlorn/Views/Vitals/AppInspectorView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FittedLine.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconButton.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Vitals/AppInspectorModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

using Kit::qs;

// Both frames use this, so two buttons carry the same object name. A search by that name has to
// start from the frame that is meant.
QAbstractButton* makeCloseButton(QWidget* parent) {
    auto* button = new IconButton("xmark", QStringLiteral("Close"), parent);
    button->setObjectName("closeInspector");
    return button;
}

} // namespace

// A resource tile: a large one (symbol badge and title, the figure, a short
// bar and its caption) or a small one (symbol and title, the figure).
class AppInspectorView::Tile : public Card {
  public:
    // The size is settled here for good: title_, bar_ and caption_ exist only in a large tile,
    // label_ only in a small one. The other methods test these pointers instead of asking for the
    // size again.
    Tile(bool large, QWidget* parent) : Card(large ? 12 : 10, parent), large_(large) {
        auto* column = new QVBoxLayout(this);
        const int pad = large ? 12 : 8;
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(large ? 6 : 4);
        if (large) {
            title_ = new IconTitle({}, {}, {}, this);
            column->addWidget(title_);
        } else {
            label_ = new FittedLine(this);
            column->addWidget(label_);
        }
        figure_ = new FittedLine(this);
        figure_->setObjectName("tileFigure");
        column->addWidget(figure_);
        if (large) {
            auto* meter = new QHBoxLayout;
            meter->setSpacing(6);
            bar_ = new ProgressBar(0, {}, this);
            bar_->setFixedWidth(34);
            bar_->setOnCardGround(true);
            meter->addWidget(bar_, 0, Qt::AlignVCenter);
            caption_ = new FittedLine(this);
            caption_->setObjectName("tileCaption");
            meter->addWidget(caption_, 1);
            column->addLayout(meter);
        }
        // The ignored width hint lets the stretch factors alone share out the row, so a long
        // figure cannot make its tile wider than its neighbour.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void set(const VitalsTile& t) {
        // The copy is what tile() hands back, so callers can read the figures shown without taking
        // the text out of the widgets.
        tile_ = t;
        const QFont unitFont = Fonts::sans(large_ ? 12 : 10.5, QFont::DemiBold);
        if (title_) title_->set(t.symbol, t.tint, qs(t.title));
        if (label_)
            label_->set({{qs(t.title), Fonts::sans(10.5, QFont::DemiBold), ColorRole::secondary}}, t.symbol,
                        t.tint);
        figure_->set(
            {{qs(t.value), Fonts::monospacedDigits(Fonts::figure(large_ ? 24 : 15)), ColorRole::primary},
             {qs(t.unit), unitFont, ColorRole::secondary}});
        if (bar_) {
            // A tile without a fraction draws an empty bar, and one beyond the range is cut to it:
            // 1.2 becomes 1.0.
            bar_->setFraction(std::clamp(t.fraction.value_or(0), 0.0, 1.0));
            bar_->setTint(t.tint);
            caption_->set({{qs(t.caption), Fonts::sans(11), ColorRole::secondary}});
        }
        // Title "CPU", value "12", unit "%" and caption "of 8 cores" give "CPU 12 %, of 8 cores";
        // with unit and caption empty it is just "CPU 12". A small tile has no caption line, so
        // this is where its caption can be read.
        setToolTip(qs(t.title + " " + t.value + (t.unit.empty() ? "" : " " + t.unit) +
                      (t.caption.empty() ? "" : ", " + t.caption)));
    }
    const VitalsTile& tile() const { return tile_; }
    // Null for a small tile.
    FittedLine* caption() const { return caption_; }
    FittedLine* figure() const { return figure_; }

  private:
    bool large_;
    VitalsTile tile_;
    IconTitle* title_ = nullptr;
    FittedLine* label_ = nullptr;
    FittedLine* figure_;
    ProgressBar* bar_ = nullptr;
    FittedLine* caption_ = nullptr;
};

// The app's processes by category: the bar of shares and one line each.
class AppInspectorView::Breakdown : public Card {
  public:
    Breakdown(QWidget* parent) : Card(12, parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        auto* header = new QHBoxLayout;
        title_ = Kit::plainLabel({}, Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, this);
        title_->setElide(Qt::ElideRight);
        title_->setObjectName("breakdownTitle");
        header->addWidget(title_, 1);
        // A button group is exclusive by default, so checking one segment unchecks the other. The
        // ids given below, 0 for memory and 1 for CPU, are what byCPU reads back.
        picker_ = new QButtonGroup(this);
        // The two segments share a fixed 130 points, each at least its word.
        auto* segments = new QWidget(this);
        segments->setObjectName("breakdownPicker");
        segments->setFixedWidth(130);
        auto* segmentRow = new QHBoxLayout(segments);
        segmentRow->setContentsMargins(0, 0, 0, 0);
        segmentRow->setSpacing(0);
        for (const auto& [id, text] : {std::pair{0, "Memory"}, std::pair{1, "CPU"}}) {
            auto* button = new QPushButton(QString::fromLatin1(text), segments);
            button->setObjectName(id ? "breakdownCPU" : "breakdownMemory");
            button->setCheckable(true);
            // Memory is checked from the start, so the first refresh already has a choice to read.
            button->setChecked(id == 0);
            picker_->addButton(button, id);
            segmentRow->addWidget(button);
        }
        header->addWidget(segments);
        styleSegments(picker_);
        column->addLayout(header);
        sentence_ = Kit::plainLabel({}, Fonts::sans(14, QFont::Bold), ColorRole::primary, this);
        sentence_->setWordWrap(true);
        sentence_->setObjectName("breakdownSentence");
        column->addWidget(sentence_);
        bar_ = new Bar(this);
        column->addWidget(bar_);
        lines_ = new QVBoxLayout;
        lines_->setSpacing(8);
        column->addLayout(lines_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QButtonGroup* picker() const { return picker_; }
    // The picker itself holds the choice and no second field mirrors it. If no button were
    // checked, the id would be -1 and the answer memory.
    bool byCPU() const { return picker_->checkedId() == 1; }
    const AppBreakdownView& shown() const { return view_; }
    Label* sentence() const { return sentence_; }

    void set(const std::string& name, const AppBreakdownView& view) {
        // Set ahead of the early return, because two apps can have equal breakdowns under
        // different names.
        title_->setText(qs("Inside " + name));
        // refresh calls this on each tick, and an unchanged view keeps its row widgets instead of
        // having them rebuilt. The count test lets the first call through even when the view
        // equals the default one.
        if (view == view_ && lines_->count() > 0) return;
        view_ = view;
        sentence_->setText(qs(view.sentence));
        bar_->set(view);
        // takeAt gives null once the layout is empty, which ends the loop. It hands over the
        // layout item, and deleting that item does not delete its widget, so both are deleted
        // here.
        while (auto* item = lines_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& line : view.lines)
            lines_->addWidget(lineView(line));
    }

  private:
    class Bar : public QWidget {
      public:
        explicit Bar(QWidget* parent) : QWidget(parent) {
            setFixedHeight(10);
            setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
        void set(const AppBreakdownView& view) {
            // Painting happens later, from the event loop, so the bar keeps its own copy of the
            // view.
            view_ = view;
            update();
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            qreal x = 0;
            for (const auto& line : view_.lines) {
                // Each share gives up 2 pixels for the gap after it. In a bar 300 wide, a half
                // share is drawn 148 wide and the next one starts at 150, so the shares still add
                // up to the full width. A share of 0.3 pixels would come out negative and is drawn
                // 2 wide to stay visible.
                const qreal w = std::max(2.0, width() * line.value / view_.total - 2);
                Kit::paintRounded(p, QRectF(x, 0, w, height()), 2, Kit::resolve(line.color, this));
                x += w + 2;
            }
        }

      private:
        AppBreakdownView view_;
    };

    // Builds one row: badge, names, percent, value. The row is a child of the card and lives until
    // the next changed view, when set deletes it, so no pointer to it should be kept.
    QWidget* lineView(const BreakdownLine& line) {
        auto* row = new QWidget(this);
        row->setObjectName(qs("breakdown-" + line.title));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* badge = new Badge(line.symbol, line.color, row);
        h->addWidget(badge, 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(1);
        // Beside the figures the names shrink, then wrap, to stay whole at the inspector's narrowest.
        auto* title = new FittedLine(row);
        title->setWraps(true);
        title->set({{qs(line.title), Fonts::sans(12, QFont::Medium), ColorRole::primary}});
        names->addWidget(title);
        // The second line under the title is made only when there is text for it, so a row without
        // one stays lower.
        if (!line.each.empty()) {
            auto* each = new FittedLine(row);
            each->setObjectName("breakdownEach");
            each->setWraps(true);
            each->set({{qs(line.each), Fonts::sans(TextStyle::caption), ColorRole::secondary}});
            names->addWidget(each);
        }
        h->addLayout(names, 1);
        auto* percent = Kit::plainLabel(qs(line.percent), Fonts::monospacedDigits(Fonts::sans(12)),
                                        ColorRole::secondary, row);
        percent->setObjectName("breakdownPercent");
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(percent);
        auto* value =
            Kit::plainLabel(qs(line.valueText), Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)),
                            ColorRole::primary, row);
        value->setObjectName("breakdownValue");
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // One width for this column in each row keeps the percent figures beside it lined up at
        // their right edge.
        value->setFixedWidth(70);
        h->addWidget(value);
        return row;
    }

    // The category's symbol on a rounded square of its colour at 15 %.
    class Badge : public QWidget {
      public:
        Badge(std::string symbol, ColorRef color, QWidget* parent)
            : QWidget(parent), symbol_(std::move(symbol)), color_(color) {
            setFixedSize(22, 22);
        }

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = Kit::resolve(color_, this);
            // Multiplies the colour's own alpha instead of replacing it: an opaque colour ends at
            // 0.15, a half transparent one at 0.075.
            fill.setAlphaF(fill.alphaF() * 0.15);
            Kit::paintRounded(p, QRectF(rect()), 6, fill);
            const int side = SymbolIcon::sideForPoints(11);
            // Centres the symbol in the 22 pixel square. A side of 14 leaves 4 on each edge;
            // dividing by 2.0 keeps the half pixel of an odd side, so 15 leaves 3.5.
            SymbolIcon::paint(p, QRectF((22 - side) / 2.0, (22 - side) / 2.0, side, side), symbol_,
                              Kit::resolve(color_, this));
        }

      private:
        std::string symbol_;
        ColorRef color_;
    };

    Label* title_;
    QButtonGroup* picker_;
    Label* sentence_;
    Bar* bar_;
    QVBoxLayout* lines_;
    AppBreakdownView view_;
};

// Builds both frames and wires the signals; later changes go through refresh. state and actions
// are held by reference and must outlive the panel.
AppInspectorView::AppInspectorView(AppState& state, AppActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setObjectName("appInspector");
    setMinimumWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The app's frame: title row, scrolling figures, actions.
    body_ = new QWidget(this);
    body_->setObjectName("inspectorBody");
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* title = new QHBoxLayout;
    title->setContentsMargins(14, 12, 10, 10);
    title->setSpacing(10);
    icon_ = new QLabel(body_);
    icon_->setFixedSize(36, 36);
    // Stays hidden until refresh meets an app with an icon name, so an app without one leaves no
    // gap before its name.
    icon_->hide();
    title->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    nameLabel_ = Kit::plainLabel({}, Fonts::sans(15, QFont::Bold), ColorRole::primary, body_);
    nameLabel_->setObjectName("inspectorName");
    nameLabel_->setElide(Qt::ElideRight);
    // With the width hint ignored, a long name is elided in the space there is and does not push
    // the panel wider.
    nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(nameLabel_);
    kind_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, body_);
    kind_->setObjectName("inspectorKind");
    names->addWidget(kind_);
    title->addLayout(names, 1);
    close_ = makeCloseButton(body_);
    title->addWidget(close_, 0, Qt::AlignTop);
    body->addLayout(title);

    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName("inspectorScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content leave their background unfilled, so the card colour drawn by
    // paintEvent shows through behind the tiles.
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* figures = new QVBoxLayout(content);
    figures->setContentsMargins(12, 2, 12, 12);
    figures->setSpacing(8);
    auto* large = new QHBoxLayout;
    large->setSpacing(8);
    auto* small = new QHBoxLayout;
    small->setSpacing(6);
    // Tiles 0 and 1 are the large ones, for memory and CPU; 2 to 5 are the small ones. refresh
    // fills them by these positions, so the order here and there must agree.
    for (int i = 0; i < 6; ++i) {
        tiles_.push_back(new Tile(i < 2, content));
        tiles_.back()->setObjectName(QStringLiteral("inspectorTile%1").arg(i));
        (i < 2 ? large : small)->addWidget(tiles_.back(), 1);
    }
    figures->addLayout(large);
    figures->addLayout(small);
    breakdown_ = new Breakdown(content);
    breakdown_->setObjectName("inspectorBreakdown");
    figures->addWidget(breakdown_);
    note_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption2), ColorRole::tertiary, content);
    note_->setObjectName("inspectorNote");
    note_->setWordWrap(true);
    figures->addWidget(note_);
    // Takes up the spare height, so the cards stay together at the top of a tall panel.
    figures->addStretch(1);
    scroll->setWidget(content);
    body->addWidget(scroll, 1);

    actionsRow_ = new QWidget(body_);
    actionsRow_->setObjectName("inspectorActions");
    auto* actionsLine = new QHBoxLayout(actionsRow_);
    actionsLine->setContentsMargins(12, 8, 12, 12);
    actionsLine->setSpacing(6);
    auto* reveal = Kit::secondaryButton({}, actionsRow_);
    reveal->setSymbol("folder");
    reveal->setObjectName("revealApp");
    reveal->setToolTip(QStringLiteral("Show in File Manager"));
    // The button shows only a symbol, so a screen reader needs this name.
    reveal->setAccessibleName(QStringLiteral("Show in File Manager"));
    reveal->setFixedSize(30, 24);
    reveal_ = reveal;
    actionsLine->addWidget(reveal_);
    force_ = Kit::secondaryButton(QStringLiteral("Force Quit\u2026"), actionsRow_);
    force_->setObjectName("forceQuitApp");
    // Force Quit and Quit both expand with stretch 1, which splits the width left beside the
    // reveal button evenly between them.
    force_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    actionsLine->addWidget(force_, 1);
    quit_ = Kit::prominentButton(QStringLiteral("Quit"), ColorRole::accent, actionsRow_);
    quit_->setObjectName("quitApp");
    quit_->setSymbol("power");
    quit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    actionsLine->addWidget(quit_, 1);
    body->addWidget(actionsRow_);
    column->addWidget(body_, 1);

    // Once the app has gone: the same close button and one centred sentence.
    gone_ = new QWidget(this);
    gone_->setObjectName("inspectorGone");
    auto* goneColumn = new QVBoxLayout(gone_);
    goneColumn->setContentsMargins(14, 12, 10, 12);
    auto* goneTop = new QHBoxLayout;
    goneTop->addStretch(1);
    // This frame needs its own close button, since close_ sits in body_ and is hidden along with
    // it.
    goneClose_ = makeCloseButton(gone_);
    goneTop->addWidget(goneClose_);
    goneColumn->addLayout(goneTop);
    goneColumn->addStretch(1);
    goneText_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, gone_);
    goneText_->setObjectName("inspectorGoneText");
    goneText_->setWordWrap(true);
    goneText_->setAlignment(Qt::AlignCenter);
    goneColumn->addWidget(goneText_);
    goneColumn->addStretch(1);
    column->addWidget(gone_, 1);
    gone_->hide();

    connect(close_, &QAbstractButton::clicked, this, [this] { closeInspector(); });
    connect(goneClose_, &QAbstractButton::clicked, this, [this] { closeInspector(); });
    // Wraps an action so that the app is looked up at the moment of the click. The usage may have
    // changed since the last refresh; if the app is no longer in it, or no name is set, the click
    // does nothing.
    const auto withApp = [this](auto fn) {
        return [this, fn] {
            if (!name_) return;
            if (const auto* app = AppInspectorModel::find(state_.monitor().usage(), *name_)) fn(*app);
        };
    };
    connect(quit_, &QPushButton::clicked, this, withApp([this](const AppUsage& a) { actions_.quit(a); }));
    connect(force_, &QPushButton::clicked, this,
            withApp([this](const AppUsage& a) { actions_.forceQuit(a, this); }));
    connect(reveal_, &QAbstractButton::clicked, this,
            withApp([this](const AppUsage& a) { actions_.reveal(a); }));
    // The click has already changed the checked segment, so refresh reads the new choice through
    // byCPU and fills the breakdown again from the current usage.
    connect(breakdown_->picker(), &QButtonGroup::idClicked, this, [this] { refresh(); });

    // The samplers run while the app's frame shows, not the gone panel.
    auto* monitor = &state_.monitor();
    // The callbacks hold only the monitor's pointer and touch no member of the panel. Each start
    // has its matching stop, which matters because refresh takes a netWatchers() count above zero
    // as the sign that network figures are being measured.
    samplers_ = new ShownWatch(
        body_,
        [monitor] {
            monitor->startNet();
            monitor->startGPU();
        },
        [monitor] {
            monitor->stopNet();
            monitor->stopGPU();
        });
    // Other fields change too, but reacting to the tick alone keeps it to one refresh for a round
    // of figures.
    connect(monitor, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) refresh();
    });
    resize(defaultWidth, height());
    // No name is set yet, so this hides both frames, and the panel stays blank until setApp is
    // called.
    refresh();
}

// The index runs from 0 to 5; at() throws std::out_of_range beyond that.
const VitalsTile& AppInspectorView::tile(std::size_t index) const { return tiles_.at(index)->tile(); }
QPushButton* AppInspectorView::quitButton() const { return quit_; }
QPushButton* AppInspectorView::forceButton() const { return force_; }

// Returns whether there was a selection to clear, so a caller can tell a close that did something
// from one that did not. name_ is left alone here and follows through setApp.
bool AppInspectorView::closeInspector() {
    if (!state_.selectedAppName()) return false;
    state_.setSelectedAppName(std::nullopt);
    return true;
}

void AppInspectorView::setApp(const std::optional<std::string>& name) {
    // A repeated call with the same name costs nothing; the figures are kept current by the
    // monitor's ticks instead.
    if (name == name_) return;
    name_ = name;
    refresh();
}

// Safe to call at any time, as it works out everything from name_ and the monitor's present state.
// The lookup is repeated on each call, so an app that comes back under the same name replaces the
// gone sentence at the next tick.
void AppInspectorView::refresh() {
    auto& m = state_.monitor();
    const AppUsage* app = name_ ? AppInspectorModel::find(m.usage(), *name_) : nullptr;
    body_->setVisible(app != nullptr);
    // Three cases: app found, the body shows; a name but no app, the gone frame shows; no name,
    // neither shows.
    gone_->setVisible(app == nullptr && name_.has_value());
    if (!app) {
        if (name_) goneText_->setText(qs(AppInspectorModel::goneText(*name_)));
        // The widgets in the hidden body keep their last figures, which are overwritten before the
        // body is of use again.
        return;
    }
    // The icon is loaded only when its name changes, not on each tick. iconName_ starts empty,
    // which matches the label being hidden at first.
    if (app->icon != iconName_) {
        iconName_ = app->icon;
        icon_->setVisible(!iconName_.empty());
        if (!iconName_.empty()) showAppIcon(icon_, qs(iconName_), 36);
    }
    // The three flags say whether network, GPU and power are being measured at all, which lets the
    // model tell a missing measurement from a real zero.
    const auto f = AppInspectorModel::figures(*app, m.memory().total, m.cpu().cores, m.netWatchers() > 0,
                                              m.usage().gpuMeasured, m.usage().powerMeasured);
    nameLabel_->setText(Kit::outside(app->name));
    nameLabel_->setToolTip(Kit::outside(app->name));
    kind_->setText(qs(f.kind));
    tiles_[0]->set(f.memory);
    tiles_[1]->set(f.cpu);
    // There are four small tiles, so f.small may hold at most four entries; the index is not
    // checked.
    for (std::size_t i = 0; i < f.small.size(); ++i)
        tiles_[2 + i]->set(f.small[i]);
    breakdown_->set(app->name, AppInspectorModel::breakdown(*app, breakdown_->byCPU()));
    note_->setText(qs(f.note));
    // Asked again on each refresh, so the buttons follow the app shown and any change in the
    // answer.
    const bool quittable = actions_.canQuit(*app);
    quit_->setEnabled(quittable);
    force_->setEnabled(quittable);
    force_->setTint(quittable ? ColorRef(ColorRole::danger) : ColorRef(ColorRole::secondary));
    // An empty string for an app that may be quit also clears the help left by one that may not.
    const QString help = quittable ? QString() : QString::fromUtf8(AppInspectorModel::quitHelp);
    // A disabled button shows no tooltip of its own: the row carries it.
    actionsRow_->setToolTip(help);
    quit_->setToolTip(help);
    force_->setToolTip(help);
    // Without a file to show, the button is disabled instead of hidden, so the row keeps its
    // layout.
    reveal_->setEnabled(actions_.revealPath(*app).has_value());
}

// Fills the whole panel, which lies behind both frames. The colour is looked up on each paint and
// not stored.
void AppInspectorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Kit::color(ColorRole::cardFill, this));
}

} // namespace havlorn
