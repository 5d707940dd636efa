/*
 * Lists apps as rows with their processes folded beneath, in a table as tall as its rows that
 * leaves scrolling to the page around it. refresh() gathers the monitor's usage, the filter, pins,
 * sort and open apps into one input and gives the model the rows computed from it. The delegate
 * reports the look of each cell it paints, and the next layout pass compares looks to find the
 * cells to repaint. Clicks and keys change the selected app, the sort or the open set, and the
 * rows are then rebuilt from those.
 */
#include "Havlorn/Views/Vitals/AppTableView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/ColumnHeader.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/Kit/ShapedTexts.h"
#include "Havlorn/Kit/ShownRefresh.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/ShownUnits.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/Vitals/AppRowMenu.h"
#include "HavlornCore/settings/PinStore.h"

#include <QAccessible>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <optional>

namespace havlorn {

namespace {
constexpr int rowHeight = 26;
constexpr int headerHeight = 28;
constexpr int chevronLeft = 12;
constexpr int chevronWidth = 14;
} // namespace

// What the delegate draws a cell from: two cells that agree look the same.
struct CellLook {
    QString text;
    QString icon;
    // -1 means a cell without a bar. A fraction of 0 is different: it still shows an empty track.
    double fraction = -1;
    int pid = 0;
    bool process = false, selected = false, oddStripe = false, open = false, pinned = false;
    bool operator==(const CellLook&) const = default;

    // Must read every role that Delegate::paint draws from. A role drawn there but left out here
    // would leave the old picture standing when nothing else in the cell changed.
    static CellLook of(const QModelIndex& index) {
        CellLook look;
        look.text = index.data(Qt::DisplayRole).toString();
        look.process = index.data(AppTableModel::ProcessRole).toBool();
        look.selected = index.data(AppTableModel::SelectedRole).toBool();
        // Only the parity shows, so a row that moves from stripe 2 to stripe 4 keeps its look and
        // is not repainted.
        look.oddStripe = index.data(AppTableModel::StripeRole).toInt() % 2 == 1;
        // These are drawn in the name column alone. The other columns keep the defaults, so a new
        // pid or pin does not mark their cells as changed.
        if (index.column() == 0) {
            look.icon = index.data(AppTableModel::IconRole).toString();
            look.pid = index.data(AppTableModel::PidRole).toInt();
            look.open = index.data(AppTableModel::OpenRole).toBool();
            look.pinned = index.data(AppTableModel::PinnedRole).toBool();
        }
        const QVariant fraction = index.data(AppTableModel::FractionRole);
        if (fraction.isValid()) look.fraction = fraction.toDouble();
        return look;
    }
};

// A new order or new members would repaint every visible row (the item
// view lays out and repaints its whole viewport), though at each tick of a
// busy machine most rows look as they did. So when only rows moved, the
// cells whose look differs from what was painted there are repainted.
class AppTableView::Table : public QTableView {
  public:
    // Inside `card`, which it fills but for a pixel all round.
    explicit Table(Card* card) : QTableView(card), card_(card) {
        // It paints the card's ground under its rows itself: a tick's
        // repaint of a few rows leaves the card behind alone.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter has its own block so that it ends before the base class opens another
            // on the same viewport; Qt allows one at a time.
            QPainter p(viewport());
            const QRect dirty = event->rect();
            const QColor ground = Kit::cardGround(this);
            // The viewport is declared opaque, so Qt clears nothing beforehand and every part of
            // the region has to be filled here.
            for (const QRect& part : event->region())
                p.fillRect(part, ground);
            // The card's rounded bottom corners reach into the last row: there
            // the window and the card's corner, drawn as the card draws them.
            const QRect card(viewport()->mapFrom(card_, QPoint(0, 0)), card_->size());
            // The size of the two corner squares: a radius of 14 gives 16 pixels.
            const int reach = int(std::ceil(card_->radius())) + 2;
            for (const QRect corner :
                 {QRect(card.left(), card.bottom() + 1 - reach, reach, reach),
                  QRect(card.right() + 1 - reach, card.bottom() + 1 - reach, reach, reach)}) {
                const QRect part = corner & dirty;
                if (part.isEmpty()) continue;
                p.save();
                p.setClipRect(part);
                p.fillRect(part, Kit::color(ColorRole::windowBackground, this));
                Kit::paintCard(p, QRectF(card), card_->radius(), this);
                p.restore();
            }
        }
        QTableView::paintEvent(event);
    }

  public:
    // The delegate notes each cell it paints.
    void painted(const QModelIndex& index, CellLook look) {
        // The geometry is noted with the first cell after a full layout and then kept, so all the
        // notes are tied to one arrangement of cells.
        if (!geometry_) geometry_ = geometry();
        painted_.insert_or_assign({index.row(), index.column()}, std::move(look));
    }

    // Qt calls this after the model changed. If the cells lie where they did when they were
    // painted, the base layout and its full repaint are skipped and the looks compared instead.
    // Otherwise the notes are worthless, so they are dropped and the base class does the work.
    // Before the first paint geometry_ is empty, which also leads to the base class.
    void doItemsLayout() override {
        if (!geometry_ || *geometry_ != geometry() || !model()) {
            painted_.clear();
            geometry_.reset();
            QTableView::doItemsLayout();
            return;
        }
        // Still needed when the base layout is skipped, because it fits the headers and scroll
        // ranges to the new number of rows.
        updateGeometries();
        // Only rows that can show: the page around the table scrolls, not the table.
        const QRect shown = viewport()->visibleRegion().boundingRect();
        // Nothing is on screen, so there is nothing to repaint; the notes stay for a later pass.
        if (shown.isEmpty()) return;
        const int rows = model()->rowCount(), columns = model()->columnCount();
        // rowAt gives -1 where no row lies. At the top that becomes row 0; at the bottom it means
        // the space below the rows, so the last row is taken. With no rows at all, last is -1 and
        // the loop does not run.
        const int first = std::max(0, rowAt(shown.top()));
        int last = rowAt(shown.bottom());
        if (last < 0) last = rows - 1;
        // Only the cells that changed, each row's as one span: the rows paint
        // the card's ground themselves, so the card behind is not asked, and
        // a span around every change would repaint the many rows between.
        QRegion changed;
        for (int r = first; r <= last && r < rows; ++r) {
            QRect span;
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = model()->index(r, c);
                const auto it = painted_.find({r, c});
                // A cell without a note has not been painted since the last full layout, and
                // counts as changed.
                if (it == painted_.end() || !(it->second == CellLook::of(index))) span |= visualRect(index);
            }
            if (!span.isEmpty()) changed += span;
        }
        if (!changed.isEmpty()) viewport()->update(changed);
        // Rows gone from the end: the table shrinks to its rows, which shows the card.
        for (auto it = painted_.begin(); it != painted_.end();)
            it = it->first.first >= rows ? painted_.erase(it) : std::next(it);
    }

  private:
    // What decides where cells lie: the column widths, the row height and the viewport.
    struct Geometry {
        QSize viewport;
        std::vector<int> widths;
        int rowHeight = 0;
        bool operator==(const Geometry&) const = default;
    };
    // The viewport's size is part of the comparison, so the first pass after a change of height is
    // a full layout, while rows that merely swap places leave the geometry equal.
    Geometry geometry() const {
        Geometry g{viewport()->size(), {}, verticalHeader()->defaultSectionSize()};
        for (int c = 0; model() && c < model()->columnCount(); ++c)
            g.widths.push_back(columnWidth(c));
        return g;
    }

    Card* card_;
    // Empty from a full layout until the next cell is painted.
    std::optional<Geometry> geometry_;
    // Keyed by row and column, not by app: what counts is the picture now standing at that place,
    // whichever app it came from.
    std::map<std::pair<int, int>, CellLook> painted_;
};

// The model's rows come and go every tick, and an item view lays out and
// repaints its whole viewport for each such change; the header shows only
// the columns, so it does that only when they were reset or changed in number.
class AppTableView::Header : public Kit::ColumnHeader {
  public:
    using ColumnHeader::ColumnHeader;

    void reset() override {
        ColumnHeader::reset();
        // A reset model can have as many columns as before, which the count alone would not
        // reveal.
        stale_ = true;
    }
    void doItemsLayout() override {
        const int columns = model() ? model()->columnCount() : -1;
        if (!stale_ && columns == columns_) return;
        stale_ = false;
        columns_ = columns;
        ColumnHeader::doItemsLayout();
    }

  private:
    // Starts true because columns_ begins at -1, the same value that a missing model gives; the
    // first layout would otherwise be skipped.
    bool stale_ = true;
    int columns_ = -1;
};

namespace {

// A value's bar: its track and fill over the row's ground. Drawn anew, the
// two antialiased rounded shapes cost more than all of the bar's pixels, so
// the bar is copied from a drawing kept per fill length in whole device
// pixels.
void paintBar(QPainter& p, const QRect& track, double fraction, const QColor& trackColor, const QColor& fill,
              const QColor& ground) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    const qreal radius = track.height() / 2.0;
    // The scale from logical to device pixels, for example 2 on a double-density screen.
    const qreal s = p.deviceTransform().m11();
    const auto paint = [&](QPainter& m, QPointF at, double length) {
        Kit::paintRounded(m, QRectF(at, track.size()), radius, trackColor);
        if (length > 0) Kit::paintRounded(m, QRectF(at.x(), at.y(), length, track.height()), radius, fill);
    };
    // A value above zero gets at least 6 units, the bar's height in this table, so that the
    // rounded fill keeps its shape. On a track of 70, a fraction of 0.02 would be 1.4 and is drawn
    // as 6; 0.5 gives 35; 0 draws no fill.
    const double length = f > 0 ? std::max(6.0, track.width() * f) : 0;
    // Lengths that round to the same pixel share a drawing. At scale 1 on a track of 70, 0.5 and
    // 0.503 give 35 and 35.21, and both use the one for 35.
    const long pixels = std::lround(length * s);
    // Both colours are in the key, so a change of theme or tint does not bring back a bar in the
    // old colours.
    const QString key = QStringLiteral("appBar %1 %2 %3").arg(pixels).arg(trackColor.rgba()).arg(fill.rgba());
    // When no kept drawing can be used, the bar is painted directly, at its exact length.
    if (!Kit::paintKept(p, track, ground, key, [&](QPainter& m) { paint(m, {0, 0}, pixels / s); }))
        paint(p, track.topLeft(), length);
}

} // namespace

// Paints a cell in layers: the row's tint, then the name or the bar and figure, then the selection
// border and focus ring. Afterwards it tells the table what the cell looks like now.
class AppTableView::Delegate : public QStyledItemDelegate {
  public:
    Delegate(AppTableView* owner) : QStyledItemDelegate(owner), owner_(owner) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QWidget* w = owner_;
        const QRect r = option.rect;
        const bool process = index.data(AppTableModel::ProcessRole).toBool();
        const bool selected = index.data(AppTableModel::SelectedRole).toBool();
        p->save();
        // The row's tint over the card's ground the table laid under it, as
        // one opaque fill; texts and bars are copied onto that colour.
        QColor ground = Kit::cardGround(w);
        // Process rows and even stripes need no fill, as Table::paintEvent has already laid the
        // card's ground there. Selection takes precedence over the stripe.
        if (!process) {
            if (selected) {
                QColor fill = Kit::color(ColorRole::accent, w);
                fill.setAlphaF(0.14);
                ground = Kit::solidOver(fill, ground);
                p->fillRect(r, ground);
            } else if (index.data(AppTableModel::StripeRole).toInt() % 2 == 1) {
                QColor fill = Kit::color(ColorRole::track, w);
                // Scales the alpha the colour already has instead of replacing it: an opaque track
                // colour comes to 0.35, one at 0.5 to 0.175.
                fill.setAlphaF(fill.alphaF() * 0.35);
                ground = Kit::solidOver(fill, ground);
                p->fillRect(r, ground);
            }
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        const QColor primary = Kit::color(process ? ColorRole::secondary : ColorRole::primary, w);
        // A tick repaints rows whose texts mostly stay: each is shaped and elided once.
        const bool figure = index.column() != 0;
        ShapedTexts& texts =
            figure ? (process ? processFigures_ : appFigures_) : (process ? processTexts_ : appTexts_);
        texts.setFont(rowFont(process, figure));
        p->setFont(texts.font());
        if (!figure) {
            int x = r.left() + chevronLeft;
            if (process) {
                // Process names start 52 pixels into the cell, close to app names with an icon,
                // which start at 12 + 21 + 23 = 56.
                x += 40;
                // 60 pixels are held back for the pid, which follows the name.
                const QString& name = texts.elided(text, r.right() - x - 60);
                p->setPen(primary);
                // The width actually drawn, not the room offered, decides where the pid begins.
                x += qRound(texts.drawOnGround(*p, QRect(x, r.top(), r.right() - x, r.height()),
                                               Qt::AlignLeft, name, ground)) +
                     6;
                p->setPen(Kit::color(ColorRole::tertiary, w));
                texts.drawOnGround(*p, QRect(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft,
                                   QString::number(index.data(AppTableModel::PidRole).toInt()), ground);
            } else {
                const bool open = index.data(AppTableModel::OpenRole).toBool();
                const char* chevron = open ? "chevron.down" : "chevron.right";
                const QColor tint = Kit::color(ColorRole::secondary, w);
                // Every row's chevron is one of two drawings.
                const QRect mark(x + 2, r.center().y() - 5, 10, 10);
                if (!Kit::paintKept(
                        *p, mark, ground, QStringLiteral("%1 %2").arg(chevron).arg(tint.rgba()),
                        [&](QPainter& m) { SymbolIcon::paint(m, QRectF(0, 0, 10, 10), chevron, tint); }))
                    SymbolIcon::paint(*p, QRectF(mark), chevron, tint);
                x += chevronWidth + 7;
                const QString icon = index.data(AppTableModel::IconRole).toString();
                // Without an icon the name moves up into its place, starting at 33 instead of 56.
                if (!icon.isEmpty()) {
                    p->drawPixmap(QRect(x, r.center().y() - 8, 16, 16),
                                  IconCache::shared().pixmap(icon, 16, p->device()->devicePixelRatioF()));
                    x += 16 + 7;
                }
                const bool pinned = index.data(AppTableModel::PinnedRole).toBool();
                // The pin takes a gap of 7 and a width of 10, so 20 pixels are kept free for it in
                // place of the usual 4.
                const QString& name = texts.elided(text, r.right() - x - (pinned ? 20 : 4));
                p->setPen(primary);
                const qreal drawn = texts.drawOnGround(*p, QRect(x, r.top(), r.right() - x, r.height()),
                                                       Qt::AlignLeft, name, ground);
                if (pinned) {
                    x += qRound(drawn) + 7;
                    SymbolIcon::paint(*p, QRectF(x, r.center().y() - 5, 10, 10), "pin.fill",
                                      Kit::color(ColorRole::accent, w));
                }
            }
        } else {
            const QVariant fraction = index.data(AppTableModel::FractionRole);
            const QRect textRect(r.right() - 12 - 80, r.top(), 80, r.height());
            // A column narrowed to fit its table narrows the bar, never the figure.
            const int bar = std::clamp(textRect.left() - 8 - r.left() - 8, 0, 70);
            if (fraction.isValid() && bar > 0)
                paintBar(*p, QRect(textRect.left() - 8 - bar, r.center().y() - 3, bar, 6),
                         fraction.toDouble(), Kit::color(ColorRole::track, w), Kit::resolve(owner_->tint_, w),
                         ground);
            p->setPen(primary);
            texts.drawOnGround(*p, textRect, Qt::AlignRight, text, ground);
        }
        if (selected && !process) {
            p->setRenderHint(QPainter::Antialiasing);
            // The border runs across the whole row: drawn in each cell, clipped to it.
            const QRect whole(0, r.top(), owner_->table_->viewport()->width(), r.height());
            p->setClipRect(r);
            p->setPen(QPen(Kit::color(ColorRole::accent, w), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(whole).adjusted(2.75, 0.75, -2.75, -0.75), 6, 6);
        }
        Kit::paintRowFocusRing(*p, owner_->table_, option, index);
        p->restore();
        // Without this note the cell would count as changed at each layout pass and be repainted
        // every time.
        owner_->table_->painted(index, CellLook::of(index));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {80, rowHeight}; }

  private:
    AppTableView* owner_;
    // Each cache is set to one font, so the four combinations of app or process row and name or
    // figure have one each, instead of switching fonts from cell to cell. They are mutable because
    // paint() is const.
    mutable ShapedTexts appTexts_;
    mutable ShapedTexts processTexts_;
    mutable ShapedTexts appFigures_;
    mutable ShapedTexts processFigures_;
};

AppTableView::AppTableView(AppState& state, AppFilter* filter, AppActions& actions, AppColumn primary,
                           std::vector<AppColumn> others, ColorRef tint, QWidget* parent)
    : QWidget(parent), state_(state), filter_(filter), actions_(actions), primary_(primary),
      others_(std::move(others)), tint_(tint) {
    setObjectName("appTable");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(14, this);
    column->addWidget(card);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(1, 1, 1, 1);

    model_ = new AppTableModel(this);
    table_ = new Table(card);
    table_->setObjectName("appTableView");
    table_->setHorizontalHeader(new Header(table_, 12, 0));
    table_->setModel(model_);
    table_->setItemDelegate(new Delegate(this));
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAccessibleName(QStringLiteral("Apps"));
    // Up and Down walk the rows, Space or Return chooses an app, Right and
    // Left show and hide its processes, the menu key opens its menu.
    Kit::makeKeyboardItemView(table_);
    // Installed after makeKeyboardItemView because Qt asks the latest filter first: keyPressed
    // sees a key before any filter that call may have added.
    table_->installEventFilter(this);
    table_->setMouseTracking(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // fitHeight makes the table as tall as its content, so there is nothing for it to scroll.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, which fitHeight relies on when it multiplies by the row count.
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    table_->horizontalHeader()->setFixedHeight(headerHeight);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setSectionsClickable(true);
    table_->horizontalHeader()->setFont(Fonts::sans(11.5, QFont::DemiBold));
    table_->setAutoFillBackground(false);
    table_->viewport()->setAutoFillBackground(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    inside->addWidget(table_);

    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int section) { headerClicked(model_->columnAt(section).value_or(AppColumn::name)); });
    // The view's clicked() carries no position; the release that caused it does.
    table_->viewport()->installEventFilter(this);
    connect(table_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { clicked(index, lastRelease_); });
    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a scroll area Qt gives this position in the viewport's coordinates, which is what
        // indexAt expects and why the viewport does the mapping below.
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid()) return;
        if (auto* menu = menuFor(index.row())) {
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            static_cast<QMenu*>(menu)->popup(table_->viewport()->mapToGlobal(at));
        }
    });

    shown_ = new ShownRefresh(this, [this] { refresh(); });
    // The values are the ones already stored. The call still takes effect, because setPrimary
    // returns early only if the model already has figure columns.
    setPrimary(primary_, others_);
    watch(state_, {StateField::selectedAppName, StateField::pinsChanged, StateField::hasBattery}, this,
          [this] { refresh(); });
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        // The other monitor fields are passed over; new usage is shown when the tick counter
        // moves.
        if (field == MonitorField::tickCount) shown_->request();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key == "apps.pinned") refresh();
    });
    if (filter_) connect(filter_, &AppFilter::changed, this, [this] { refresh(); });
}

QTableView* AppTableView::table() const { return table_; }

QFont AppTableView::rowFont(bool process, bool figure) {
    const QFont font = Fonts::sans(process ? 11.5 : 12.5);
    // Digits of equal width keep right-aligned figures from shifting as their values change.
    return figure ? Fonts::monospacedDigits(font) : font;
}

void AppTableView::setPrimary(AppColumn primary, std::vector<AppColumn> others) {
    if (primary == primary_ && others == others_ && model_->columnCount() > 1) return;
    primary_ = primary;
    others_ = std::move(others);
    // A sort chosen for the old columns may name one that is gone. An empty sort means sorting by
    // the primary column.
    sort_ = {};
    const auto columns = AppTableRows::columns(primary_, others_);
    // Comes before the resize modes, since a header section must exist before its mode can be set.
    model_->setColumns(columns, state_.hasBattery());
    auto* header = table_->horizontalHeader();
    // The name column takes the width that the fixed figure columns leave. It is section 0, so
    // figure column i is section i + 1.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (std::size_t i = 0; i < columns.size(); ++i)
        header->setSectionResizeMode(int(i + 1), QHeaderView::Fixed);
    fitColumns();
    refresh();
}

void AppTableView::fitColumns() {
    auto* header = table_->horizontalHeader();
    // The name column is not counted. A model without columns would give -1, which is raised to 0
    // below.
    const int figures = model_->columnCount() - 1;
    const auto widths =
        AppTableRows::figureWidths(table_->viewport()->width(), std::size_t(std::max(0, figures)));
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (header->sectionSize(int(i + 1)) != widths[i]) header->resizeSection(int(i + 1), widths[i]);
}

// Rebuilds the rows from the current state each time instead of patching them, so callers change
// what they need to and then call this. It must not be called while a reference into the model's
// rows is still to be read.
void AppTableView::refresh() {
    AppTableInput in;
    in.apps = state_.monitor().usage().apps;
    in.filter = filter_ ? filter_->text().toStdString() : std::string();
    in.pinned = PinStore(state_.preferences()).pinned();
    in.primary = primary_;
    in.others = others_;
    in.sort = sort_.sort;
    in.ascending = sort_.ascending;
    in.open = open_;
    in.inBits = shownUnits(state_.preferences()).networkInBits;
    // Set again on each refresh because hasBattery may have changed, which is one of the reasons
    // for coming here.
    model_->setColumns(AppTableRows::columns(primary_, others_), state_.hasBattery());
    model_->setRows(AppTableRows::rows(in));
    // With no column chosen by the user, the header marks the primary one.
    model_->setSort(sort_.sort.value_or(primary_), sort_.ascending);
    model_->setSelected(state_.selectedAppName());
    // Last, because the height depends on the new row count.
    fitHeight();
}

void AppTableView::fitHeight() {
    // Ten rows give 28 + 260 + 2 = 290.
    const int h = headerHeight + model_->rowCount() * rowHeight + 2;
    if (table_->height() != h) table_->setFixedHeight(h);
}

void AppTableView::toggleOpen(const std::string& app) {
    // erase() returns 0 when the app was not open, and it is then inserted. The argument may refer
    // into the model's rows, so it is not read after the refresh. Open apps are kept by name, and
    // so stay open when their rows move.
    if (!open_.erase(app)) open_.insert(app);
    refresh();
}

void AppTableView::headerClicked(AppColumn column) {
    sort_ = AppTableRows::headerClicked(sort_, primary_, column);
    refresh();
}

bool AppTableView::overChevron(const QModelIndex& index, const QPoint& at) const {
    if (!index.isValid() || index.column() != 0 || index.data(AppTableModel::ProcessRole).toBool())
        return false;
    const QRect cell = table_->visualRect(index);
    // The target is wider than the mark: it spans offsets 8 to 27 in the cell, while the chevron
    // is drawn from 14 to 23.
    return at.x() >= cell.left() + chevronLeft - 4 && at.x() < cell.left() + chevronLeft + chevronWidth + 2;
}

void AppTableView::clicked(const QModelIndex& index, const QPoint& at) {
    // A click on a process row does nothing.
    if (!index.isValid() || index.data(AppTableModel::ProcessRole).toBool()) return;
    // The click may be in any column, but the app's name is in column 0.
    const auto name0 = model_->data(model_->index(index.row(), 0), Qt::DisplayRole).toString().toStdString();
    if (overChevron(index, at)) {
        toggleOpen(name0);
        return;
    }
    const auto& selected = state_.selectedAppName();
    // Choosing the selected app again clears the selection. The table is updated through the watch
    // on selectedAppName, so no refresh is called here.
    state_.setSelectedAppName(selected && *selected == name0 ? std::nullopt
                                                             : std::optional<std::string>(name0));
}

// Returns true when the key is used up, which keeps it from the view; with false the view handles
// it as usual.
bool AppTableView::keyPressed(const QKeyEvent* key) {
    const QModelIndex current = table_->currentIndex();
    if (const auto at = Kit::menuKeyPoint(table_, key)) {
        // Without a current cell the row is -1 and menuFor returns null. The menu key is used up
        // all the same.
        if (auto* menu = menuFor(current.row())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            static_cast<QMenu*>(menu)->popup(*at);
        }
        return true;
    }
    if (!current.isValid() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    // A reference into the model's rows, which a refresh replaces. After toggleOpen or a change of
    // selection it must not be read again, so the code below goes by current from then on.
    const auto& row = model_->rows()[std::size_t(current.row())];
    const auto toRow = [this, &current](int r) {
        // Keeps the column, so the keyboard position moves straight up.
        table_->setCurrentIndex(model_->index(r, current.column()));
        return true;
    };
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A process cannot be selected, yet the key is used up so that the view does not act on
        // it.
        if (row.process) return true;
        const auto& selected = state_.selectedAppName();
        state_.setSelectedAppName(selected && *selected == row.name ? std::nullopt
                                                                    : std::optional<std::string>(row.name));
        // The row's own words say it is chosen now, or no longer.
        if (QAccessible::isActive())
            if (auto* iface = QAccessible::queryAccessibleInterface(table_))
                if (auto* table = iface->tableInterface())
                    if (auto* cell = table->cellAt(current.row(), 0)) {
                        QAccessibleEvent named(cell, QAccessible::NameChanged);
                        QAccessible::updateAccessibility(&named);
                    }
        return true;
    }
    case Qt::Key_Right:
        // An app already open and a process row leave the key to the view.
        if (row.process || row.open) return false;
        toggleOpen(row.name);
        return true;
    case Qt::Key_Left:
        // Left first closes an open app. From a process it walks up to the nearest row that is not
        // a process, its app; on a closed app the key goes to the view.
        if (!row.process && row.open) {
            toggleOpen(row.name);
            return true;
        }
        // From a process to its app.
        if (row.process)
            for (int r = current.row(); r >= 0; --r)
                if (!model_->rows()[std::size_t(r)].process) return toRow(r);
        return false;
    default:
        return false;
    }
}

bool AppTableView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress && keyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    // The figure widths depend on the viewport's width. The event is not held back, so the view
    // handles the resize too.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
    // The filter runs before the view handles the release, so the position is already current when
    // the view emits clicked().
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonRelease)
        lastRelease_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (watched == table_->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = table_->indexAt(help->pos());
        // The tip belongs to the chevron alone; anywhere else an open one is hidden. The event is
        // used up in both cases, so the view shows no tip of its own.
        if (overChevron(index, help->pos()))
            QToolTip::showText(help->globalPos(),
                               index.data(AppTableModel::OpenRole).toBool()
                                   ? QStringLiteral("Hide processes")
                                   : QStringLiteral("Show processes"),
                               table_->viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The caller shows the menu and sees to its deletion. Null means an invalid row or an app that has
// left the monitor's usage since the rows were built.
QWidget* AppTableView::menuFor(int row) {
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    const auto& r = model_->rows()[std::size_t(row)];
    // Matched by appName, so the menu opened on a process row is that of its app.
    for (const auto& app : state_.monitor().usage().apps)
        if (app.name == r.appName) return new AppRowMenu(state_, actions_, app, this);
    return nullptr;
}

} // namespace havlorn
