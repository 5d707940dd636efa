/*
 * Builds two sample pages out of the interface's own widgets, with fixed texts and numbers in
 * place of live data. One page sets the design, row and popover widgets and the symbols in two
 * columns; the other shows one set of controls twice, enabled and disabled. Most samples are made
 * without a parent and get one when their layout takes them in. Several use extreme values on
 * purpose, such as fractions outside 0 to 1, empty texts and very long ones, so that the edge
 * cases can be seen beside the ordinary look.
 */
#include "Havlorn/Kit/KitGallery.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconButton.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/SymbolTable.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/ChartTheme.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace havlorn {

namespace {

ColorRef chart(ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); }

// Makes a repeatable curve of n samples for the sparklines. The sine swings 30 around 40 and the
// sawtooth adds 0 to 12, so the values stay between 10 and 82; with phase 0 the first is 40.
std::vector<double> wave(int n, double phase) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(40 + 30 * std::sin(i / 6.0 + phase) + (i % 7) * 2);
    return v;
}

// Puts widgets side by side in a new holder, which becomes their parent through its layout. The
// holder itself has no parent yet, so the caller must add it to a layout.
QWidget* row(std::initializer_list<QWidget*> children, int spacing = 8) {
    auto* w = new QWidget;
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* c : children)
        layout->addWidget(c, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the children stay at the left instead of spreading
    // out.
    layout->addStretch(1);
    return w;
}

QWidget* heading(const QString& text) {
    return Kit::plainLabel(text, Fonts::sans(TextStyle::title3), ColorRole::primary);
}

QWidget* symbolGrid() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(6);
    int i = 0;
    for (const auto& entry : SymbolTable::entries()) {
        auto* view = new SymbolView(std::string(entry.name), 16, ColorRole::primary, grid, QSize(22, 22));
        // A string_view need not end in a null character, so the length is passed along.
        view->setToolTip(QString::fromLatin1(entry.name.data(), qsizetype(entry.name.size())));
        // Fills rows of 24 from the left: entry 50 lands in row 2, column 2, both counted from
        // zero.
        layout->addWidget(view, i / 24, i % 24);
        ++i;
    }
    return grid;
}

} // namespace

QWidget* buildKitGallery(QWidget* parent) {
    auto* page = new QWidget(parent);
    // A child widget does not paint its own background by default, so the page asks for the window
    // colour explicitly.
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(20);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setSpacing(10);
    right->setSpacing(10);
    // Equal stretch factors share the spare width evenly between the two columns.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Design kit.
    left->addWidget(heading("Design kit"));
    left->addWidget(new SectionTitle("Section title", QString("trailing caption")));
    left->addWidget(new SectionTitle("Without trailing"));
    left->addWidget(row({new Chip("neutral", ChipStyle::neutral), new Chip(":3000", ChipStyle::port),
                         new Chip("Claude Code", ChipStyle::agent), new Chip("done", ChipStyle::ok)}));
    // The button is handed to the first banner as its action; the second banner is made without
    // one, to show both forms.
    auto* action = new QPushButton("Review");
    left->addWidget(
        new Banner("exclamationmark.triangle.fill", ColorRole::warn, "Protection rules could not be read",
                   "protected.json line 4: expected a string. Stopping stays refused until you save the "
                   "rules again; the broken file is put aside.",
                   action));
    left->addWidget(new Banner("checkmark.seal.fill", ColorRole::ok, "All clear", "Nothing left behind."));
    auto* tiles = new QWidget;
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(8);
    tileRow->addWidget(new Tile("cpu", chart(ChartTheme::Role::cpu), "CPU", "42", "%", "8 cores",
                                new ProgressBar(0.42, chart(ChartTheme::Role::cpu))));
    // The overlong note shows how a tile copes with text wider than itself.
    tileRow->addWidget(new Tile("memorychip", chart(ChartTheme::Role::memory), "Memory", "11.2", "GB",
                                "a side note far too long to fit here",
                                new ProgressBar(0.7, chart(ChartTheme::Role::memory))));
    // Here the unit and note are empty and the fraction is above 1, which covers a tile's sparse
    // form and an overfull bar together.
    tileRow->addWidget(new Tile("network", chart(ChartTheme::Role::network), "Ports", "3", "", "",
                                new ProgressBar(1.7, chart(ChartTheme::Role::network))));
    left->addWidget(tiles);
    auto* sparks = new QWidget;
    auto* sparkRow = new QHBoxLayout(sparks);
    sparkRow->setContentsMargins(0, 0, 0, 0);
    // The three series have sixty samples, three and one; a single sample has no second point to
    // draw a line to.
    for (auto values : {wave(60, 0), std::vector<double>{0, 5, 10}, std::vector<double>{3}}) {
        auto* s = new Sparkline(values, ColorRole::ghost);
        s->setFixedHeight(40);
        sparkRow->addWidget(s);
    }
    left->addWidget(sparks);
    auto* bars = new QWidget;
    auto* barColumn = new QVBoxLayout(bars);
    barColumn->setContentsMargins(0, 0, 0, 0);
    // The first and last fractions lie outside 0 to 1, to show the bar at and beyond both of its
    // ends.
    for (double f : {-0.5, 0.25, 0.8, 1.7})
        barColumn->addWidget(new ProgressBar(f, ColorRole::accent));
    left->addWidget(bars);

    // Rows and toast.
    left->addWidget(heading("Row kit and toast"));
    left->addWidget(row({new BadGhostIcon, new OriginBadge(Origin::exact("Claude Code", {1, 1})),
                         new OriginBadge(Origin::likely("Cursor", "environment")),
                         new OriginBadge(Origin::exact("Codex", {1, 1})),
                         new OriginBadge(Origin::exact("Gemini CLI", {1, 1})),
                         new OriginBadge(Origin::orphanedDevServer())},
                        6));
    left->addWidget(row(
        {new ActionTile("xmark", ActionTileStyle::danger, {}),
         new ActionTile("arrow.clockwise", ActionTileStyle::neutral, {}),
         new LockTile(ProtectionReason::systemProcess()), new LockTile(ProtectionReason::loginShell()),
         new PortChip(3000), new PortChip(5173), new HealthDot(PortHealthTracker::Health::responding),
         new HealthDot(PortHealthTracker::Health::hung), new HealthDot(PortHealthTracker::Health::tcpOnly),
         new HealthDot(PortHealthTracker::Health::unknown)}));
    // The flag differs between the two toasts, and the second text is long enough to show how a
    // long message is laid out.
    left->addWidget(new ToastView("Stopped node dev-server (3 processes), freed 412 MB", false));
    left->addWidget(
        new ToastView("Couldn't stop vite: operation not permitted. The process belongs to another user "
                      "and stays running.",
                      true));
    // Spare height gathers below the last sample, so the column keeps to the top when the other
    // one is taller.
    left->addStretch(1);

    // Popover kit.
    right->addWidget(heading("Popover kit"));
    auto* card = new PopCard;
    card->addWidget(new PopSectionHeader("Memory", {}));
    card->addWidget(new PopHero("11.2", "GB", Pill{"High pressure", ColorRole::warn},
                                "of 16 GB · 4.8 GB cached",
                                new FaintIcon("memorychip", chart(ChartTheme::Role::memory))));
    card->addWidget(new MiniSpark(wave(100, 1), chart(ChartTheme::Role::memory)));
    card->addWidget(new PopListTitle("Top apps"));
    card->addWidget(new KeyValueRow("Firefox", "2.1 GB"));
    card->addWidget(new KeyValueRow("node", "812 MB"));
    // A count of three and a count of zero are both shown, since zero is the edge case of a link
    // to further items.
    card->addWidget(new MoreLink(3, {}));
    card->addWidget(new MoreLink(0, {}));
    right->addWidget(card);
    auto* card2 = new PopCard;
    // Thirteen digits test how the large figure copes with a value much wider than usual, here
    // without a pill or caption.
    card2->addWidget(
        new PopHero("1234567890123", "GB", std::nullopt, "", new FaintIcon("sparkles", ColorRole::agent)));
    // The opposite case: one digit, no unit and no icon, with a long caption.
    card2->addWidget(new PopHero("0", "", std::nullopt, "Nothing left behind by any AI agent you run."));
    right->addWidget(card2);

    right->addWidget(heading("Symbols"));
    right->addWidget(symbolGrid());
    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    // Dividing by 1.1 gives a fractional point size, so 22 becomes 20 and 16 becomes about 14.5.
    for (int size : {16, 22, 32, 44, 64})
        stripRow->addWidget(new SymbolView("havlorn.app", size / 1.1, {}, strip));
    for (int size : {16, 22, 44})
        stripRow->addWidget(new SymbolView("havlorn", size / 1.1, ColorRole::ghost, strip));
    stripRow->addStretch(1);
    right->addWidget(strip);
    right->addStretch(1);
    // The width is at least 1100, while the 0 leaves the height to the size hint: a hint of 900 ×
    // 1400 gives 1100 × 1400.
    page->resize(page->sizeHint().expandedTo(QSize(1100, 0)));
    return page;
}

// Shows the same controls in two cards, the first enabled and the second disabled, so the two
// looks can be compared one above the other.
QWidget* buildControlsGallery(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    for (const bool enabled : {true, false}) {
        auto* card = new Card(12);
        auto* line = new QHBoxLayout(card);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(12);
        auto* ticked = new QCheckBox("Launch at login");
        ticked->setChecked(true);
        auto* combo = new QComboBox;
        combo->addItems({"10 s", "30 s"});
        auto* field = new QLineEdit;
        // The field is left empty because a placeholder shows only while there is no text.
        field->setPlaceholderText("Filter apps");
        field->setFixedWidth(120);
        auto* tool = new QToolButton;
        tool->setText("More");
        // A tool button takes focus by Tab alone by default; this lets a click focus it as well,
        // like the other controls.
        tool->setFocusPolicy(Qt::StrongFocus);
        // The function turns the stepper's number into its text, so the value 3 set below reads
        // "Grace period: 3 s".
        auto* stepper = new Kit::Stepper({.minimum = 1, .maximum = 15, .step = 1}, [](double v) {
            return QStringLiteral("Grace period: %1 s").arg(v);
        });
        stepper->setValue(3);
        auto* tile = new Tile("cpu", ColorRole::accent, "CPU", "42", "%", "8 cores");
        tile->setFixedWidth(130);
        // The action is empty because only the tile's look and behaviour as a button matter here.
        Kit::makeAccessibleButton(tile, [] {});
        for (QWidget* w : std::initializer_list<QWidget*>{
                 new QCheckBox("Dry run"), ticked, new QPushButton("Refresh"), tool, combo, field,
                 Kit::secondaryButton("Reveal"), Kit::prominentButton("Stop All…", ColorRole::warn),
                 new IconButton("xmark.circle.fill", "Quit vite"), stepper, tile}) {
            // The tile stays enabled in both cards; the other controls follow the loop's flag.
            w->setEnabled(enabled || w == tile);
            // The line belongs to the card, so adding a control also makes the card its parent and
            // owner.
            line->addWidget(w, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        column->addWidget(card);
    }
    page->resize(page->sizeHint().expandedTo(QSize(1100, 0)));
    return page;
}

} // namespace havlorn
