/*
 * Lists orphaned app files as a two-level tree, bundle IDs above their files, with tick boxes and
 * a bar that leads to moving the ticked ones to the Trash. The ticks live in AppsState: the
 * delegate's editorEvent calls OrphansModel::setData, which only asks AppsState for a toggle, and
 * the change signal then has showTicks copy the result into the items. A new listing, environment
 * or search queues a rebuild instead, which remakes the items, shows the ticks, reopens the groups
 * that were open, fits the tree's height and refreshes the bar. Items keep only texts and keys, so
 * each action looks its group or file up again in AppsState.
 */
#include "Havlorn/Views/Apps/OrphansView.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/StorageStates.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <set>

namespace havlorn {

namespace {

// The bottom bar's card.
class BarCard : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A half-pixel inset puts the card's edge on pixel centres, so a one-pixel outline along
        // it stays inside the widget.
        Kit::paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, this);
    }
};

QFont medium(QFont font) {
    font.setWeight(QFont::Medium);
    return font;
}

// Stops at the first file without a tick. An empty list counts as all ticked.
bool allTicked(const std::vector<AppLeftover>& files, const std::set<std::string>& ticked) {
    for (const auto& f : files)
        if (!ticked.count(f.path)) return false;
    return true;
}

// Null when nothing has been listed yet or the ID is gone. The result points into AppsState's own
// listing, so use it at once and don't keep it past a change of that listing.
const OrphanGroup* groupOf(const AppsState& apps, const QString& id) {
    if (!apps.orphans()) return nullptr;
    for (const auto& g : *apps.orphans())
        if (Kit::qs(g.bundleID) == id) return &g;
    return nullptr;
}

} // namespace

OrphansModel::OrphansModel(AppsState& apps, QObject* parent) : QStandardItemModel(parent), apps_(apps) {}

// Only a check state written while syncing_ is off becomes a toggle; every other write is stored
// in the item as usual. The value asked for is not read, since AppsState decides what the new tick
// is.
bool OrphansModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || syncing_) return QStandardItemModel::setData(index, value, role);
    // The box shows the model's ticks: a click only asks for a toggle.
    if (index.data(groupRole).toBool()) {
        // For a group row pathRole holds the bundle ID, and the whole file list is handed over in
        // one call.
        if (const OrphanGroup* g = groupOf(apps_, index.data(pathRole).toString()))
            apps_.toggleOrphanGroup(g->files);
    } else if (const auto* g = groupOf(apps_, index.parent().data(pathRole).toString())) {
        // A file row is found through its parent's bundle ID and then its own full path, as the
        // text on show may be a shortened form.
        const QString path = index.data(pathRole).toString();
        for (const auto& f : g->files)
            if (Kit::qs(f.path) == path) apps_.toggleOrphan(f);
    }
    // False because nothing was stored here: the item changes later, when showTicks runs.
    return false;
}

// Updates the items in place, so open groups, the selection and the scroll position survive a
// tick.
void OrphansModel::showTicks() {
    syncing_ = true;
    const auto& ticked = apps_.tickedOrphans();
    for (int i = 0; i < rowCount(); ++i) {
        QStandardItem* group = item(i, 0);
        const OrphanGroup* g = groupOf(apps_, group->data(pathRole).toString());
        // The listing may have changed while the rebuild is still queued. A group that has gone
        // keeps its old boxes until then.
        if (!g) continue;
        // There is no half-ticked state: with two of three files ticked the group's box is off,
        // and it turns on with the third.
        const bool all = allTicked(g->files, ticked);
        group->setCheckState(all ? Qt::Checked : Qt::Unchecked);
        // The spoken text depends on the group's tick, so it has to be renewed along with the box.
        group->setData(Kit::qs(AppsTexts::groupSpoken(*g, all)), Qt::AccessibleTextRole);
        for (int j = 0; j < group->rowCount(); ++j) {
            QStandardItem* file = group->child(j, 0);
            // The ticks are keyed by the listed path as a UTF-8 std::string, so the lookup uses
            // pathRole and not the display text.
            file->setCheckState(ticked.count(file->data(pathRole).toString().toStdString()) ? Qt::Checked
                                                                                            : Qt::Unchecked);
        }
    }
    syncing_ = false;
}

// ---- rows

QRect OrphanRowDelegate::tickRect(const QRect& row) { return {row.left() + 4, row.center().y() - 8, 16, 16}; }

// fitTree adds up these same two heights, so a row height changed only here would leave the tree
// too short or too tall.
QSize OrphanRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), index.data(OrphansModel::groupRole).toBool() ? groupHeight : fileHeight};
}

// Works inwards from both ends: the tick box at the left, the size at the right, then the texts in
// the room between. The size is measured first because the other texts are cut to end before it.
void OrphanRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const QWidget* w = option.widget;
    const QRect row = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        QColor fill = Kit::color(ColorRole::accent, w);
        fill.setAlphaF(0.14);
        Kit::paintRounded(*p, QRectF(row).adjusted(0, 1, -4, -1), 6, fill);
    }
    // The style draws the box from a bare option holding just the rect and the on or off state.
    // The rect comes from tickRect, which editorEvent also uses, so the painted box and the
    // clickable box stay the same.
    QStyleOptionButton box;
    box.rect = tickRect(row);
    box.state =
        QStyle::State_Enabled |
        (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    (w ? w->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, w);

    const QColor primary = Kit::color(ColorRole::primary, w);
    const QColor secondary = Kit::color(ColorRole::secondary, w);
    // With row.right() at 399 and a size 50 px wide, right is 391, the size starts at 341 and the
    // texts must end by 329.
    const int right = row.right() - 8;
    const bool group = index.data(OrphansModel::groupRole).toBool();
    const QString size = index.data(OrphansModel::sizeRole).toString();
    const QFont sizeFont = Fonts::monospacedDigits(group ? medium(Fonts::sans(TextStyle::callout))
                                                         : Fonts::sans(TextStyle::callout));
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size);
    p->setFont(sizeFont);
    p->setPen(group ? primary : secondary);
    p->drawText(QRect(right - sizeWidth, row.top(), sizeWidth, row.height()),
                Qt::AlignVCenter | Qt::AlignRight, size);
    const int textRight = right - sizeWidth - 12;

    if (group) {
        // QRect::right() is the last pixel inside, so the box ends at row.left() + 19. The badge
        // then spans 30 to 58 from the row's left, and the texts start at 68.
        const QRectF badge(box.rect.right() + 11, row.center().y() - 14, 28, 28);
        CategoryBadge::paint(*p, badge, "questionmark.app.dashed", StoragePalette::color(DiskSafety::review),
                             w);
        const int left = int(badge.right()) + 10;
        // A narrow view can leave less than nothing between the badge and the size; zero keeps the
        // rects and the elision valid.
        const int width = std::max(0, textRight - left);
        const QFont title = medium(Fonts::sans(TextStyle::body));
        const QFontMetrics titleMetrics(title);
        const QFont caption = Fonts::sans(TextStyle::caption);
        const QFontMetrics captionMetrics(caption);
        // Centres the two lines as one block with 2 px between them: heights of 18 and 14 start
        // the block 17 px above the row's centre.
        const int top = row.center().y() - (titleMetrics.height() + 2 + captionMetrics.height()) / 2;
        // The app ID, then its capsule: the ID gives way first.
        const QSize capsule = SafetyCapsule::sizeFor(DiskSafety::review);
        const QString id = titleMetrics.elidedText(index.data(OrphansModel::pathRole).toString(),
                                                   Qt::ElideRight, std::max(0, width - capsule.width() - 6));
        p->setFont(title);
        p->setPen(primary);
        p->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignVCenter | Qt::AlignLeft, id);
        // The capsule follows the ID's real width, so it sits close to a short ID. With 100 px of
        // room and a 60 px capsule the ID gets 34 px, and the capsule ends at the limit or before
        // it. When even an empty ID leaves too little room, the capsule is left out rather than
        // drawn over the size.
        const int capsuleLeft = left + titleMetrics.horizontalAdvance(id) + 6;
        if (capsuleLeft + capsule.width() <= textRight)
            SafetyCapsule::paint(*p,
                                 QRectF(capsuleLeft, top + (titleMetrics.height() - capsule.height()) / 2.0,
                                        capsule.width(), capsule.height()),
                                 DiskSafety::review, w);
        p->setFont(caption);
        p->setPen(secondary);
        p->drawText(QRect(left, top + titleMetrics.height() + 2, width, captionMetrics.height()),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    captionMetrics.elidedText(index.data(OrphansModel::subtitleRole).toString(),
                                              Qt::ElideRight, width));
    } else {
        // The symbol is centred in an 18 px slot that starts 28 px from the row's left, which puts
        // the path at 54.
        const int symbolLeft = box.rect.right() + 9;
        const int side = 14;
        SymbolIcon::paint(*p,
                          QRectF(symbolLeft + (18 - side) / 2.0, row.center().y() - side / 2.0, side, side),
                          index.data(OrphansModel::symbolRole).toString().toStdString(), secondary);
        const int left = symbolLeft + 18 + 8;
        const QFont mono = Fonts::mono(TextStyle::callout);
        p->setFont(mono);
        p->setPen(primary);
        // Cut in the middle, so both the start of the path and the file's name stay readable.
        p->drawText(QRect(left, row.top(), std::max(0, textRight - left), row.height()),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(mono).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                  std::max(0, textRight - left)));
    }
    p->restore();
}

// True means the event is used up here. Everything that isn't a tick returns false and goes on to
// the view, so a press still selects the row and a click outside the box doesn't tick it.
bool OrphanRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select) return false;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !tickRect(option.rect).contains(mouse->position().toPoint()))
            return false;
    } else {
        // A double click on the box is two ticks, never an expansion.
        return event->type() == QEvent::MouseButtonDblClick &&
               tickRect(option.rect).contains(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The model asks the apps state; the box shows its ticks once they change.
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    // setData's false is not passed on: the click or key has been handled even though the item
    // hasn't changed yet.
    return true;
}

// ---- the view

OrphansView::OrphansView(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), apps_(state.apps()) {
    setObjectName("orphansView");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Two pages share the stack: the message page while there is no listing, and the results page
    // once there is one, even an empty one. rebuild chooses between them.
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);
    idle_ = new StorageMessage("questionmark.app.dashed", QString::fromUtf8(AppsTexts::orphansTitle),
                               QString::fromUtf8(AppsTexts::orphansText), stack_);
    idle_->setObjectName("orphansMessage");
    spinner_ = new Spinner(14, idle_);
    spinner_->setObjectName("orphansSpinner");
    // Between the row's two stretches: centred under the text.
    idle_->actions()->insertWidget(1, spinner_);
    stack_->addWidget(idle_);

    results_ = new QWidget(stack_);
    auto* column = new QVBoxLayout(results_);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(Kit::plainLabel(QString::fromUtf8(AppsTexts::orphansTitle),
                                      Fonts::sans(TextStyle::headline), ColorRole::primary, results_));
    header->addStretch(1);
    total_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                             ColorRole::secondary, results_);
    total_->setObjectName("orphansTotal");
    header->addWidget(total_);
    column->addLayout(header);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, results_);
    empty_->setObjectName("orphansEmpty");
    column->addWidget(empty_);
    model_ = new OrphansModel(apps_, this);
    tree_ = new QTreeView(results_);
    tree_->setObjectName("orphansTree");
    tree_->setAccessibleName(QStringLiteral("Orphaned app files"));
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::NoFrame);
    tree_->setUniformRowHeights(false); // a group row is taller than its files
    // This rules out text editors only. Clicks and keys still reach the delegate's editorEvent,
    // which does the ticking.
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A view doesn't own its delegate, so the tree is also made its parent to free it.
    tree_->setItemDelegate(new OrphanRowDelegate(tree_));
    tree_->viewport()->setAutoFillBackground(false);
    // The tree takes the spare height only up to the maximum fitTree sets; beyond that the stretch
    // below the footer takes it.
    column->addWidget(tree_, 1);
    auto* footer = Kit::plainLabel(QString::fromUtf8(AppsTexts::orphansFooter),
                                   Fonts::sans(TextStyle::caption), ColorRole::secondary, results_);
    footer->setObjectName("orphansFooter");
    footer->setWordWrap(true);
    footer_ = footer;
    column->addWidget(footer);
    // The room the rows leave stands between the footer and the bar.
    column->addStretch(0);

    bar_ = new BarCard(results_);
    bar_->setObjectName("orphansBar");
    auto* barRow = new QHBoxLayout(bar_);
    barRow->setContentsMargins(14, 8, 14, 8);
    barRow->setSpacing(10);
    // A symbol, not a text glyph: the kit's fonts have no circled i.
    barIcon_ = new QLabel(bar_);
    barIcon_->setObjectName("orphansBarIcon");
    SymbolIcon::setPixmap(barIcon_, "info.circle", 14, ColorRole::secondary);
    barRow->addWidget(barIcon_);
    barText_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::primary, bar_);
    barText_->setObjectName("orphansBarText");
    barRow->addWidget(barText_, 1);
    move_ = Kit::prominentButton(QStringLiteral("Move to Trash\u2026"), ColorRole::accent, bar_);
    move_->setObjectName("orphansMove");
    // Only asks AppsState to plan the removal; the view itself removes nothing.
    connect(move_, &QPushButton::clicked, this, [this] { apps_.planOrphanRemoval(); });
    barRow->addWidget(move_);
    column->addWidget(bar_);
    stack_->addWidget(results_);

    connect(tree_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& p) { openMenu(p); });
    // Opening or closing a group changes how much height the rows need.
    connect(tree_, &QTreeView::expanded, this, [this] { fitTree(); });
    connect(tree_, &QTreeView::collapsed, this, [this] { fitTree(); });
    // Tick and message changes are applied at once because they touch existing items and labels.
    // Changes to the listing, to its loading state or to the environment, which holds the home
    // folder used in the shown paths, need new items or another page and go through the queue.
    connect(&apps_, &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::orphans:
        case AppsField::loadingOrphans:
        case AppsField::environment:
            queue();
            break;
        case AppsField::tickedOrphans:
            model_->showTicks();
            refreshBar();
            break;
        case AppsField::message:
            refreshBar();
            break;
        default:
            break;
        }
    });
    // The search text belongs to the disk state and filters the groups here too.
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::search) queue();
    });
    // Picks the right page from the start, as the listing may already be there and then no signal
    // would come.
    rebuild();
}

QWidget* OrphansView::current() const { return stack_->currentWidget(); }

void OrphansView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked on every show, not just the first, unless autoLoad_ is off.
    if (autoLoad_) apps_.loadOrphans();
}

void OrphansView::queue() { rebuildSoon_.ask(); }

// A missing listing and an empty one differ: the first shows the idle page, the second the results
// page with a text saying there is nothing. The early return leaves the old items in the hidden
// tree, so their open groups can still be read when a listing comes back.
void OrphansView::rebuild() {
    const auto& orphans = apps_.orphans();
    if (!orphans) {
        const bool scanning = apps_.loadingOrphans();
        idle_->titleLabel()->setText(
            QString::fromUtf8(scanning ? AppsTexts::orphansScanning : AppsTexts::orphansTitle));
        spinner_->setVisible(scanning);
        stack_->setCurrentWidget(idle_);
        return;
    }
    stack_->setCurrentWidget(results_);
    // Keep the open groups open across a rebuild.
    std::set<QString> open;
    // Must come before clear(), which drops the items and with them what was expanded. Bundle IDs
    // are remembered because rows can move between listings.
    for (int i = 0; i < model_->rowCount(); ++i)
        if (tree_->isExpanded(model_->index(i, 0)))
            open.insert(model_->index(i, 0).data(OrphansModel::pathRole).toString());

    // Sums the whole listing, not just the groups that match the search.
    std::uint64_t total = 0;
    for (const auto& g : *orphans)
        total += g.bytes();
    total_->setText(Kit::qs(DiskSize::text(total)));
    // The entries point into the listing, so they are used only within this call.
    const auto shown = AppsTexts::shownGroups(*orphans, state_.disk().search());
    // The empty listing is tested first, because it also leaves nothing to show: no groups at all
    // gives noOrphans, while five groups with no match give noOrphanMatch.
    const char* empty = orphans->empty() ? AppsTexts::noOrphans
                        : shown.empty()  ? AppsTexts::noOrphanMatch
                                         : nullptr;
    empty_->setText(empty ? QString::fromUtf8(empty) : QString());
    empty_->setVisible(empty != nullptr);

    const std::string home = apps_.environment().home;
    model_->setSyncing(true);
    model_->clear();
    for (const OrphanGroup* g : shown) {
        auto* group = new QStandardItem(Kit::outside(g->bundleID));
        // The ID as listed, since groupOf and the set of open groups compare against it; the
        // display text may differ.
        group->setData(Kit::qs(g->bundleID), OrphansModel::pathRole);
        group->setData(true, OrphansModel::groupRole);
        group->setData(Kit::qs(DiskSize::text(g->bytes())), OrphansModel::sizeRole);
        group->setData(Kit::qs(AppsTexts::groupSubtitle(*g, state_.localeID())), OrphansModel::subtitleRole);
        group->setCheckable(true);
        group->setEditable(false);
        for (const AppLeftover& f : g->files) {
            // This form is for display and speech only. The full path goes into pathRole, where
            // ticking, Show in File Manager and Copy Path take it from.
            const std::string shownPath = text::terminalSafe(HomePath::display(f.path, home));
            // An unmeasured file says so instead of showing a size of zero.
            const std::string size = f.bytes ? DiskSize::text(*f.bytes) : std::string(AppsTexts::notMeasured);
            auto* file = new QStandardItem(Kit::qs(shownPath));
            file->setData(Kit::qs(f.path), OrphansModel::pathRole);
            file->setData(false, OrphansModel::groupRole);
            file->setData(Kit::qs(size), OrphansModel::sizeRole);
            file->setData(Kit::qs(AppsTexts::folderSymbol(f.folder)), OrphansModel::symbolRole);
            file->setData(Kit::qs(shownPath + ", " + (f.bytes ? DiskSize::spoken(*f.bytes) : size)),
                          Qt::AccessibleTextRole);
            file->setCheckable(true);
            file->setEditable(false);
            group->appendRow(file);
        }
        // The group joins the model with its files already inside, so the view sees one insertion
        // per group and not one per file.
        model_->appendRow(group);
    }
    model_->setSyncing(false);
    // Runs once all the items exist, as they are made without ticks. It switches syncing off when
    // it ends, so it can't be called in the middle of the filling above.
    model_->showTicks();
    for (int i = 0; i < model_->rowCount(); ++i)
        if (open.count(model_->index(i, 0).data(OrphansModel::pathRole).toString()))
            tree_->expand(model_->index(i, 0));
    // Each expand above already refits through its signal; this call covers a tree where no group
    // is open.
    fitTree();
    refreshBar();
}

// Caps the tree at the height of its visible rows. Two groups, one of them open with three files,
// give two group heights plus three file heights. It is a maximum, so in a shorter window the tree
// shrinks and scrolls. With no rows it is hidden.
void OrphansView::fitTree() {
    int rows = 0;
    for (int i = 0; i < model_->rowCount(); ++i) {
        const QModelIndex group = model_->index(i, 0);
        rows += OrphanRowDelegate::groupHeight;
        if (tree_->isExpanded(group)) rows += model_->rowCount(group) * OrphanRowDelegate::fileHeight;
    }
    tree_->setMaximumHeight(rows + 2 * tree_->frameWidth());
    tree_->setVisible(rows > 0);
}

// A message takes the text's place but not the button's: with two files ticked and a message set,
// the bar shows the message, its icon and the button. With neither ticks nor a message the bar is
// hidden.
void OrphansView::refreshBar() {
    const bool ticked = !apps_.tickedOrphans().empty();
    const auto& message = apps_.message();
    bar_->setVisible(ticked || message.has_value());
    move_->setVisible(ticked);
    barIcon_->setVisible(message.has_value());
    if (message) {
        barText_->setText(Kit::qs(*message));
        barText_->setFont(Fonts::sans(TextStyle::callout));
        barText_->setColor(ColorRole::secondary);
        return;
    }
    std::uint64_t bytes = 0;
    // Unmeasured files add nothing to the size but still count in the number: 100 bytes, an
    // unmeasured file and 50 bytes make three files and 150 bytes.
    for (const auto& f : apps_.tickedOrphanFiles())
        bytes += f.bytes.value_or(0);
    barText_->setText(Kit::qs(AppsTexts::orphanSelection(apps_.tickedOrphans().size(), bytes)));
    // The label is shared with the message, so both branches set font and colour, or one would
    // keep the look of the other.
    barText_->setFont(Fonts::monospacedDigits(medium(Fonts::sans(TextStyle::callout))));
    barText_->setColor(ColorRole::primary);
}

// The position is in the viewport's coordinates, which both indexAt and the mapping to the screen
// below rely on. Group rows and empty space have no menu.
void OrphansView::openMenu(const QPoint& pos) {
    const QModelIndex index = tree_->indexAt(pos);
    if (!index.isValid() || index.data(OrphansModel::groupRole).toBool()) return;
    // The actions capture this copy, so they still work if a rebuild removes the row while the
    // menu is open.
    const QString path = index.data(OrphansModel::pathRole).toString();
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to free itself when it closes; otherwise each one
    // would stay until the view goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Show in File Manager"), this, [path] { Reveal::showItems({path}); });
    menu->addAction(QStringLiteral("Copy Path"), this, [path] { QApplication::clipboard()->setText(path); });
    menu->popup(tree_->viewport()->mapToGlobal(pos));
}

} // namespace havlorn
