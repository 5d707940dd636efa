/*
 * Lays out the page once, then refreshes its parts separately according to the field
 * DiskState::changed names. rebuild() turns the disk's state into a StorageOverviewModel and feeds
 * the tile with its bar, the donut and, on request, Worth a Look; the scanning line and Largest
 * Folders read the disk directly. Where content can't be changed in place, a new widget takes over
 * and the old one is hidden and deleted later. The buttons in Worth a Look change the disk's ticks
 * and then call reviewCleanup().
 */
#include "Havlorn/Views/Storage/StorageOverview.h"

#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Storage/StorageOverviewModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Vitals/OverviewSection.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace havlorn {

// ---- CategoryBar ---------------------------------------------------------------

CategoryBar::CategoryBar(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    setObjectName("categoryBar");
    setMinimumHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CategoryBar::setParts(Parts parts) {
    // Equal parts would paint the same bar, so no repaint is asked for.
    if (parts == parts_) return;
    parts_ = std::move(parts);
    update();
}

// Rectangle i belongs to parts_[i], which paintEvent() relies on to pick the colour. Each segment
// starts 2 px after the end of the one before: widths of 100 and 50 give x = 0 and x = 102.
std::vector<QRectF> CategoryBar::segments() const {
    std::vector<double> values;
    values.reserve(parts_.size());
    for (const auto& part : parts_)
        values.push_back(part.second);
    const std::vector<double> widths = categoryBarWidths(values, width());
    std::vector<QRectF> rects;
    // Anchors the bar to the bottom edge: in a widget 40 px high it starts at y = 18.
    const double top = height() - barHeight;
    double x = 0;
    for (double w : widths) {
        rects.emplace_back(x, top, w, barHeight);
        x += w + 2;
    }
    return rects;
}

void CategoryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto rects = segments();
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (rects[i].width() > 0)
            Kit::paintRounded(painter, rects[i], 3, Kit::resolve(parts_[i].first, this));
}

// ---- StorageOverview -----------------------------------------------------------

namespace {

QVBoxLayout* plainColumn(QWidget* host, int spacing) {
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A hairline that starts `indent` px in, where the row's texts start.
QWidget* divider(QWidget* parent, int indent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(indent, 0, 0, 0);
    line->addWidget(new Divider(holder));
    return holder;
}

// takeAt() passes ownership of the item to the caller, so each is deleted here, but deleting an
// item leaves its widget alive. Widgets are hidden at once, so that old and new rows don't show
// together, and go through deleteLater(), so that a button can be replaced even while its own
// click is being handled.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            clearLayout(l);
            l->deleteLater();
        }
        delete item;
    }
}

} // namespace

StorageOverview::StorageOverview(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("storageOverview");
    auto* column = plainColumn(this, 18);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Each slot is a layout of its own, so makeTile() and rebuild() can swap the widget inside
    // without losing its place in the row. Equal stretch gives both sides the same share of the
    // width.
    tileSlot_ = new QVBoxLayout;
    tileSlot_->setContentsMargins(0, 0, 0, 0);
    tiles->addLayout(tileSlot_, 1);
    tilesSlot_ = new QVBoxLayout;
    tilesSlot_->setContentsMargins(0, 0, 0, 0);
    tiles->addLayout(tilesSlot_, 1);
    column->addLayout(tiles);

    scanning_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
    scanning_->setObjectName("storageScanningLine");
    column->addWidget(scanning_);

    worth_ = new QWidget(this);
    worth_->setObjectName("storageWorthALook");
    plainColumn(worth_, 10);
    column->addWidget(worth_);

    auto* largest = new QWidget(this);
    largest->setObjectName("storageLargestFolders");
    auto* largestColumn = plainColumn(largest, 10);
    largestColumn->addWidget(new OverviewSection(QStringLiteral("Largest Folders"), nullptr, largest));
    largestCard_ = new Card(16, largest);
    largestRows_ = new QVBoxLayout(largestCard_);
    largestRows_->setContentsMargins(16, 16, 16, 16);
    largestRows_->setSpacing(8);
    largestColumn->addWidget(largestCard_);
    column->addWidget(largest);
    column->addStretch(1);

    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField field) {
        switch (field) {
        case DiskField::progress:
        case DiskField::scanning:
            refreshScanningLine();
            break;
        case DiskField::result:
            rebuild(true);
            break;
        case DiskField::volume:
            rebuild(false);
            break;
        case DiskField::tree:
            rebuildLargest();
            break;
        default:
            break;
        }
    });
    // The pointers to the tile, the donut and the Worth a Look card start out null; this first
    // pass fills them.
    rebuild(true);
    refreshScanningLine();
    rebuildLargest();
}

// The tile takes its title once, so another volume name is a new tile.
void StorageOverview::makeTile(const std::string& title) {
    // The new tile comes with its own bar, so tile_, bar_ and tileTitle_ have to change together.
    // The tile has no figures yet at this point; rebuild() sets them right after the call.
    auto* bar = new CategoryBar;
    auto* tile = new BigTile("internaldrive", ColorRef(ChartTheme::color(ChartTheme::Role::disk)),
                             Kit::qs(title), {}, bar, this);
    tile->setObjectName("storageDiskTile");
    if (tile_) {
        tileSlot_->removeWidget(tile_);
        tile_->hide();
        tile_->deleteLater();
    }
    tile_ = tile;
    bar_ = bar;
    tileTitle_ = title;
    tileSlot_->addWidget(tile_, 0, Qt::AlignTop);
}

void StorageOverview::refreshScanningLine() {
    const DiskState& disk = state_.disk();
    // The text is built from progress(), so the line needs both a running scan and a first report.
    // While hidden it keeps its last text.
    const bool show = disk.scanning() && disk.progress();
    if (show)
        scanning_->setText(Kit::qs("Scanning " + disk.progress()->root + ", " +
                                   ByteCountFormatter::fileString(disk.progress()->bytesSoFar) + " so far"));
    scanning_->setVisible(show);
}

// Gathers the inputs, derives the model in one go and then updates the widgets from it. The model
// is local to this call, so whatever must outlive it is copied out.
void StorageOverview::rebuild(bool withWorth) {
    ++rebuilds_;
    const DiskState& disk = state_.disk();
    StorageOverviewModel::Inputs in;
    in.volumeName = disk.volume().name;
    in.volume = disk.volume().space;
    // The model is given a pointer to the disk's own result, or null while there is none.
    in.result = disk.result() ? &*disk.result() : nullptr;
    in.scanning = disk.scanning();
    in.progress = disk.progress();
    in.now = state_.time().now();
    in.localeID = state_.localeID();
    const StorageOverviewModel m = StorageOverviewModel::of(in);

    // Has to come before the setters below, as tile_ is null on the first call and both tile_ and
    // bar_ may be replaced here.
    if (!tile_ || tileTitle_ != m.title) makeTile(m.title);
    tile_->setValue(Kit::qs(m.value));
    tile_->setUnit(Kit::qs(m.unit));
    tile_->setCaption(Kit::qs(m.caption));
    tile_->setPill(BigTile::PillSpec{Kit::qs(m.pill), ColorRef(ChartTheme::color(ChartTheme::Role::disk))});
    BigTile::Stats stats;
    for (const auto& [label, value] : m.stats)
        stats.emplace_back(Kit::qs(label), Kit::qs(value));
    tile_->setStats(stats);
    CategoryBar::Parts parts;
    for (const auto& part : m.parts)
        parts.emplace_back(part.color, part.value);
    bar_->setParts(std::move(parts));

    // The donut card takes its slices once, so new figures make a new card.
    if (donut_ && m.slices == slices_ && m.center == center_) {
        // A new result can bring other items to look at while the donut's figures stay equal, so
        // this section is rebuilt before the early return too.
        if (withWorth) rebuildWorth(m);
        return;
    }
    // Kept in the model's own form, so the next call can compare them with its new slices and
    // centre text.
    slices_ = m.slices;
    center_ = m.center;
    std::vector<DonutSlice> slices;
    for (const auto& s : m.slices)
        slices.push_back({Kit::qs(s.name), s.value, s.color, Kit::qs(s.detail), {}});
    auto* donut = new DonutCard(QString::fromLatin1(StorageOverviewModel::donutTitle), std::move(slices),
                                Kit::qs(m.center), QStringLiteral("used"),
                                QString::fromLatin1(StorageOverviewModel::donutEmpty), this);
    donut->setObjectName("storageUsageCard");
    if (donut_) {
        tilesSlot_->removeWidget(donut_);
        donut_->hide();
        donut_->deleteLater();
    }
    donut_ = donut;
    tilesSlot_->addWidget(donut_, 0, Qt::AlignTop);
    if (withWorth) rebuildWorth(m);
}

// Makes the header, its button and the card from scratch. The old ones may still exist until the
// event loop deletes them, so worthHeader_ and worthCard_ are pointed at the new ones here.
void StorageOverview::rebuildWorth(const StorageOverviewModel& m) {
    clearLayout(worth_->layout());
    // The cast holds because the constructor gave worth_ its layout through plainColumn(), which
    // makes a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(worth_->layout());
    QPushButton* freeButton = nullptr;
    // Without a label from the model there is no button, and the header is given null instead.
    if (m.freeSafeButton) {
        freeButton = new QPushButton(Kit::qs(*m.freeSafeButton));
        freeButton->setObjectName("freeSafe");
        connect(freeButton, &QPushButton::clicked, this, [this] { freeSafe(); });
    }
    worthHeader_ = new OverviewSection(QStringLiteral("Worth a Look"), freeButton, worth_);
    column->addWidget(worthHeader_);
    worthCard_ = new Card(16, worth_);
    auto* rows = plainColumn(worthCard_, 0);
    rows->setContentsMargins(0, 6, 0, 6);
    if (m.worth.empty()) {
        // With nothing to list, the placeholder depends on whether there is a result at all, so
        // "no scan yet" and "nothing found" can be told apart.
        const auto placeholder = WorthPlaceholder::of(state_.disk().result().has_value());
        auto* row = new LookRow(placeholder.symbol, placeholder.tint, Kit::qs(placeholder.title),
                                Kit::qs(placeholder.detail), worthCard_);
        row->setObjectName("worthPlaceholder");
        rows->addWidget(row);
    }
    for (std::size_t i = 0; i < m.worth.size(); ++i) {
        const auto& w = m.worth[i];
        // Dividers go between rows, not before the first: three items get two.
        if (i > 0) rows->addWidget(divider(worthCard_, 60));
        auto* line = new QWidget(worthCard_);
        line->setObjectName(Kit::qs("worth-" + w.id));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 14, 0);
        h->setSpacing(0);
        auto* row = new LookRow(w.symbol, w.tint, Kit::qs(w.title), Kit::qs(w.detail), line);
        row->setNow(Kit::qs(w.size));
        row->setPill(Kit::qs(w.pill));
        h->addWidget(row, 1);
        auto* free = new QPushButton(Kit::qs(w.button), line);
        free->setObjectName("freeItem");
        // The id is captured by value, since `w` refers into rebuild()'s local model, which is
        // gone by the time of a click.
        connect(free, &QPushButton::clicked, this, [this, id = w.id] { freeOne(id); });
        h->addWidget(free);
        rows->addWidget(line);
    }
    column->addWidget(worthCard_);
}

// Empties the card and fills it from the current tree. The tree and the result can each be
// missing: without a tree the rows are derived from null, and without a result the home path is
// empty.
void StorageOverview::rebuildLargest() {
    clearLayout(largestRows_);
    const DiskState& disk = state_.disk();
    const std::string home = disk.result() ? disk.result()->home : std::string();
    const auto rows = LargestFolderRow::of(disk.tree() ? &*disk.tree() : nullptr, home);
    if (rows.empty()) {
        auto* hint = Kit::plainLabel(QString::fromLatin1(LargestFolderRow::emptyText),
                                     Fonts::sans(TextStyle::body), ColorRole::secondary, largestCard_);
        hint->setObjectName("largestEmpty");
        hint->setAlignment(Qt::AlignCenter);
        largestRows_->addWidget(hint);
        // The card then holds just the hint; the next call clears it like any row.
        return;
    }
    for (const auto& r : rows) {
        auto* line = new QWidget(largestCard_);
        line->setObjectName(Kit::qs("folder-" + r.id));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        auto* icon = new QLabel(line);
        SymbolIcon::setPixmap(icon, "folder.fill", 16, r.tint);
        h->addWidget(icon);
        auto* textsHost = new QWidget(line);
        auto* texts = plainColumn(textsHost, 3);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        auto* name =
            Kit::plainLabel(Kit::qs(r.name), Fonts::sans(12.5, QFont::Medium), ColorRole::primary, line);
        top->addWidget(name);
        if (r.pathText) {
            auto* path = Kit::plainLabel(Kit::qs(*r.pathText), Fonts::sans(TextStyle::caption),
                                         ColorRole::tertiary, line);
            path->setObjectName("folderPath");
            // Cutting the middle keeps the start of the path and its last folder readable. The
            // path also takes the spare width, which pushes the size to the right edge; without a
            // path the stretch below does that.
            path->setElide(Qt::ElideMiddle);
            top->addWidget(path, 1);
        } else {
            top->addStretch(1);
        }
        auto* size =
            Kit::plainLabel(Kit::qs(r.size), Fonts::monospacedDigits(Fonts::sans(12.5, QFont::DemiBold)),
                            ColorRole::primary, line);
        size->setObjectName("folderSize");
        top->addWidget(size);
        texts->addLayout(top);
        texts->addWidget(new ProgressBar(r.fraction, r.tint, textsHost));
        h->addWidget(textsHost, 1);
        // A row without a path has nothing to show in the file manager, so it gets no button.
        if (r.path) {
            auto* reveal = new QToolButton(line);
            reveal->setObjectName("revealFolder");
            reveal->setAutoRaise(true);
            SymbolIcon::setIcon(reveal, "magnifyingglass", 14, ColorRole::secondary);
            reveal->setToolTip(QStringLiteral("Show in File Manager"));
            reveal->setAccessibleName(QStringLiteral("Show in File Manager"));
            // The lambda holds its own copy of the path, as `rows` ends with this function.
            connect(reveal, &QToolButton::clicked, this,
                    [path = Kit::qs(*r.path)] { Reveal::showItems(QStringList{path}); });
            h->addWidget(reveal);
        }
        largestRows_->addWidget(line);
    }
}

// Earlier ticks are cleared first, so that what goes to reviewCleanup() is the recommended items
// and not a mix with the user's own choice.
void StorageOverview::freeSafe() {
    DiskState& disk = state_.disk();
    disk.untickAll();
    disk.tickRecommended();
    state_.reviewCleanup();
}

// toggle() flips a tick, so everything is unticked first: an item that was already ticked would
// otherwise end up unticked. The item is held in a local copy from before the ticks change.
void StorageOverview::freeOne(const std::string& id) {
    DiskState& disk = state_.disk();
    const std::optional<DiskItem> item = disk.item(id);
    disk.untickAll();
    if (item) disk.toggle(*item);
    state_.reviewCleanup();
}

} // namespace havlorn
