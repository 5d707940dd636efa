/*
 * Builds the Apps page and paints its ranking of running apps. A monitor change or a newly picked
 * rank runs through refresh into showSample, which ranks the sample, hands the rows to the painted
 * list and touches the donut card only when its slices or texts differ. The list keeps its own
 * copies of the ranked apps and a record of what each row last showed, so a tick repaints just the
 * changed rows. The other two pages are made on first visit and then kept. Monitor changes are
 * ignored outside Running, and coming back to it refreshes.
 */
#include "Havlorn/Views/Apps/AppsTab.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/ShownUnits.h"
#include "Havlorn/Views/Vitals/AppRowMenu.h"
#include "Havlorn/Views/Vitals/RightNowSection.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

using AppsTabModel::Mode;
using AppsTabModel::Rank;

// A click on button i picks kModes[i], while setMode and modeButton index the buttons by the
// enum's number. The order here must therefore equal the enum's numeric order; the same holds for
// kRanks.
constexpr Mode kModes[] = {Mode::running, Mode::installed, Mode::details};
constexpr Rank kRanks[] = {Rank::memory, Rank::cpu, Rank::disk};

// Writes one pointer per title into the caller's array, which must have room for them all. There
// must be at least one title, as the first button starts out checked. The picker owns the buttons.
QWidget* segmented(QWidget* parent, int width, QPushButton** buttons, const std::vector<QString>& titles,
                   const char* name) {
    auto* picker = new QWidget(parent);
    picker->setObjectName(name);
    picker->setFixedWidth(width);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        buttons[i] = new QPushButton(titles[i], picker);
        buttons[i]->setCheckable(true);
        buttons[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A button group is exclusive by default: checking one button unchecks the others, so
        // setMode and setRank only check the new one.
        group->addButton(buttons[i]);
        row->addWidget(buttons[i]);
    }
    // The first button has to match the starting values of mode_ and rank_, running and memory.
    buttons[0]->setChecked(true);
    styleSegments(group);
    return picker;
}

} // namespace

namespace {
// Shared by shown(), which rounds the fill to these pixels, and paintEvent, which lays out the
// bar.
constexpr int barWidth = 140;
} // namespace

RunningAppsList::RunningAppsList(AppState& state, AppActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions), names_(Fonts::sans(12.5)),
      captions_(Fonts::sans(TextStyle::caption)), figures_(figureFont()) {
    setObjectName("runningApps");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Running apps"));
    watch(state_, {StateField::selectedAppName}, this, [this] { update(); });
}

// The figures change at each tick and stand in a column: digits of one width.
QFont RunningAppsList::figureFont() { return Fonts::monospacedDigits(Fonts::sans(12.5)); }

// Reduces a row to what can be seen of it. The fraction becomes whole bar pixels, so tiny changes
// cause no repaint: 0.500 and 0.503 of 140 px both give 70.
RunningAppsList::Shown RunningAppsList::shown(const AppsTabModel::Row& row) const {
    return {row.app->name,
            row.app->icon,
            row.processes,
            row.figure,
            int(std::lround(std::clamp(row.fraction, 0.0, 1.0) * barWidth)),
            row.palette};
}

void RunningAppsList::setRanking(const AppsTabModel::Ranking& ranking, const std::vector<AppUsage>&) {
    // Has to be read before rows_ is replaced below.
    const bool resized = ranking.rows.size() != rows_.size();
    // Only the ranked apps are kept (the menu needs them whole), not the sample.
    apps_.clear();
    apps_.reserve(ranking.rows.size());
    for (const auto& row : ranking.rows)
        apps_.push_back(*row.app);
    rows_ = ranking.rows;
    // The copied rows still point into the caller's sample. Each is turned to its own copy in
    // apps_, which is completely filled by now, so no later growth moves the elements.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i].app = &apps_[i];
    std::vector<Shown> now;
    now.reserve(rows_.size());
    for (const auto& row : rows_)
        now.push_back(shown(row));
    // A new height only with a new row count: the page's layout runs again.
    if (resized) {
        updateGeometry();
        update();
    } else {
        // Most rows look the same from one tick to the next.
        for (std::size_t i = 0; i < now.size(); ++i)
            if (!(now[i] == shown_[i])) update(rowRect(int(i)));
    }
    // Replaced only after the comparison. This keeps shown_ as long as rows_, which lets the
    // comparison index both when the row count is unchanged.
    shown_ = std::move(now);
}

// The vertical policy is fixed, so this is the list's height: 5 rows give 180 px. An empty list
// keeps the height of one row.
QSize RunningAppsList::sizeHint() const { return {480, std::max<int>(1, int(rows_.size())) * rowHeight}; }

QRect RunningAppsList::rowRect(int row) const { return {0, row * rowHeight, width(), rowHeight}; }

// Gives -1 for a point on no row. Negative positions are refused before the division, because -5 /
// 36 rounds to 0 and would name the first row. A y of 75 gives row 2.
int RunningAppsList::rowAt(QPoint pos) const {
    if (pos.y() < 0 || pos.x() < 0 || pos.x() >= width()) return -1;
    const int row = pos.y() / rowHeight;
    return row < int(rows_.size()) ? row : -1;
}

void RunningAppsList::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, this);
    const QColor primary = Kit::color(ColorRole::primary, this);
    const QColor tertiary = Kit::color(ColorRole::tertiary, this);
    const QColor violet = Kit::color(ColorRole::accent, this);
    const QColor track = Kit::color(ColorRole::track, this);
    const QColor stroke = Kit::color(ColorRole::cardStroke, this);
    // A row's palette number is wrapped by this palette's size below, so numbers past the last
    // colour start again at the first.
    const auto& palette = slicePalette();
    const auto& selected = state_.selectedAppName();
    const qreal ratio = devicePixelRatioF();
    // Only the rows in sight: the page scrolls, and most of the 40 rows lie
    // outside its viewport at each tick.
    const int first = std::max(0, event->rect().top() / rowHeight);
    // QRect::bottom is the last pixel inside, so a dirty area from y 72 to 143 paints rows 2 and
    // 3. With no rows this is -1 and the loop does not run.
    const int last = std::min(int(rows_.size()) - 1, event->rect().bottom() / rowHeight);
    for (int i = first; i <= last; ++i) {
        const auto& row = rows_[std::size_t(i)];
        const QRect r = rowRect(i);
        // The hairline between rows as a filled half-pixel strip: the same
        // pixels as a 0.5-px antialiased line, without stroking a path for
        // each row at every tick.
        if (i > 0) p.fillRect(QRectF(r.left() + 52, r.top(), r.right() - r.left() - 52, 0.5), stroke);
        // Matched by name, not by position, so the highlight follows the app when its rank moves.
        if (selected && *selected == row.app->name) {
            QColor fill = violet;
            fill.setAlphaF(0.14);
            p.fillRect(r, fill);
            p.setPen(QPen(violet, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
        }
        const QRect inner = r.adjusted(14, 7, -14, -7);
        int x = inner.left();
        p.setPen(tertiary);
        captions_.draw(p, QRect(x, inner.top(), 18, inner.height()), Qt::AlignHCenter,
                       QString::number(i + 1));
        // x is the left edge of the next item: 14 at the number, 42 after it, and 74 after an
        // icon. A row whose icon does not resolve keeps no gap, and its name starts at 42.
        x += 18 + 10;
        const QString icon = Kit::qs(row.app->icon);
        if (!icon.isEmpty() && IconCache::shared().resolves(icon)) {
            p.drawPixmap(QRect(x, inner.center().y() - 11, 22, 22),
                         IconCache::shared().pixmap(icon, 22, ratio));
            x += 22 + 10;
        }
        // The right end is laid out backwards from the edge, so figures and bars line up in all
        // rows. In a list 600 px wide, inner.right() is 585, the figure starts at 495 and the bar
        // at 345.
        const int figureLeft = inner.right() - 90;
        const int barLeft = figureLeft - 10 - barWidth;
        p.setPen(primary);
        const QString name = Kit::outside(row.app->name);
        const QString processes = Kit::qs(row.processes);
        // The name gets what is left after the process count and the gaps, so a long name is
        // shortened and the count stays readable. With the bar at 345, x at 74 and a count 50 px
        // wide, that is 201 px. Narrow lists stop at 0.
        const int nameRoom = std::max(0, barLeft - 10 - x - 10 - int(std::ceil(captions_.width(processes))));
        const QString& shownName = names_.elided(name, nameRoom);
        x += int(std::ceil(
                 names_.draw(p, QRect(x, inner.top(), nameRoom, inner.height()), Qt::AlignLeft, shownName))) +
             10;
        p.setPen(tertiary);
        captions_.draw(p, QRect(x, inner.top(), barLeft - x, inner.height()), Qt::AlignLeft, processes);
        const QRectF bar(barLeft, inner.center().y() - 2.5, barWidth, 5);
        Kit::paintRounded(p, bar, 2.5, track);
        // A fill above zero is drawn at least 5 px wide, twice the corner radius, so its ends stay
        // round: 0.01 would be 1.4 px and is drawn as 5. At zero only the track shows.
        const qreal fill = std::clamp(row.fraction, 0.0, 1.0) * bar.width();
        if (fill > 0)
            Kit::paintRounded(p, QRectF(bar.left(), bar.top(), std::max<qreal>(fill, 5), bar.height()), 2.5,
                              Kit::resolve(palette[row.palette % palette.size()], this));
        p.setPen(primary);
        figures_.draw(p, QRect(figureLeft, inner.top(), 90, inner.height()), Qt::AlignRight,
                      Kit::qs(row.figure));
    }
}

// Clicking the selected row again leaves it selected; there is no toggle. Other buttons and clicks
// on no row go to the base class, which lets the parent have them.
void RunningAppsList::mousePressEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || row < 0) return QWidget::mousePressEvent(event);
    const std::string& name = rows_[std::size_t(row)].app->name;
    if (state_.selectedAppName() != name) state_.setSelectedAppName(name);
}

void RunningAppsList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos());
    if (row < 0) return;
    auto* menu = new AppRowMenu(state_, actions_, *rows_[std::size_t(row)].app, this);
    // popup returns at once and the menu deletes itself on closing. Without this, each right click
    // would leave another menu behind as a child of the list.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

AppsTab::AppsTab(AppState& state, AppActions& actions, PageFactory installed, PageFactory details,
                 QWidget* parent)
    : QWidget(parent), state_(state), makeInstalled_(std::move(installed)), makeDetails_(std::move(details)) {
    setObjectName("appsTab");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    std::vector<QString> modeTitles, rankTitles;
    for (Mode m : kModes)
        modeTitles.push_back(QString::fromUtf8(AppsTabModel::title(m)));
    for (Rank r : kRanks)
        rankTitles.push_back(QStringLiteral("By ") + QString::fromUtf8(AppsTabModel::title(r)));
    header->addWidget(segmented(this, modeWidth, modeButtons_, modeTitles, "appsModePicker"));
    header->addStretch(1);
    rankPicker_ = segmented(this, rankWidth, rankButtons_, rankTitles, "appsRankPicker");
    header->addWidget(rankPicker_);
    column->addLayout(header);
    // clicked comes only from the user, not from setChecked, so the setters can check their own
    // buttons without being called again.
    for (int i = 0; i < 3; ++i) {
        connect(modeButtons_[i], &QPushButton::clicked, this, [this, i] { setMode(kModes[i]); });
        connect(rankButtons_[i], &QPushButton::clicked, this, [this, i] { setRank(kRanks[i]); });
    }

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setEnabled(false);
    column->addWidget(line);

    body_ = new QStackedWidget(this);
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName("appsRunningScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the rows keep their width when the content grows past the viewport.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    running_ = new QWidget(scroll);
    running_->setAutoFillBackground(false);
    auto* runningColumn = new QVBoxLayout(running_);
    runningColumn->setContentsMargins(16, 16, 16, 16);
    runningColumn->setSpacing(18);
    // An empty place above the list, filled by showSample when it makes the card.
    cardRow_ = new QVBoxLayout;
    cardRow_->setSpacing(0);
    runningColumn->addLayout(cardRow_);
    list_ = new RunningAppsList(state_, actions, running_);
    runningColumn->addWidget(list_);
    runningColumn->addStretch(1);
    scroll->setWidget(running_);
    // Must be added first: setMode returns to Running by index 0, while the later pages are found
    // by pointer.
    body_->addWidget(scroll);
    column->addWidget(body_, 1);

    // A new usage sample refreshes under every rank; a change of the cpu field alone does so only
    // when ranking by CPU.
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField f) {
        if (mode_ != Mode::running) return;
        if (f == MonitorField::usage || (f == MonitorField::cpu && rank_ == Rank::cpu)) refresh();
    });
    // Runs last because showSample needs list_, running_ and cardRow_. It also makes the donut
    // card.
    refresh();
}

QPushButton* AppsTab::modeButton(Mode mode) const { return modeButtons_[int(mode)]; }
QPushButton* AppsTab::rankButton(Rank rank) const { return rankButtons_[int(rank)]; }

// The button is checked before the early return, so a call from code also moves the picker.
void AppsTab::setMode(Mode mode) {
    modeButtons_[int(mode)]->setChecked(true);
    if (mode == mode_) return;
    mode_ = mode;
    rankPicker_->setVisible(mode_ == Mode::running);
    switch (mode_) {
    case Mode::running:
        body_->setCurrentIndex(0);
        // Catches up with the monitor changes ignored while another mode was showing.
        refresh();
        break;
    case Mode::installed:
        // Made on the first visit and reused after that. An empty factory gives a plain widget, so
        // there is still a page to show.
        if (!installed_) {
            installed_ = makeInstalled_ ? makeInstalled_(state_, body_) : new QWidget(body_);
            body_->addWidget(installed_);
        }
        body_->setCurrentWidget(installed_);
        break;
    case Mode::details:
        // Done before the page is made, so a new page is built with the apps section already set.
        showDetailsSection();
        if (!details_) {
            details_ = makeDetails_ ? makeDetails_(state_, body_) : new QWidget(body_);
            details_->setObjectName("appsDetails");
            body_->addWidget(details_);
        }
        body_->setCurrentWidget(details_);
        break;
    }
}

void AppsTab::setRank(Rank rank) {
    rankButtons_[int(rank)]->setChecked(true);
    if (rank == rank_) return;
    rank_ = rank;
    refresh();
}

void AppsTab::showDetailsSection() {
    if (state_.disk().section() != StorageSection::apps()) state_.disk().setSection(StorageSection::apps());
}

// setMode does nothing when the mode is unchanged, so a page shown again in All details has to
// restore the apps section here.
void AppsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mode_ == Mode::details) showDetailsSection();
}

void AppsTab::refresh() {
    const SystemMonitor& monitor = state_.monitor();
    showSample(monitor.usage().apps, monitor.cpu().total);
}

// The list is updated at each call, as its rows can change while the card's slices and texts stay
// equal.
void AppsTab::showSample(const std::vector<AppUsage>& apps, double cpuTotal) {
    ranking_ = AppsTabModel::rank(apps, rank_, cpuTotal, shownUnits(state_.preferences()).networkInBits);
    list_->setRanking(ranking_, apps);
    // The card takes what changed in place.
    if (card_ && ranking_.slices == shownCard_.slices && ranking_.center == shownCard_.center &&
        ranking_.caption == shownCard_.caption && ranking_.title == shownCard_.title)
        return;
    shownCard_ = ranking_;
    // The comparison above reads only slices and texts, so the rows, whose app pointers lead into
    // the caller's sample, are not kept.
    shownCard_.rows.clear();
    const QString title = Kit::qs(ranking_.title), center = Kit::qs(ranking_.center),
                  caption = Kit::qs(ranking_.caption), empty = QStringLiteral("Nothing to show yet");
    auto slices = donutSlices(ranking_.slices, devicePixelRatioF());
    // After the first call the same card takes the new content, which keeps its place in the
    // layout.
    if (card_) return card_->setContent(title, std::move(slices), center, caption, empty);
    card_ = new DonutCard(title, std::move(slices), center, caption, empty, running_);
    card_->setObjectName("appsDonut");
    cardRow_->addWidget(card_);
}

} // namespace havlorn
