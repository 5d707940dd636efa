/*
 * Draws two pictures from made-up figures that come out the same on each run: a table of status
 * icons and a page of kit widgets. The table turns one set of readings into a figure per metric
 * and paints the icons straight onto an image, without a widget. The page builds real widgets,
 * lays them out offscreen and grabs them. Tile density comes from a reader installed in
 * storedDefaults, which the whole process shares, so the compact tile is pictured first under its
 * own reader and painted onto the finished page last.
 */
#include "tools/shot/StatusShots.h"

#include "Havlorn/Kit/BarStrip.h"
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/PlanRings.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/StatusFigure.h"
#include "Havlorn/Model/StoredDefaults.h"
#include "Havlorn/Shell/StatusIconPainter.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace havlorn {

namespace {

// Neighbouring samples lie 0.55 radians apart, so one full wave takes about eleven of them. The
// floor at zero matters only when the swing exceeds the base: wave(9, 20, 15) stays between 5 and
// 35 and never reaches it.
std::vector<double> wave(int n, double base, double swing, double phase = 0) {
    std::vector<double> out;
    for (int i = 0; i < n; ++i)
        out.push_back(std::max(0.0, base + swing * std::sin(phase + i * 0.55)));
    return out;
}

// Histories and current values are set independently, so a change to one does not move the other.
// The histories hold between 8 and 15 points, which lets the icons meet series of unequal length.
struct SampleReadings {
    std::vector<double> cpu = wave(15, 40, 30);
    std::vector<double> memory = wave(15, 11e9, 1e9, 1);
    std::vector<double> down = wave(15, 900'000, 800'000, 2);
    std::vector<double> disk = wave(15, 3e6, 3e6, 3);
    std::vector<double> gpu = wave(9, 20, 15);
    std::vector<double> temperature = wave(15, 62, 8, 1);
    std::vector<double> ghosts = {0, 0, 2e8, 2e8, 4e8, 4e8, 4e8, 3e8};
    std::vector<double> sessions = {1, 1, 2, 2, 3, 3, 2, 2, 3, 4, 4, 3};
    StatusReadings readings() const {
        StatusReadings r;
        r.cpuTotal = 37.5;
        r.memoryUsed = 11'400'000'000;
        r.memoryTotal = 16'000'000'000;
        r.downRate = 1'240'000;
        r.diskFree = 212'000'000'000;
        r.gpuUtilization = 18;
        r.cpuCelsius = 61.5;
        r.batteryPresent = false;
        r.ghosts = 3;
        r.sessions = 4;
        r.cpuHistory = cpu;
        r.memoryHistory = memory;
        r.downHistory = down;
        r.diskWriteHistory = disk;
        r.gpuHistory = gpu;
        r.temperatureHistory = temperature;
        r.ghostBytesHistory = ghosts;
        r.sessionsHistory = sessions;
        return r;
    }
};

// Renders a widget offscreen at its size hint (or the given width).
QImage grabbed(QWidget& widget, int width = 0) {
    // Has to be set before show(), which then polishes and lays out the widget as usual without
    // putting a window on the screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    if (width > 0) widget.setFixedWidth(width);
    widget.show();
    widget.adjustSize();
    QApplication::processEvents();
    // Paint once so paint-time state (the tile's density) is applied, then lay out again.
    (void)widget.grab();
    // The first paint may have changed what the widget asks for. Delivering the posted layout
    // requests before the second adjustSize() keeps the final grab from using the old size.
    QApplication::processEvents();
    widget.adjustSize();
    return widget.grab().toImage();
}

// Answers only the density key and leaves the others unset while it lives. The destructor installs
// an empty reader and does not bring back an earlier one, so two of these must follow each other
// and not nest.
class ScopedDensity {
  public:
    explicit ScopedDensity(std::string density) {
        storedDefaults::setReader([density](std::string_view key) -> std::optional<std::string> {
            if (key == "customize.density") return density;
            return std::nullopt;
        });
    }
    ~ScopedDensity() { storedDefaults::setReader({}); }
};

// The figures agree with each other: 24% user and 13% system make the 37 shown large.
std::unique_ptr<BigTile> cpuTile() {
    auto tile =
        std::make_unique<BigTile>("cpu", ColorRef(Rgba{0x2A, 0x78, 0xD6}), "CPU", "37",
                                  new BarStrip(wave(48, 40, 30), ColorRef(Rgba{0x2A, 0x78, 0xD6}), 100.0));
    tile->setUnit("%");
    tile->setCaption("8 cores");
    tile->setPill(BigTile::PillSpec{"Busy", ColorRole::warn});
    tile->setStats({{"User", "24%"}, {"System", "13%"}, {"Load", "2.41"}});
    return tile;
}

// The missing weekly plan is told twice, as an empty second ring and as a dash in the stats; the
// 62 of the session is likewise in both places. Change them together.
std::unique_ptr<BigTile> agentsTile() {
    auto tile = std::make_unique<BigTile>("sparkles", ColorRole::agent, "Agents", "4",
                                          new BarStrip({1, 2, 2, 3, 4, 4, 3}, ColorRole::agent));
    tile->setUnit("");
    tile->setCaption("sessions");
    tile->setRings(BigTile::Rings{62, std::nullopt});
    tile->setStats({{"Plan, session", "62%"}, {"Plan, week", "—"}});
    return tile;
}

// `n` may be 0 to 8, the number of names; nothing checks it. Values fall by one per slice, and the
// text is put together from the index: slice 0 reads "8.0 GB", slice 1 "7.1 GB". Colours start
// over when the palette is shorter than `n`.
std::vector<DonutSlice> slices(int n) {
    const char* names[] = {"Firefox Developer Edition with a long name",
                           "Code",
                           "node",
                           "GNOME Terminal",
                           "postgres",
                           "Slack",
                           "Docker",
                           "Other"};
    std::vector<DonutSlice> out;
    for (int i = 0; i < n; ++i)
        out.push_back({names[i],
                       8.0 - i,
                       slicePalette()[static_cast<std::size_t>(i) % slicePalette().size()],
                       QString("%1.%2 GB").arg(8 - i).arg(i),
                       {}});
    return out;
}

} // namespace

QImage statusItemsStrip(Appearance theme) {
    const SampleReadings sample;
    const StatusReadings readings = sample.readings();
    const int caption = 110, cell = 52, row = 52, head = 44;
    const int columns = 12; // per style: 22 px on black, on white; 44 px on black, on white
    // 110 + 12 * 52 + 8 makes 742 px across, and 44 + 9 * 52 + 8 makes 520 px down. The height has
    // room for nine metrics; a tenth would be drawn below the edge, so the 9 must keep up with
    // allMetrics.
    QImage image(caption + columns * cell + 8, head + row * 9 + 8, QImage::Format_ARGB32_Premultiplied);
    const QPalette palette = Theme::palette(theme);
    image.fill(palette.color(QPalette::Window));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(palette.color(QPalette::WindowText));
    p.setFont(Fonts::sans(12, QFont::DemiBold));
    for (std::size_t s = 0; s < MenuBarItemConfig::allStyles.size(); ++s)
        p.drawText(QRect(caption + static_cast<int>(s) * 4 * cell, 4, 4 * cell, 18), Qt::AlignCenter,
                   QString::fromUtf8(title(MenuBarItemConfig::allStyles[s]).data()));
    p.setFont(Fonts::sans(10));
    for (int c = 0; c < columns; ++c)
        p.drawText(QRect(caption + c * cell, 22, cell, 18), Qt::AlignCenter, (c % 4) < 2 ? "22" : "44");
    int r = 0;
    for (const auto metric : MenuBarItemConfig::allMetrics) {
        const int top = head + r++ * row;
        const StatusFigure figure = statusFigure(metric, readings);
        p.setPen(palette.color(QPalette::WindowText));
        p.setFont(Fonts::sans(11));
        p.drawText(QRect(8, top, caption - 8, row), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(statusLabel(metric, figure)));
        // The column number holds all three choices. Column 6, for example, is style 6 / 4 = 1, at
        // 44 px since 6 % 4 = 2, on the dark panel since 6 is even.
        for (int c = 0; c < columns; ++c) {
            const QRect panel(caption + c * cell, top + 2, cell - 4, row - 4);
            // The panel colours are fixed and do not follow the theme, so both panels appear in
            // either appearance.
            p.fillRect(panel, c % 2 == 0 ? QColor(0x20, 0x20, 0x22) : QColor(0xF2, 0xF2, 0xF4));
            const int side = (c % 4) < 2 ? 22 : 44;
            const auto style = MenuBarItemConfig::allStyles[static_cast<std::size_t>(c / 4)];
            // For a 48 px panel QRect::center() lies 23 px in, not 24, and the added point makes
            // up for it: a 22 px icon starts at 23 - 11 + 1 = 13 and leaves 13 px on the other
            // side as well.
            p.drawImage(panel.center() - QPoint(side / 2, side / 2) + QPoint(1, 1),
                        StatusIconPainter::paint(metric, style, figure, side));
        }
    }
    return image;
}

QImage kitVitalsPage() {
    QImage compact;
    {
        ScopedDensity density("compact");
        compact = grabbed(*cpuTile(), 340);
    }
    // Declared before the page, so it outlives the page and its tiles, including the paint in
    // grabbed().
    ScopedDensity density("regular");
    QWidget page;
    page.setAutoFillBackground(true);
    auto* grid = new QGridLayout(&page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    // The layout gives the tile to the page as its child, and the page deletes it; hence
    // release().
    grid->addWidget(cpuTile().release(), 0, 0);
    grid->addWidget(agentsTile().release(), 0, 1);
    // An empty widget keeps the compact tile's place in the grid. A live tile there would take the
    // regular density when painted.
    auto* compactShot = new QWidget;
    compactShot->setFixedSize(compact.size() / compact.devicePixelRatio());
    grid->addWidget(compactShot, 0, 2, Qt::AlignTop);

    grid->addWidget(new DonutCard("Memory by app", {}, "", "", "No app uses much memory right now."), 1, 0);
    grid->addWidget(new DonutCard("GPU by app", slices(1), "8 GB", "one app", ""), 1, 1);
    grid->addWidget(new DonutCard("CPU by app", slices(8), "36%", "busy", ""), 1, 2);

    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The three rows go from full to sparse: this one has a figure, a pill, a time and an action,
    // the next only a pill, the last only a time.
    auto* first = new LookRow("thermometer.high", ColorRole::danger, "Code used 180% CPU for 12 minutes",
                              "It has been busy since the build started. Quitting it frees two cores; the "
                              "detail runs over two lines and is cut there when it would need a third one.");
    first->setNow("182%");
    first->setPill(QString("Hot"));
    first->setTime("12 minutes ago");
    first->setAction([] {});
    column->addWidget(first);
    auto* second =
        new LookRow("memorychip", ColorRole::brand, "Memory is under pressure", "Swap grew by 2 GB.");
    second->setPill(QString("Watch"));
    column->addWidget(second);
    auto* third =
        new LookRow("internaldrive", ColorRole::ok, "Disk writes are calm", "Nothing wrote much today.");
    third->setTime("just now");
    column->addWidget(third);
    auto* ringsRow = new QHBoxLayout;
    ringsRow->setContentsMargins(14, 10, 14, 10);
    ringsRow->setSpacing(16);
    // The pairs cover no known plan, ordinary use, and a limit reached and passed, with 140 lying
    // beyond a full ring.
    ringsRow->addWidget(new PlanRings(std::nullopt, std::nullopt));
    ringsRow->addWidget(new PlanRings(30, 75));
    ringsRow->addWidget(new PlanRings(100, 140));
    ringsRow->addStretch(1);
    column->addLayout(ringsRow);
    grid->addWidget(rows, 2, 0, 1, 3);

    page.setFixedWidth(1080);
    QImage image = grabbed(page);
    QPainter p(&image);
    p.drawImage(compactShot->geometry().topLeft() * image.devicePixelRatio(), compact);
    return image;
}

// `want` is asked before a picture is made, so one that is not wanted costs no drawing. The theme
// reaches only the status items.
std::vector<std::pair<std::string, QImage>> statusShots(Appearance theme,
                                                        const std::function<bool(const std::string&)>& want) {
    std::vector<std::pair<std::string, QImage>> shots;
    if (want("status-items")) shots.emplace_back("status-items", statusItemsStrip(theme));
    if (want("kit-vitals")) shots.emplace_back("kit-vitals", kitVitalsPage());
    return shots;
}

} // namespace havlorn
