/*
 * Shows the installed apps as a list that can be searched, sorted and ticked. AppsState owns the
 * listing; the model holds only row numbers into it, stamped with the listing's generation, and
 * the delegate paints from the app a number leads to. The view listens to the state and chooses
 * the cheapest answer: a deferred rebuild for a new listing, order or search, a repaint of rows
 * for ticks, icons and last use, or a move of the selection. User input goes the other way, into
 * AppsState, and comes back as a change signal.
 */
#include "Havlorn/Views/Apps/AppsListView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/Apps/ListingRows.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "HavlornCore/disk/DiskSize.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

// No entry gives nullopt, so openedText() can word a missing record differently from a known one.
std::optional<AppLastUsed> usedOf(const AppsState& apps, const std::string& path) {
    const auto it = apps.lastUsed().find(path);
    if (it == apps.lastUsed().end()) return std::nullopt;
    return it->second;
}

// A capsule with a symbol and a title.
int paintBadge(QPainter& p, int x, int centerY, const QString& title, const char* symbol, const QWidget* w) {
    const QFont font = Fonts::sans(TextStyle::caption2);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics fm(bold);
    const int iconSide = 10;
    // Padding, symbol, gap, title, padding: a title 30 pixels wide gives 5 + 10 + 3 + 30 + 5 = 53.
    // The title is measured in the bold font because that is the one it is drawn in.
    const int width = 5 + iconSide + 3 + fm.horizontalAdvance(title) + 5;
    const QRectF capsule(x, centerY - (fm.height() + 2) / 2.0, width, fm.height() + 2);
    QColor fill = Kit::color(ColorRole::quaternary, w);
    Kit::paintRounded(p, capsule, capsule.height() / 2, fill);
    // The capsule is the muted part; its title reads in the row's own text colour.
    const QColor ink = Kit::color(ColorRole::primary, w);
    // The empty source rectangle means the whole pixmap. Asking for it at the device's pixel ratio
    // keeps the symbol sharp on high-density screens.
    p.drawPixmap(QRectF(x + 5, centerY - iconSide / 2.0, iconSide, iconSide),
                 SymbolIcon::pixmap(symbol, iconSide, ink, p.device()->devicePixelRatioF()), QRectF());
    p.setFont(bold);
    p.setPen(ink);
    p.drawText(QRectF(x + 5 + iconSide + 3, capsule.top(), fm.horizontalAdvance(title) + 1, capsule.height()),
               Qt::AlignVCenter | Qt::AlignLeft, title);
    // Lets the caller place whatever follows the badge.
    return width;
}

} // namespace

AppsListModel::AppsListModel(AppState& state, QObject* parent) : CountedListModel(parent), state_(state) {}

// Takes row numbers into the current listing and picks one of three updates: a reset when the
// listing or the set of apps changed, a reorder when the same apps moved, or just the changed
// contents. With an unchanged listing, going from {0, 1, 2} to {2, 0, 1} is a reorder and going to
// {0, 2} is a reset. Unlike a reset, a reorder keeps the view's selection and scroll position.
void AppsListModel::setRows(std::vector<std::size_t> rows) {
    const AppsState& apps = state_.apps();
    const std::uint64_t generation = apps.listingGeneration();
    const std::size_t listed = apps.listing() ? apps.listing()->apps.size() : 0;
    // The generation is compared as well, because equal numbers prove nothing across listings:
    // number 3 may be another app in the new one.
    if (generation != generation_ || !sameApps(rows_, rows, listed)) {
        beginResetModel();
        rows_ = std::move(rows);
        // Set before endResetModel(), when views start asking for rows again: app() returns null
        // as long as the generations differ.
        generation_ = generation;
        // The result is dropped, since a reset makes views read every row anyway. The call is here
        // for what it records in shownSizes_, the base for later comparisons.
        changedRows({}, rows_, shownSizes_, apps.listedSizes(), true);
        endResetModel();
        return;
    }
    if (rows != rows_) {
        // Moves the indexes a view holds, such as its current and selected rows, along with their
        // apps: the app at row 2 of {0, 1, 2} is at row 0 of {2, 0, 1}. This needs both orders, so
        // it must run before rows_ is replaced.
        const QModelIndexList from = persistentIndexList();
        changePersistentIndexList(from, reorderedIndices(*this, from, rows_, rows, listed));
    }
    // As many rows of one height: the view's layout stands, so the rows only
    // change their contents. (A layout change would lay out every row again
    // and repaint the scroll bars.)
    const std::vector<std::size_t> before = std::exchange(rows_, std::move(rows));
    // Covers rows that now hold another app as well as rows whose size changed while the order
    // stood.
    announce(before, false);
}

// Sends one dataChanged for each range that changedRows() finds between the old and new rows and
// sizes. Both ends of a range are inclusive, as the signal expects. With all set, rows are
// reported even if neither app nor size changed.
void AppsListModel::announce(const std::vector<std::size_t>& before, bool all) {
    for (const auto& [first, last] :
         changedRows(before, rows_, shownSizes_, state_.apps().listedSizes(), all))
        Q_EMIT dataChanged(index(first), index(last));
}

// Passing rows_ as its own earlier state rules out moved rows, so only changed sizes are
// announced.
void AppsListModel::refreshSizes() { announce(rows_, false); }

// The one way from a row to its app, used by the model, the view and the delegate. The pointer
// leads into the listing held by AppsState, so use it at once and do not keep it past a change of
// listing. Callers must expect null.
const InstalledApp* AppsListModel::app(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return nullptr;
    const AppsState& apps = state_.apps();
    // The view's rebuild is deferred, so a new listing can be in place while rows_ still numbers
    // the old one. Until setRows() has run, rows then count as having no app instead of showing
    // the wrong one.
    if (generation_ != apps.listingGeneration() || !apps.listing()) return nullptr;
    const std::size_t i = rows_[std::size_t(index.row())];
    return i < apps.listing()->apps.size() ? &apps.listing()->apps[i] : nullptr;
}

// A linear search; -1 also when the app is in the listing but filtered out by the search.
int AppsListModel::rowOf(const std::string& path) const {
    for (int row = 0; row < int(rows_.size()); ++row)
        if (const InstalledApp* a = app(index(row)); a && a->path == path) return row;
    return -1;
}

// For changes that shownSizes_ does not track, such as ticks, icons and last use: no comparison
// would find them, so the rows are announced regardless.
void AppsListModel::touch() { announce(rows_, true); }

// An excluded app stays selectable, so the inspector can explain it, but is not checkable. A row
// without an app can be neither selected nor ticked.
Qt::ItemFlags AppsListModel::flags(const QModelIndex& index) const {
    const InstalledApp* a = app(index);
    if (!a) return Qt::NoItemFlags;
    // Checkable for assistive technology; the delegate does the ticking.
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!a->exclusion) f |= Qt::ItemIsUserCheckable;
    return f;
}

// A flat list: a valid parent is a row, and rows have no children.
int AppsListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

// The delegate paints from the app itself, so these roles serve assistive technology and callers
// that want a row's name or path.
QVariant AppsListModel::data(const QModelIndex& index, int role) const {
    const InstalledApp* a = app(index);
    if (!a) return {};
    const AppsState& apps = state_.apps();
    switch (role) {
    case Qt::DisplayRole:
        return Kit::outside(a->name);
    case Qt::AccessibleTextRole:
    case spokenRole:
        return Kit::qs(AppsTexts::rowSpoken(
            *a, apps.sizeOf(*a),
            AppsTexts::openedText(usedOf(apps, a->path), state_.time().now(), state_.localeID())));
    case pathRole:
        return Kit::qs(a->path);
    // Read from the state on each request; the model keeps no ticks of its own that could fall out
    // of step.
    case Qt::CheckStateRole:
        return apps.tickedApps().count(a->path) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

namespace {
QFont medium(QFont f) {
    f.setWeight(QFont::Medium);
    return f;
}
} // namespace

// The three text helpers are made once with their fonts and reused for each paint. Figures use
// digits of equal width so that sizes line up from row to row.
AppRowDelegate::AppRowDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state),
      figures_(Fonts::monospacedDigits(medium(Fonts::sans(TextStyle::callout)))),
      names_(medium(Fonts::sans(TextStyle::body))), captions_(Fonts::sans(TextStyle::caption)) {}

// No width of its own: the list gives every row its viewport's width. A width
// taken from the option stuck at the list's first width (uniform sizes cache
// it) and scrolled sizes out of sight once the list narrowed.
QSize AppRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {1, rowHeight};
}

// Shared by paint() and editorEvent(), so the area that reacts is the box that is drawn. In a row
// starting at x 0 with its centre at y 22 the box begins at 10, 14.
QRect AppRowDelegate::tickRect(const QRect& row) { return {row.left() + 10, row.center().y() - 8, 16, 16}; }

void AppRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast requires the view to sit directly on an AppsListModel; a proxy model in between
    // would make it invalid here and in editorEvent().
    const auto* model = static_cast<const AppsListModel*>(index.model());
    const InstalledApp* app = model->app(index);
    // A row left over from an earlier listing paints nothing. Returning before save() keeps the
    // painter's save and restore calls paired.
    if (!app) return;
    const QWidget* w = option.widget;
    const AppsState& apps = state_.apps();
    // The view uses one painter for its rows, so opacity, pen and render hints must not leak into
    // the next one.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QColor fill = Kit::color(ColorRole::accent, w);
        fill.setAlphaF(0.14);
        Kit::paintRounded(*p, QRectF(option.rect).adjusted(4, 1, -4, -1), 6, fill);
    }
    // The list lays no ground of its own: an unselected row's texts lie on
    // the window's colour and are copied. A kept text reaches past its box
    // by the font's bearings, over the selection's rounded end: drawn.
    const QColor ground = Kit::color(ColorRole::windowBackground, w);
    // Both branches return the width drawn, which the first line uses to place the version and
    // badges after the name.
    const auto text = [&](ShapedTexts& texts, const QRect& rect, Qt::Alignment align, const QString& t) {
        return selected ? texts.draw(*p, rect, align, t) : texts.drawOnGround(*p, rect, align, t, ground);
    };
    // Set after the selection's fill, so an excluded app's contents are dimmed but its highlight
    // is not.
    if (app->exclusion) p->setOpacity(0.5);

    const QRect row = option.rect;
    QStyleOptionButton box;
    box.rect = tickRect(row);
    box.state = (apps.tickedApps().count(app->path) ? QStyle::State_On : QStyle::State_Off) |
                (app->exclusion ? QStyle::State_None : QStyle::State_Enabled);
    (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, w);

    // QRect::right() is the last pixel inside the box, 25 for a box at 10 that is 16 wide. In a
    // row starting at 0 the icon therefore begins at 35 and the texts at 35 + 32 + 10 = 77.
    int x = box.rect.right() + 10;
    const QString iconValue = Kit::qs(apps.icon(*app).value_or(""));
    p->drawPixmap(QRect(x, row.center().y() - 16, 32, 32),
                  IconCache::shared().pixmap(iconValue, 32, p->device()->devicePixelRatioF()));
    x += 32 + 10;

    // The figures column first, so the text column knows its room.
    const QString size = Kit::qs(AppsTexts::appSize(*app, apps.sizeOf(*app)));
    const QString opened =
        Kit::qs(AppsTexts::openedText(usedOf(apps, app->path), state_.time().now(), state_.localeID()));
    // The column is as wide as the wider of its two lines, rounded up so that a fraction of a
    // pixel is not cut: 48.2 and 61.5 give 62.
    const int figuresWidth = int(std::ceil(std::max(figures_.width(size), captions_.width(opened))));
    const int right = row.right() - 12;
    const int lineTop = row.center().y() - 16;
    const QColor primary = Kit::color(ColorRole::primary, w);
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    p->setPen(primary);
    text(figures_, QRect(right - figuresWidth, lineTop, figuresWidth, 17), Qt::AlignRight, size);
    p->setPen(secondary);
    text(captions_, QRect(right - figuresWidth, lineTop + 19, figuresWidth, 14), Qt::AlignRight, opened);

    // With a row ending at 399 and figures 62 wide, right is 387 and the texts must end by 387 -
    // 62 - 8 = 317, leaving 240 for a name that starts at 77.
    const int textRight = right - figuresWidth - 8;
    p->setPen(primary);
    // A very narrow list can make the room negative; it is held at zero for the cut.
    const QString& nameText = names_.elided(Kit::outside(app->name), std::max(0, textRight - x));
    int tx =
        x + int(std::ceil(text(names_, QRect(x, lineTop, textRight - x, 17), Qt::AlignLeft, nameText))) + 6;
    // The name has first claim on the line. One that fills its room leaves tx 6 past textRight, so
    // the version and both badges are skipped; a shorter one leaves them what remains.
    if (app->version && tx < textRight) {
        p->setPen(secondary);
        const QString& version = captions_.elided(Kit::outside(*app->version), textRight - tx);
        tx +=
            int(std::ceil(text(captions_, QRect(tx, lineTop, textRight - tx, 17), Qt::AlignLeft, version))) +
            6;
    }
    const std::string store = AppsTexts::storeBadge(*app);
    if (!store.empty() && tx < textRight) tx += paintBadge(*p, tx, lineTop + 8, Kit::qs(store), "bag", w) + 6;
    // For an excluded app the badge is left out: with no uninstall on offer, the rights it would
    // need do not matter.
    if (app->needsAdmin && !app->exclusion && tx < textRight)
        paintBadge(*p, tx, lineTop + 8, "Admin", "lock", w);

    p->setPen(secondary);
    // The second line has no badges and gets the full width. A cut in the middle keeps both of its
    // ends readable.
    text(captions_, QRect(x, lineTop + 19, textRight - x, 14), Qt::AlignLeft,
         captions_.elided(Kit::qs(AppsTexts::secondLine(*app)), std::max(0, textRight - x), Qt::ElideMiddle));
    p->restore();
}

// Returning false leaves the event to the view, so a click beside the box only selects the row.
// Ticking happens on release of the left button, inside the box.
bool AppRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    if (event->type() == QEvent::KeyPress) {
        // Space on the current row ticks it, as a click on its box does.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !tickRect(option.rect).contains(mouse->position().toPoint()))
            return false;
    } else {
        return false;
    }
    const InstalledApp* app = static_cast<AppsListModel*>(model)->app(index);
    // The box shows the model's ticks; toggleApp ignores an excluded app.
    if (app) state_.apps().toggleApp(*app);
    // Handled even when the row has no app, so the key or click does not go on to do something
    // else.
    return true;
}

// Creates the three pages once, then queues the first rebuild, which runs after the constructor
// has returned. Until then the stack shows the waiting page, as the first one added.
AppsListView::AppsListView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), apps_(state.apps()) {
    setObjectName("appsList");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);

    waiting_ = new StorageMessage("square.grid.2x2", QString::fromUtf8(AppsTexts::waitingTitle),
                                  QString::fromUtf8(AppsTexts::waitingText), stack_);
    waiting_->setObjectName("appsWaiting");
    auto* show = Kit::prominentButton(QString::fromUtf8(AppsTexts::showApps), ColorRole::accent, waiting_);
    show->setObjectName("showApps");
    connect(show, &QPushButton::clicked, this, [this] { apps_.reload(); });
    waiting_->actions()->insertWidget(1, show);
    loading_ = new StorageMessage("square.grid.2x2", QString::fromUtf8(AppsTexts::loadingTitle),
                                  QString::fromUtf8(AppsTexts::loadingText), stack_);
    loading_->setObjectName("appsLoading");

    listed_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(listed_);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    count_ = Kit::plainLabel({}, Fonts::sans(TextStyle::headline), ColorRole::primary, listed_);
    count_->setObjectName("appsCount");
    total_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                             ColorRole::secondary, listed_);
    total_->setObjectName("appsTotal");
    sort_ = new QComboBox(listed_);
    sort_->setObjectName("appsSort");
    sort_->setAccessibleName(QStringLiteral("Sort by"));
    sort_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Each entry carries its enum value, so choosing and finding a sort do not depend on the
    // entries' positions. The length is passed along because the text need not end in a null
    // character.
    for (AppsSort s : allAppsSorts)
        sort_->addItem(QString::fromUtf8(toString(s).data(), qsizetype(toString(s).size())), int(s));
    header->addWidget(count_);
    header->addWidget(total_);
    header->addStretch(1);
    header->addWidget(Kit::plainLabel(QStringLiteral("Sort by"), Fonts::sans(TextStyle::callout),
                                      ColorRole::secondary, listed_));
    header->addWidget(sort_);
    column->addLayout(header);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, listed_);
    empty_->setObjectName("appsEmpty");
    column->addWidget(empty_);
    model_ = new AppsListModel(state_, this);
    list_ = new QListView(listed_);
    list_->setObjectName("appsRows");
    list_->setAccessibleName(QStringLiteral("Apps"));
    // Must come before the selection signal is connected below: setModel() gives the view a new
    // selection model, and a connection to the earlier one would stay silent.
    list_->setModel(model_);
    // A reset lays its items out in a later turn, often after the first paint,
    // and that layout repainted the whole view again: laid out at once, a new
    // listing paints once.
    connect(model_, &QAbstractItemModel::modelReset, list_, [this] { list_->doItemsLayout(); });
    list_->setItemDelegate(new AppRowDelegate(state_, list_));
    // The view can ask for one size and apply it to every row, which holds because sizeHint()
    // returns the same height throughout.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);
    for (QWidget* w : {static_cast<QWidget*>(waiting_), static_cast<QWidget*>(loading_), listed_})
        stack_->addWidget(w);

    // activated fires only for a choice by the user, so rebuild() can set the current entry
    // without calling setSort() again.
    connect(sort_, &QComboBox::activated, this,
            [this](int i) { apps_.setSort(static_cast<AppsSort>(sort_->itemData(i).toInt())); });
    // Following the current index covers mouse and keyboard alike. An index without an app leaves
    // the selected path alone, so a search that hides the app does not deselect it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (const InstalledApp* app = model_->app(index)) apps_.setSelectedPath(app->path);
            });
    connect(list_, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { openMenu(pos); });
    connect(&apps_, &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::listing:
        case AppsField::loading:
        case AppsField::sort:
            rebuild();
            break;
        // A new size can move rows only while the list is sorted by size; otherwise updating the
        // figures is enough.
        case AppsField::sizes:
            // Sizes arrive one app at a time: one rebuild per event-loop turn.
            if (apps_.sort() == AppsSort::size)
                rebuild();
            else
                refreshFigures();
            break;
        case AppsField::lastUsed:
        case AppsField::tickedApps:
        case AppsField::iconNames:
            model_->touch();
            break;
        case AppsField::selectedPath:
            followSelection();
            break;
        default:
            break;
        }
    });
    // The search text lives in the disk state, so its changes do not arrive through AppsState.
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::search) rebuild();
    });
    rebuild();
}

QWidget* AppsListView::current() const { return stack_->currentWidget(); }

// Loads the first time the list is shown, not when it is built. Later shows find a listing or a
// load under way and do nothing; if there is still neither, the next show tries again.
void AppsListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (autoLoad_ && !apps_.listing() && !apps_.loading()) apps_.reload();
}

// Calls within one turn collapse into one run. State is read when the timer fires, not when the
// call is made, so the run sees the latest of several changes. With this as the timer's context, a
// destroyed view is not called back.
void AppsListView::rebuild() {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, ahead of the early return too, so that a change raised during the work
        // below queues another run instead of being lost.
        rebuildQueued_ = false;
        if (!apps_.listing()) {
            stack_->setCurrentWidget(apps_.loading() ? static_cast<QWidget*>(loading_) : waiting_);
            return;
        }
        // Rows first: a list shown with a layout pending lays its rows out
        // again, after the one its reset already did.
        const std::string& search = state_.disk().search();
        model_->setRows(apps_.order(search));
        stack_->setCurrentWidget(listed_);
        const int sortIndex = sort_->findData(int(apps_.sort()));
        if (sort_->currentIndex() != sortIndex) sort_->setCurrentIndex(sortIndex);
        const std::string empty = AppsTexts::emptyLine(model_->size(), search);
        empty_->setText(Kit::qs(empty));
        empty_->setVisible(!empty.empty());
        // Both calls must follow setRows(): the count comes from the model's rows, and the
        // selection is looked up among them.
        refreshFigures();
        followSelection();
    });
}

void AppsListView::refreshFigures() {
    count_->setText(Kit::qs(AppsTexts::appCount(model_->size())));
    // Stands in when there is no listing. Being an lvalue like the other branch, it lets the
    // expression refer to the listing's vector instead of copying it.
    static const std::vector<InstalledApp> none;
    // The total spans the whole listing while the count covers the rows shown: a search that
    // leaves 3 of 40 apps reads 3 beside the total for the 40. With nothing measured there is no
    // total, and a text says so.
    const auto total =
        AppsTexts::measuredTotal(apps_.listing() ? apps_.listing()->apps : none, apps_.listedSizes());
    total_->setText(Kit::qs(total ? DiskSize::text(*total) : std::string(AppsTexts::notMeasured)));
    model_->refreshSizes();
}

// Brings the list's selection to the path in the state. With no path, or an app hidden by the
// search, the list shows no selection while the state keeps its path, so the row is selected again
// when it returns.
void AppsListView::followSelection() {
    const auto& path = apps_.selectedPath();
    const int row = path ? model_->rowOf(*path) : -1;
    const QModelIndex want = row >= 0 ? model_->index(row) : QModelIndex();
    if (list_->currentIndex() == want) return;
    // Without the block, moving the current row would write the path back to the state through
    // currentChanged. The view misses these signals too, hence the repaint by hand at the end.
    QSignalBlocker block(list_->selectionModel());
    if (want.isValid())
        list_->selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect);
    else
        list_->selectionModel()->clear();
    list_->viewport()->update();
}

// The position is in the viewport's coordinates, which suits both indexAt() and the mapping to the
// screen. A click below the last row finds no app and opens no menu.
void AppsListView::openMenu(const QPoint& pos) {
    const InstalledApp* app = model_->app(list_->indexAt(pos));
    if (!app) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so nothing here can delete the menu after use; it deletes itself
    // when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The actions copy their strings, since the listing behind app may be replaced while the menu
    // is open.
    const QString path = Kit::qs(app->path);
    menu->addAction(QStringLiteral("Show in File Manager"), this, [path] { Reveal::showItems({path}); });
    menu->addAction(QStringLiteral("Copy Path"), this, [path] { QApplication::clipboard()->setText(path); });
    if (app->bundleID) {
        const QString id = Kit::qs(*app->bundleID);
        menu->addAction(QStringLiteral("Copy App ID"), this,
                        [id] { QApplication::clipboard()->setText(id); });
    }
    menu->popup(list_->viewport()->mapToGlobal(pos));
}

} // namespace havlorn
