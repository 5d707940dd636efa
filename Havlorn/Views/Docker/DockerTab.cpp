/*
 * Shows one of two faces: charts, figure tiles and a table of containers, or the collapsible
 * section in a card when the engine is known not to run. AppState's lists and DockerMonitor's
 * figures meet in DockerSummary and DockerTable; the tab and the table each listen to both sources
 * and refresh on their own. The content face keeps the monitor polling while it shows. In the
 * table a delegate paints the cells, so clicks, tooltips and keys go through an event filter that
 * works from the model's rows. Folding a project changes collapsed_ and ends in refresh() like
 * other changes.
 */
#include "Havlorn/Views/Docker/DockerTab.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/ColumnHeader.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Docker/DockerTableModel.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/Views/Docker/DockerReadings.h"
#include "Havlorn/Views/Docker/DockerSection.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/ShownUnits.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

namespace havlorn {

namespace {

constexpr int rowHeight = 28;
constexpr int groupHeight = 30;
constexpr int headerHeight = 30;
constexpr int sidePadding = 12;
constexpr int barWidth = 44;

QFont chipFont() { return Fonts::monospacedDigits(Fonts::sans(11, QFont::DemiBold)); }

bool inBits(AppState& state) { return shownUnits(state.preferences()).networkInBits; }

// The Docker section in a card that asks for a fresh check each time it shows.
class SectionCard : public Card {
  public:
    SectionCard(AppState& state, QWidget* parent) : Card(14, parent), state_(state) {
        setObjectName("dockerSectionCard");
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(12, 12, 12, 12);
        section = new DockerSection(state, true, this);
        col->addWidget(section);
    }
    DockerSection* section;

  protected:
    void showEvent(QShowEvent* event) override {
        Card::showEvent(event);
        // The section asks for a list when it opens; asking here too covers a return to a section
        // that is still open.
        state_.setDockerChecked(state_.time().now());
        state_.refreshDocker();
    }

  private:
    AppState& state_;
};

} // namespace

// --- port chip

DockerPortChip::DockerPortChip(std::uint16_t port, QWidget* parent) : QAbstractButton(parent), port_(port) {
    setObjectName(Kit::qs("dockerPort-" + std::to_string(port)));
    setToolTip("Open localhost:" + QString::number(port));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
}

void DockerPortChip::open() const {
    const QUrl url(Kit::qs(DockerText::localhostURL(port_)), QUrl::StrictMode);
    if (url.isValid()) QDesktopServices::openUrl(url);
}

// Static, so that the table's delegate can measure a chip without a widget. The padding is 6
// pixels at each side and 2 above and below.
QSize DockerPortChip::sizeFor(std::uint16_t port) {
    const QFontMetrics m(chipFont());
    return {m.horizontalAdvance(QString::number(port)) + 12, m.height() + 4};
}

QSize DockerPortChip::sizeHint() const { return sizeFor(port_); }

// Shared by the chip widget and the table's cells. save() and restore() keep the chip's font and
// pen from the caller, who goes on drawing in the same cell.
void DockerPortChip::paint(QPainter& p, const QRect& rect, std::uint16_t port) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor teal(DockerText::teal.r, DockerText::teal.g, DockerText::teal.b);
    QColor fill = teal;
    fill.setAlphaF(0.18f);
    Kit::paintRounded(p, QRectF(rect), 5, fill);
    p.setFont(chipFont());
    p.setPen(teal);
    p.drawText(rect, Qt::AlignCenter, QString::number(port));
    p.restore();
}

void DockerPortChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), port_);
    if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 5, palette());
}

// --- table

class DockerTableView::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(DockerTableView* owner) : QStyledItemDelegate(owner), owner_(owner) {}

    // The chip of a container row's first port.
    static QRect chipRect(const QRect& cell, std::uint16_t port) {
        // Painting, clicks and the tooltip take the chip from here, so what is drawn is what
        // answers. The chip is centred on the row: in a cell from 0 and 28 high the centre is 13,
        // and a chip 18 high starts at 4.
        const QSize s = DockerPortChip::sizeFor(port);
        return {cell.left(), cell.center().y() - s.height() / 2, s.width(), s.height()};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QWidget* w = owner_;
        const bool group = index.data(DockerTableModel::GroupRole).toBool();
        QRect r = option.rect;
        // Only the outer edges of the row are padded; the last column was made wider by the same
        // amount, so its content loses no room.
        if (index.column() == 0) r.setLeft(r.left() + sidePadding);
        if (index.column() == DockerTable::count - 1) r.setRight(r.right() - sidePadding);
        p->save();
        const QString text = index.data(Qt::DisplayRole).toString();
        const QColor primary = Kit::color(ColorRole::primary, w);
        const QColor secondary = Kit::color(ColorRole::secondary, w);
        const QColor tertiary = Kit::color(ColorRole::tertiary, w);
        const QColor teal(DockerText::teal.r, DockerText::teal.g, DockerText::teal.b);
        QFont font = Fonts::sans(group ? 12.5 : 12);
        p->setFont(font);
        const auto column = DockerTable::Column(index.column());
        if (column == DockerTable::name) {
            int x = r.left();
            const int mid = r.center().y();
            if (group) {
                const bool open = index.data(DockerTableModel::ExpandedRole).toBool();
                SymbolIcon::paint(*p, QRectF(x, mid - 4.5, 9, 9), open ? "chevron.down" : "chevron.right",
                                  tertiary);
                x += 9 + 6;
                const int side = SymbolIcon::sideForPoints(12.5);
                SymbolIcon::paint(*p, QRectF(x, mid - side / 2.0, side, side), "square.stack.3d.up.fill",
                                  teal);
                x += side + 6;
                // Set before the title is measured, so that elision and the detail's start fit the
                // wider letters.
                QFont bold = font;
                bold.setWeight(QFont::DemiBold);
                p->setFont(bold);
            } else {
                // A container has no chevron; its icon starts at 26 against 15 for a project's,
                // which shows it as a child.
                x += 26;
                const int side = SymbolIcon::sideForPoints(12);
                SymbolIcon::paint(*p, QRectF(x, mid - side / 2.0, side, side), "shippingbox", secondary);
                x += side + 6;
            }
            const QString detail = index.data(DockerTableModel::DetailRole).toString();
            const int room = r.right() - x;
            // The name gets at most two thirds of the room, to leave some for the detail, but at
            // least 40 pixels: 300 gives 200, while 45 gives 40 and not 30.
            const QString title =
                p->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room * 2 / 3, 40));
            p->setPen(primary);
            p->drawText(QRect(x, r.top(), room, r.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
            // Measured with the font the title was drawn in, so this has to come before the font
            // is set back.
            x += p->fontMetrics().horizontalAdvance(title) + 6;
            p->setFont(font);
            p->setPen(group ? secondary : tertiary);
            p->drawText(QRect(x, r.top(), std::max(0, r.right() - x), r.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(detail, Qt::ElideRight, std::max(0, r.right() - x)));
        } else if (column == DockerTable::ports && !group) {
            // Container rows draw the first port as a chip and count the rest: three ports give a
            // chip and +2. A project's ports go to the plain text branch below.
            const auto ports = index.data(DockerTableModel::PortsRole).toList();
            if (ports.isEmpty()) {
                p->setPen(tertiary);
                p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, "n/a");
            } else {
                const auto first = std::uint16_t(ports.front().toInt());
                const QRect chip = chipRect(r, first);
                DockerPortChip::paint(*p, chip, first);
                if (ports.size() > 1) {
                    p->setFont(Fonts::sans(TextStyle::caption));
                    p->setPen(secondary);
                    p->drawText(QRect(chip.right() + 4, r.top(), r.right() - chip.right(), r.height()),
                                Qt::AlignLeft | Qt::AlignVCenter, "+" + QString::number(ports.size() - 1));
                }
            }
        } else if (column == DockerTable::ports || column == DockerTable::status) {
            p->setPen(secondary);
            p->drawText(r.adjusted(0, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 6));
        } else {
            // The figures change every poll and hold still as they do.
            p->setFont(Fonts::monospacedDigits(font));
            const QVariant fraction = index.data(DockerTableModel::FractionRole);
            const int textWidth = p->fontMetrics().horizontalAdvance(text);
            if (fraction.isValid()) {
                // The bar stands left of the right-aligned number with 6 pixels between: with a
                // right edge of 200 and text 40 wide it runs from 110 to 154 and the text starts
                // at 160.
                const QRectF track(r.right() - textWidth - 6 - barWidth, r.center().y() - 2.5, barWidth, 5);
                p->setRenderHint(QPainter::Antialiasing);
                Kit::paintRounded(*p, track, 2.5, Kit::color(ColorRole::track, w));
                // A share above 1 fills the bar without running over the text, and one of 0 or
                // less leaves only the track.
                const double f = std::clamp(fraction.toDouble(), 0.0, 1.0);
                if (f > 0)
                    Kit::paintRounded(*p, QRectF(track.left(), track.top(), track.width() * f, 5), 2.5, teal);
            }
            p->setPen(primary);
            p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, text);
        }
        p->restore();
        Kit::paintRowFocusRing(*p, owner_->table_, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {80, index.data(DockerTableModel::GroupRole).toBool() ? groupHeight : rowHeight};
    }

  private:
    DockerTableView* owner_;
};

DockerTableView::DockerTableView(AppState& state, AppFilter* filter, QWidget* parent)
    : QWidget(parent), state_(state), filter_(filter) {
    setObjectName("dockerTable");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(14, this);
    column->addWidget(card);
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(1, 1, 1, 1);

    model_ = new DockerTableModel(this);
    table_ = new QTableView(card);
    table_->setObjectName("dockerTableView");
    // Installed before the settings below, which go to whichever header the table has at the time.
    table_->setHorizontalHeader(new Kit::ColumnHeader(table_, 0, sidePadding));
    table_->setModel(model_);
    table_->setItemDelegate(new Delegate(this));
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setAccessibleName(QStringLiteral("Containers"));
    // Up and Down walk the rows; Space or Return folds a project or opens a
    // container's first port, Left and Right fold and unfold, the menu key
    // opens the row's menu.
    Kit::makeKeyboardItemView(table_);
    // Qt runs the filter installed last first, so keyPressed() sees a key ahead of filters added
    // before it.
    table_->installEventFilter(this);
    // No scroll bars are needed: fitHeight() makes the table as high as its rows.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(rowHeight);
    auto* header = table_->horizontalHeader();
    header->setFixedHeight(headerHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setFont(Fonts::sans(11.5, QFont::DemiBold));
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < DockerTable::count; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        // Column 0 stretches over what these fixed ones leave. The last column carries the right
        // padding on top of its own width, which Delegate::paint() takes off again.
        header->resizeSection(c, DockerTable::widths[c] + (c == DockerTable::count - 1 ? sidePadding : 0));
    }
    table_->setAutoFillBackground(false);
    table_->viewport()->setAutoFillBackground(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->viewport()->installEventFilter(this);
    table_->viewport()->setMouseTracking(true);
    inside->addWidget(table_);

    connect(table_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = table_->indexAt(at);
        if (!index.isValid()) return;
        if (auto* menu = menuFor(index.row())) {
            // menuFor() hands over a new menu each time; without this each right click would leave
            // one behind until the table goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(table_->viewport()->mapToGlobal(at));
        }
    });
    // Rows depend on the groups, the stops in progress, the monitor's figures, the network unit
    // and the filter; each source leads to refresh().
    watch(state_, {StateField::dockerGroups, StateField::dockerStopping}, this, [this] { refresh(); });
    connect(&state_.dockerMonitor(), &DockerMonitor::updated, this, [this] { refresh(); });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QString::fromUtf8(networkUnitKey.data(), qsizetype(networkUnitKey.size()))) refresh();
    });
    if (filter_) connect(filter_, &AppFilter::changed, this, [this] { refresh(); });
    refresh();
}

void DockerTableView::refresh() {
    const std::string query = DockerTable::query(filter_ ? filter_->text().toStdString() : std::string());
    model_->setRows(DockerTable::rows(state_.dockerGroups(), dockerReadings(state_.dockerMonitor()), query,
                                      collapsed_, inBits(state_), state_.dockerStopping()));
    // Heights belong to row positions, not to what stands in them. After a fold or a filter the
    // same position may hold a container instead of a project, so each one is set again.
    for (int r = 0; r < model_->rowCount(); ++r)
        table_->setRowHeight(
            r, model_->rows()[std::size_t(r)].kind == DockerTableRow::Kind::group ? groupHeight : rowHeight);
    fitHeight();
}

// The sum must use the same heights as refresh() sets, otherwise the last rows are cut off, as
// there is no scroll bar. One project with three containers gives 32 + 30 + 84 = 146.
void DockerTableView::fitHeight() {
    int h = headerHeight + 2;
    for (const auto& r : model_->rows())
        h += r.kind == DockerTableRow::Kind::group ? groupHeight : rowHeight;
    // An unchanged height is left alone, which spares the tab a new layout at each poll.
    if (table_->height() != h) table_->setFixedHeight(h);
}

// collapsed_ holds the folded projects, so a key seen for the first time is unfolded. erase()
// returns 0 for a key not in it, and the key is then added. Callers pass a reference into the
// model's rows, which refresh() replaces, so groupKey must not be read after that call.
void DockerTableView::toggle(const std::string& groupKey) {
    if (!collapsed_.erase(groupKey)) collapsed_.insert(groupKey);
    refresh();
}

QMenu* DockerTableView::menuFor(int row) {
    // An invalid index has row -1, which ends here, so callers may pass it unchecked.
    if (row < 0 || row >= model_->rowCount()) return nullptr;
    const auto& r = model_->rows()[std::size_t(row)];
    auto* menu = new QMenu(this);
    menu->setObjectName("dockerStopMenu");
    // "&" in a name is text, not a menu mnemonic.
    auto* item = menu->addAction(Kit::qs(r.stopTitle).replace(u'&', QStringLiteral("&&")));
    // Copies of the containers and the key, because a poll may replace the rows while the menu is
    // open.
    connect(item, &QAction::triggered, this,
            [this, containers = r.stopped, key = r.stopKey] { state_.stopDockerGroup(containers, key); });
    return menu;
}

// A project row folds at a click in any column; a container row answers only on its port chip.
// Leaving right after toggle() matters, as r then refers to a row that has been replaced.
void DockerTableView::clicked(const QPoint& at) {
    const QModelIndex index = table_->indexAt(at);
    if (!index.isValid()) return;
    const auto& r = model_->rows()[std::size_t(index.row())];
    if (r.kind == DockerTableRow::Kind::group) return toggle(r.groupKey);
    // The chip made here is never shown; it only lends its open(), so the table and the ports card
    // open a port the same way.
    if (index.column() == DockerTable::ports && !r.portList.empty() &&
        Delegate::chipRect(table_->visualRect(index), r.portList.front()).contains(at))
        DockerPortChip(r.portList.front()).open();
}

bool DockerTableView::keyPressed(const QKeyEvent* key) {
    const QModelIndex current = table_->currentIndex();
    if (const auto at = Kit::menuKeyPoint(table_, key)) {
        // With no current row this gets -1 and opens no menu; the key still counts as handled.
        if (auto* menu = menuFor(current.row())) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(*at);
        }
        return true;
    }
    if (!current.isValid() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    const auto& r = model_->rows()[std::size_t(current.row())];
    const bool group = r.kind == DockerTableRow::Kind::group;
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (group)
            toggle(r.groupKey);
        else if (!r.portList.empty())
            DockerPortChip(r.portList.front()).open();
        // On a container without ports the key does nothing but is still used up.
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left: {
        // Folds only: elsewhere the arrows go from cell to cell.
        const bool unfold = key->key() == Qt::Key_Right;
        // Already in the wanted state, the row gives the arrow back to the table: Right on an open
        // project moves on, on a folded one it unfolds.
        if (!group || r.expanded == unfold) return false;
        toggle(r.groupKey);
        return true;
    }
    default:
        return false;
    }
}

bool DockerTableView::eventFilter(QObject* watched, QEvent* event) {
    // Keys arrive at the table itself, mouse and tooltip events at its viewport, so both are
    // watched. A key not used here falls through to the next check, which passes it on.
    if (watched == table_ && event->type() == QEvent::KeyPress && keyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched != table_->viewport()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) clicked(e->position().toPoint());
    } else if (event->type() == QEvent::ToolTip) {
        auto* e = static_cast<QHelpEvent*>(event);
        const QModelIndex index = table_->indexAt(e->pos());
        if (index.isValid() && index.column() == DockerTable::ports) {
            const auto& r = model_->rows()[std::size_t(index.row())];
            if (!r.portList.empty() &&
                Delegate::chipRect(table_->visualRect(index), r.portList.front()).contains(e->pos())) {
                QToolTip::showText(e->globalPos(), "Open localhost:" + QString::number(r.portList.front()),
                                   table_->viewport());
                return true;
            }
        }
        // Off the chip, a tip still on show is taken away. Returning true keeps the view from
        // answering with a tooltip of its own.
        QToolTip::hideText();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- tab

DockerTab::DockerTab(AppState& state, AppFilter* filter, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("dockerTab");
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);

    content_ = new QWidget(this);
    content_->setObjectName("dockerContent");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    hero_ = new HeroChartCard(
        VitalsHero{"shippingbox", DockerText::teal, "Containers", "", "", "", {}, {}, "", true}, content_);
    hero_->setObjectName("dockerHero");
    hero_->chart()->setStep(DockerMonitor::period);
    hero_->chart()->setStyle(LiveChart::Style::stacked);
    hero_->chart()->setFormat([](double v, int) { return Kit::qs(DockerText::megabyteLabel(v)); });
    // The newest reading sits at the state's now, so a fixed clock gives fixed times.
    hero_->chart()->setClock([&state] {
        return QDateTime::fromMSecsSinceEpoch(qint64(state.time().now().secondsSince1970() * 1000));
    });
    top->addWidget(hero_, 1, Qt::AlignTop);
    legend_ = new StackedBarLegend(content_);
    legend_->setObjectName("dockerLegend");
    auto* side = new SideCard("By Container", legend_, 320, content_);
    top->addWidget(side, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(10);
    cpu_ = new StatTile({}, {}, content_);
    cpu_->setObjectName("dockerCPUTile");
    largest_ = new StatTile({}, {}, content_);
    largest_->setObjectName("dockerLargestTile");
    network_ = new StatTile({}, {}, content_);
    network_->setObjectName("dockerNetworkTile");
    for (auto* tile : {cpu_, largest_, network_})
        figures->addWidget(tile, 1);
    auto* ports = new Card(14, content_);
    ports->setObjectName("dockerPortsCard");
    ports->setMinimumHeight(100);
    auto* portColumn = new QVBoxLayout(ports);
    portColumn->setContentsMargins(14, 14, 14, 14);
    portColumn->setSpacing(8);
    portColumn->addWidget(
        new IconTitle("point.3.connected.trianglepath.dotted", DockerText::teal, "Published Ports", ports));
    portCount_ = Kit::plainLabel("0", Fonts::figure(24), ColorRole::primary, ports);
    portCount_->setObjectName("dockerPortCount");
    portColumn->addWidget(portCount_);
    chipRow_ = new QHBoxLayout;
    chipRow_->setSpacing(4);
    chipRow_->addStretch(1);
    portColumn->addLayout(chipRow_);
    portColumn->addStretch(1);
    figures->addWidget(ports, 1);
    column->addLayout(figures);

    // Only the table is given the filter; the summary above it is made without it.
    table_ = new DockerTableView(state_, filter, content_);
    column->addWidget(table_);
    faces_->addWidget(content_);

    // The card as high as what it shows, at the top of the tab.
    sectionFace_ = new QWidget(this);
    auto* faceColumn = new QVBoxLayout(sectionFace_);
    faceColumn->setContentsMargins(0, 0, 0, 0);
    auto* card = new SectionCard(state_, sectionFace_);
    faceColumn->addWidget(card);
    faceColumn->addStretch(1);
    section_ = card->section;
    faces_->addWidget(sectionFace_);

    // Polls while the content is on screen, whoever else watches the monitor.
    auto& monitor = state_.dockerMonitor();
    new ShownWatch(
        content_, [&monitor] { monitor.start(); }, [&monitor] { monitor.stop(); });

    // The content is refreshed even while the other face shows, so it is up to date when it
    // returns.
    watch(state_, {StateField::dockerRunning, StateField::dockerGroups}, this, [this] {
        chooseFace();
        refresh();
    });
    connect(&monitor, &DockerMonitor::updated, this, [this] { refresh(); });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QString::fromUtf8(networkUnitKey.data(), qsizetype(networkUnitKey.size())) ||
            key == QString::fromUtf8(ChartTheme::storedKey.data(), qsizetype(ChartTheme::storedKey.size())))
            refresh();
    });
    chooseFace();
    refresh();
}

bool DockerTab::showsContent() const { return faces_->currentWidget() == content_; }

void DockerTab::chooseFace() {
    // Only an answer of false brings up the section; with anything else the content stays.
    QWidget* face = state_.dockerRunning() == false ? sectionFace_ : content_;
    if (faces_->currentWidget() != face) faces_->setCurrentWidget(face);
}

void DockerTab::refresh() {
    auto next =
        DockerSummary::make(state_.dockerGroups(), dockerReadings(state_.dockerMonitor()), inBits(state_));
    // Equal figures leave the charts, tiles and chips untouched; built_ lets the first call
    // through, when there is nothing to compare with.
    if (built_ && next == summary_) return;
    summary_ = std::move(next);
    built_ = true;
    hero_->set(summary_.hero);
    legend_->set(summary_.legend);
    cpu_->set(summary_.cpu);
    largest_->set(summary_.largest);
    network_->set(summary_.network);
    portCount_->setText(QString::number(summary_.ports.size()));
    // The chips are compared by port and order and remade only on a difference, since new widgets
    // at each poll would drop the focus and a click in progress. With 3000 and 5432 shown, the
    // same two again change nothing.
    std::vector<std::uint16_t> shown;
    for (auto* chip : chips_)
        shown.push_back(chip->port());
    if (shown != summary_.chips) {
        // Deleting a chip also takes it out of chipRow_, so the stretch is the sole item left.
        for (auto* chip : chips_)
            delete chip;
        chips_.clear();
        for (std::size_t i = 0; i < summary_.chips.size(); ++i) {
            chips_.push_back(new DockerPortChip(summary_.chips[i], content_));
            // Index i puts each chip after the ones before it and ahead of the stretch.
            chipRow_->insertWidget(int(i), chips_.back());
        }
    }
}

} // namespace havlorn
