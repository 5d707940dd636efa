// What the keyboard user sees: every control the Tab key reaches draws the
// kit's focus ring (and none after the focus leaves), the ring stands 3:1
// from every ground, and every disabled control is drawn dimmed in both
// appearances, its box or frame included, not only its text; an item view
// is one stop on the way, and F6 goes between a window's regions.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRegions.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/IconButton.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/Theme.h"
#include "support/ImageChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace havlorn;

namespace {

const char* nameOf(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

// make returns a new widget without a parent at each call, so the caller has to own it: the ring
// test hands it to a window's layout, the dimming test to a unique_ptr.
struct ControlCase {
    const char* name;
    std::function<QWidget*()> make;
};

// The list is built at the first call and then kept. It holds factories, not widgets, so a widget
// is made when a test asks for it, after the appearance has been forced.
const std::vector<ControlCase>& controls() {
    static const std::vector<ControlCase> cases = {
        {"check box", [] { return new QCheckBox("Launch at login"); }},
        {"push button", [] { return new QPushButton("Refresh"); }},
        {"tool button",
         [] {
             auto* b = new QToolButton;
             b->setText("More");
             b->setFocusPolicy(Qt::StrongFocus);
             return b;
         }},
        {"combo box",
         [] {
             auto* c = new QComboBox;
             c->addItems({"5 s", "10 s"});
             return c;
         }},
        {"line edit", [] { return new QLineEdit; }},
        {"kit button", [] { return Kit::secondaryButton("Reveal in Files"); }},
        {"icon button", [] { return new IconButton("xmark.circle.fill", "Quit vite"); }},
        {"stepper", [] { return new Kit::Stepper({.minimum = 1, .maximum = 15, .step = 1}, nullptr); }},
        {"tile that opens a page",
         [] {
             // An empty card has no content to take a size from, hence the fixed 120 by 60. In the
             // ring test this tile must then gain more than 120 + 60 = 180 pixels in the ring's
             // colour.
             auto* tile = new Card(14);
             tile->setFixedSize(120, 60);
             Kit::makeAccessibleButton(tile, [] {});
             return tile;
         }},
    };
    return cases;
}

// The pixels of `image` within 24 of `colour` in every channel.
int pixelsNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // All three channels must be near at once. A ring channel of 100 takes 76 to 124, so
            // pixels slightly blended at the ring's edge still count.
            if (std::abs(c.red() - colour.red()) <= 24 && std::abs(c.green() - colour.green()) <= 24 &&
                std::abs(c.blue() - colour.blue()) <= 24)
                ++n;
        }
    return n;
}

double contrast(const QColor& a, const QColor& b) {
    const auto rgba = [](const QColor& c) {
        return Rgba{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())};
    };
    return contrastRatio(rgba(a), rgba(b));
}

} // namespace

// Works on the palettes' colours alone, without a window, so a failure here points at a colour and
// not at how a control paints. The failing ground is named by its hex value.
TEST(KitFocus, theRingStandsOutFromEveryGround) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(nameOf(appearance));
        const QColor ring = Kit::focusRingColor(Kit::kitPalette(appearance));
        for (const QColor& ground : Kit::textGrounds(appearance))
            EXPECT_GE(contrast(ring, ground), Kit::focusRingContrast) << ground.name().toStdString();
    }
}

TEST(KitFocus, aControlReachedByTabDrawsTheRingAndLosesItWithTheFocus) {
    Theme theme;
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        // The appearance is forced before the controls are made, so they are built and first
        // painted under it.
        theme.force(appearance);
        for (const auto& c : controls()) {
            SCOPED_TRACE(std::string(nameOf(appearance)) + ", " + c.name);
            // A window for each control, so that no focus or tab order carries over. The layout
            // makes both widgets its children, and they go when it leaves scope.
            QWidget window;
            auto* row = new QHBoxLayout(&window);
            auto* before = new QPushButton("Before");
            // Added ahead of the control, this button precedes it in the tab chain: one Tab from
            // here must land on the control, and one step back must return.
            row->addWidget(before);
            QWidget* control = c.make();
            row->addWidget(control);
            window.show();
            QApplication::setActiveWindow(&window);
            // Qt gives keyboard focus to widgets of the active window, so the hasFocus checks
            // below would fail without this wait.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            before->setFocus(Qt::MouseFocusReason);
            const QColor ring = Kit::focusRingColor(control->palette());
            // A control may hold pixels near the ring's colour even without focus. They are
            // counted first, so that the later count can be judged by what the focus added.
            const int unfocused = pixelsNear(control->grab().toImage(), ring);

            QTest::keyClick(before, Qt::Key_Tab);
            ASSERT_TRUE(control->hasFocus());
            QApplication::processEvents();
            // grab also renders child widgets, but nothing outside the control's own rectangle. A
            // one-pixel outline of a 120 by 60 control has 2 * (120 + 60) - 4 = 356 pixels, so the
            // bound of 180 leaves room for blended edges, while a mark on one side alone falls
            // short.
            const QImage focused = control->grab().toImage();
            // Round the whole control: at least its width and height once over.
            EXPECT_GT(pixelsNear(focused, ring) - unfocused, control->width() + control->height());

            QTest::keyClick(control, Qt::Key_Backtab);
            ASSERT_TRUE(before->hasFocus());
            QApplication::processEvents();
            EXPECT_LE(pixelsNear(control->grab().toImage(), ring), unfocused)
                << "the ring goes with the focus";
        }
    }
    theme.force(Appearance::light);
}

TEST(KitFocus, aDisabledControlIsDrawnDimmed) {
    Theme theme;
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        theme.force(appearance);
        for (const auto& c : controls()) {
            // The tile is recognised by its name, so a change to that string in controls() has to
            // be made here too.
            if (std::string(c.name) == "tile that opens a page") continue; // a tile is never disabled
            SCOPED_TRACE(std::string(nameOf(appearance)) + ", " + c.name);
            std::unique_ptr<QWidget> enabled(c.make()), disabled(c.make());
            disabled->setEnabled(false);
            // Both images take the enabled widget's size, so that they can be compared pixel by
            // pixel. The floor covers small or invalid hints: 80 by 16 becomes 80 by 20, and -1 by
            // -1 becomes 24 by 20.
            const QSize size = enabled->sizeHint().expandedTo(QSize(24, 20));
            const QImage on = test::render(*enabled, size), off = test::render(*disabled, size);
            // Not only the text's colour: the box, frame or glyph fades toward the ground.
            EXPECT_GT(test::largestStep(on, off), 40);
        }
        // The unticked box itself, without its text.
        QCheckBox enabled, disabled;
        disabled.setEnabled(false);
        // In 18 by 18 pixels with no text, the difference has to come from the box. An unticked
        // box has little but its frame to fade, so the bound is 20, not 40.
        const QImage on = test::render(enabled, QSize(18, 18)), off = test::render(disabled, QSize(18, 18));
        EXPECT_GT(test::largestStep(on, off), 20) << nameOf(appearance) << " unticked box";
    }
    theme.force(Appearance::light);
}

// An item view is one stop: Tab comes in on its first row, the arrows walk
// the rows, and Tab, Shift+Tab and Ctrl+Tab leave it (a table would take Tab
// from cell to cell and never let go); F6 goes between the window's regions.
TEST(KitFocus, anItemViewIsOneStopThatTabLeavesAndF6GoesBetweenRegions) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton("Before");
    column->addWidget(before);
    // With two columns, a Tab that moved between cells would keep the focus in the table, and the
    // checks below would catch it.
    auto* table = new QTableWidget(3, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString("%1-%2").arg(r).arg(c)));
    Kit::makeKeyboardItemView(table);
    column->addWidget(table);
    auto* region = new QWidget;
    auto* inside = new QHBoxLayout(region);
    // The label stands first in the region, so F6 has to look past it to find the button.
    auto* label = new QLabel("Not a stop");
    inside->addWidget(label);
    auto* after = new QPushButton("After");
    inside->addWidget(after);
    column->addWidget(region);
    // F6 follows the order of this list: the table, then the region. The "Before" button belongs
    // to neither.
    Kit::cycleFocusRegions(&window, [&] { return std::vector<QWidget*>{table, region}; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::MouseFocusReason);

    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(table->hasFocus());
    EXPECT_EQ(table->currentIndex().row(), 0) << "Tab comes in on the first row";
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus()) << "Tab leaves, not to the next cell";
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(table->hasFocus());
    EXPECT_EQ(table->currentIndex().row(), 1) << "back where the arrows left it";
    QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // The focus is put back by code, so that Ctrl+Tab is tried from the table without another walk
    // through the buttons.
    table->setFocus(Qt::TabFocusReason);
    QTest::keyClick(table, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(after->hasFocus()) << "Ctrl+Tab leaves as Tab does";

    // The button sits in the last region of the list, so going forward wraps to the table.
    QTest::keyClick(after, Qt::Key_F6);
    EXPECT_TRUE(table->hasFocus()) << "round to the first region";
    QTest::keyClick(table, Qt::Key_F6);
    EXPECT_TRUE(after->hasFocus()) << "the region's first control that takes Tab";
    QTest::keyClick(after, Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(table->hasFocus());
    // Hidden while the table has the focus, so the hiding itself moves nothing. The table is then
    // the one region left, and F6 must stay on it.
    region->hide();
    QTest::keyClick(table, Qt::Key_F6);
    EXPECT_TRUE(table->hasFocus()) << "a hidden region is passed over";
}
