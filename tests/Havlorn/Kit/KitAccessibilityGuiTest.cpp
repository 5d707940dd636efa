// The kit's components as a screen reader reads them: each walked through
// QAccessible (role, name, the nodes under it, states and actions), with the
// parts it combines or hides nowhere else in what is read.
#include "Havlorn/Kit/BarStrip.h"
#include "Havlorn/Kit/BigTile.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/LookRow.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Kit/ToastView.h"
#include "common/AccessibleWalk.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace havlorn;
using test::accessibleOf;
using test::readBelow;

namespace {

// What a case builds. `root` owns the whole widget tree and `element` merely points into it, so
// the pointer is good only as long as the Made it came with.
struct Made {
    std::unique_ptr<QWidget> root;
    // The element under test, inside `root`.
    QWidget* element;
};

// Starts a new tree, dropping one already in `root`. The layout is handed to the widget by its
// constructor, which is how add() finds it later through root->layout().
QWidget* holder(std::unique_ptr<QWidget>& root) {
    root = std::make_unique<QWidget>();
    new QHBoxLayout(root.get());
    return root.get();
}

// Puts a widget under the root, making the root on first use. The layout gives the widget its
// parent, so the plain `new` in each case is freed with the root. The pointer comes back with its
// own type, ready for further setters.
template <typename W> W* add(std::unique_ptr<QWidget>& root, W* widget) {
    if (!root) holder(root);
    root->layout()->addWidget(widget);
    return widget;
}

// One component and how it must read. `make` is a function, so the widgets are built while the
// test runs, fresh for each case and destroyed with it, and the table itself holds just texts and
// roles.
struct ElementCase {
    const char* what;
    std::function<Made()> make;
    QAccessible::Role role;
    QString name;
    // The nodes read under the element.
    QStringList children;
    // Texts the element's parts show that no node under the root says on its own.
    QStringList notApart;
};

const std::vector<ElementCase>& elementCases() {
    static const std::vector<ElementCase> cases = {
        {"a banner reads as one element with its button inside",
         [] {
             Made m;
             // The button stays a node of its own because it can be pressed, and that makes the
             // banner a group. The banner without one, in the next case, is plain static text.
             m.element = add(m.root, new Banner("exclamationmark.triangle.fill", ColorRole::warn, "2 ghosts",
                                                "Stopping them frees 1.2 GB.", new QPushButton("Stop All…")));
             return m;
         },
         QAccessible::Grouping,
         "2 ghosts, Stopping them frees 1.2 GB.",
         {"Stop All…"},
         {"2 ghosts", "Stopping them frees 1.2 GB."}},
        {"a banner without an action is one text",
         [] {
             Made m;
             m.element = add(m.root, new Banner("checkmark.seal.fill", ColorRole::ok, "All clear",
                                                "Nothing left behind."));
             return m;
         },
         QAccessible::StaticText,
         "All clear, Nothing left behind.",
         {},
         {"All clear"}},
        {"a tile's children are ignored and its label keeps the space before an empty unit",
         [] {
             Made m;
             // The figure and its unit are joined by a space before the parts are joined by
             // commas: "12" and an empty unit give "12 ", hence "Memory, 12 , of 16". The progress
             // bar adds nothing to the name.
             m.element = add(m.root, new Tile("memorychip", ColorRole::accent, "Memory", "12", "", "of 16",
                                              new ProgressBar(0.75, ColorRole::accent)));
             return m;
         },
         QAccessible::StaticText,
         "Memory, 12 , of 16",
         {},
         {"Memory"}},
        {"a hero card combines its figures and leaves its sparkline out",
         [] {
             Made m;
             auto* hero = new HeroCard("memorychip", ColorRole::accent, "Held by ghosts");
             // The last list feeds the sparkline and must not be read. Here the figure and its
             // unit are separate parts, "1.2, GB", unlike the big tile below, which reads "42 %".
             hero->set("1.2", "GB", {{"Freed", "3 GB"}}, {1, 2, 3});
             m.element = add(m.root, hero);
             return m;
         },
         QAccessible::StaticText,
         "Held by ghosts, 1.2, GB, Freed, 3 GB",
         {},
         {"Held by ghosts", "Freed"}},
        {"a lock tile is one element saying its tooltip",
         [] {
             Made m;
             m.element = add(m.root, new LockTile(ProtectionReason::otherUser()));
             return m;
         },
         QAccessible::StaticText,
         QString::fromStdString(lockTooltip(ProtectionReason::otherUser())),
         {},
         {}},
        {"a row that combines a chip reads the chip's text; a hidden mark says nothing",
         [] {
             Made m;
             auto* row = add(m.root, new QWidget);
             // Marked before it has children, and the name still has the texts added afterwards.
             // The ghost icon is the first child, yet the name begins with "vite".
             Kit::combineAccessibleTexts(row);
             auto* line = new QHBoxLayout(row);
             line->addWidget(new BadGhostIcon(row));
             line->addWidget(Kit::plainLabel("vite", {}, ColorRole::primary, row));
             line->addWidget(new Chip("3000", ChipStyle::port, row));
             m.element = row;
             return m;
         },
         QAccessible::StaticText,
         "vite, 3000",
         {},
         {"vite", "3000"}},
        {"a toast is a notification of its message",
         [] {
             Made m;
             m.element = add(m.root, new ToastView("Freed 1.2 GB", false));
             return m;
         },
         QAccessible::Notification,
         "Freed 1.2 GB",
         {},
         {}},
        {"a big tile made a button reads its painted figure",
         [] {
             Made m;
             auto* tile =
                 new BigTile("cpu", ColorRole::accent, "CPU", "42", new BarStrip({}, ColorRole::accent));
             // The name follows the tile's layout and not the order of these calls: title, figure
             // with unit, caption, then each statistic as label and value.
             tile->setUnit("%");
             tile->setCaption("Now");
             tile->setStats({{"User", "30%"}});
             // Gives the tile the Button role. The callback is empty since this table checks what
             // is read; pressing has a test of its own below.
             Kit::makeAccessibleButton(tile, [] {});
             m.element = add(m.root, tile);
             return m;
         },
         QAccessible::Button,
         "CPU, 42 %, Now, User, 30%",
         {},
         {"CPU", "User"}},
    };
    return cases;
}

} // namespace

TEST(KitAccessibility, eachComponentReadsAsItsOneElement) {
    for (const auto& c : elementCases()) {
        SCOPED_TRACE(c.what);
        Made m = c.make();
        // Qt reports a widget that is not shown as invisible, so the tree is shown before it is
        // read.
        m.root->show();
        auto* element = accessibleOf(m.element);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), c.role);
        EXPECT_EQ(element->text(QAccessible::Name), c.name);
        QStringList children;
        // An exact list in reading order: an extra node fails as surely as a missing one.
        for (const auto& read : readBelow(element))
            children << read.name;
        EXPECT_EQ(children, c.children);
        // The one node that says the text is the element, through its combined name. A count of 2
        // would mean a label inside is read again, and 0 that the text was lost.
        for (const QString& part : c.notApart)
            EXPECT_EQ(test::nodesSaying(accessibleOf(m.root.get()), part), 1)
                << part.toStdString() << " is read once, in the element";
    }
}

TEST(KitAccessibility, hiddenPartsAreNotReadWhereverTheyStand) {
    // In a plain container, in a combined element and inside a hidden parent.
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    auto* spark = new Sparkline({1, 2}, ColorRole::accent, &root);
    auto* bar = new ProgressBar(0.5, ColorRole::accent, &root);
    auto* icon = new BadGhostIcon(&root);
    auto* shell = new QWidget(&root);
    // Hides the shell and whatever is put inside it. The button is added afterwards and is not
    // marked itself, yet it has to be hidden too.
    Kit::hideFromAccessibility(shell);
    auto* inside = new QPushButton("Refresh", shell);
    auto* kept = Kit::plainLabel("kept", {}, ColorRole::primary, &root);
    // A braced list needs one element type, hence the casts to QWidget.
    for (QWidget* w : {static_cast<QWidget*>(spark), static_cast<QWidget*>(bar), static_cast<QWidget*>(icon),
                       shell, static_cast<QWidget*>(kept)})
        column->addWidget(w);
    root.show();

    auto* tree = accessibleOf(&root);
    // Five widgets stand in the column, and four of them are hidden.
    EXPECT_EQ(tree->childCount(), 1) << "the container lists only what is read";
    EXPECT_EQ(tree->child(0)->text(QAccessible::Name), "kept");
    // The button inside the shell takes the place of the label here, so the hidden parent is
    // tested through its child as well.
    for (QWidget* w : {static_cast<QWidget*>(spark), static_cast<QWidget*>(bar), static_cast<QWidget*>(icon),
                       shell, static_cast<QWidget*>(inside)}) {
        // Hidden widgets still have an accessible node, as a screen reader may reach one directly,
        // by focus for example. Such a node has to come out blank: no name, children or actions,
        // and not focusable.
        auto* node = accessibleOf(w);
        EXPECT_TRUE(node->state().invisible);
        EXPECT_FALSE(node->state().focusable);
        EXPECT_TRUE(node->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(node->childCount(), 0);
        EXPECT_TRUE(test::actionsOf(node).isEmpty());
        EXPECT_TRUE(Kit::hiddenFromAccessibility(w));
    }
    // Both directions agree: the container does not list the node, nor does it give an index for
    // it.
    EXPECT_EQ(tree->indexOfChild(accessibleOf(spark)), -1);
    EXPECT_FALSE(Kit::hiddenFromAccessibility(kept));
}

TEST(KitAccessibility, actionsAreListedWithTheDefaultFirstAndRun) {
    QWidget row;
    Kit::combineAccessibleTexts(&row);
    new QLabel("npm run dev", &row);
    auto* tile = new QToolButton(&row);
    tile->setAccessibleName("Kill npm run dev");
    QStringList ran;
    // Press is given second on purpose, to see it listed first below. Screen readers commonly
    // treat the first action as the default.
    Kit::setAccessibleActions(&row, {{"Kill", [&] { ran << "Kill"; }},
                                     {QAccessibleActionInterface::pressAction(), [&] { ran << "press"; }}});
    row.show();
    auto* node = accessibleOf(&row);
    EXPECT_EQ(node->role(), QAccessible::Grouping) << "more than a press: a group with its button";
    EXPECT_EQ(node->text(QAccessible::Name), "npm run dev");
    ASSERT_EQ(node->childCount(), 1);
    EXPECT_EQ(node->child(0)->text(QAccessible::Name), "Kill npm run dev");
    const QStringList actions = test::actionsOf(node);
    // At least two, because Qt may list actions of its own after these. Just the first two are
    // compared.
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions.mid(0, 2), QStringList({QAccessibleActionInterface::pressAction(), "Kill"}));
    EXPECT_TRUE(test::doAction(node, "Kill"));
    EXPECT_TRUE(test::doAction(node, QAccessibleActionInterface::pressAction()));
    // Records the order of the calls, so an action that ran the wrong callback, or ran twice,
    // would show.
    EXPECT_EQ(ran, QStringList({"Kill", "press"}));
    // An action that is not in the list is turned down and runs nothing.
    EXPECT_FALSE(test::doAction(node, "Protect"));

    // A new list replaces the old one.
    Kit::setAccessibleActions(&row, {{"Quit session", [&] { ran << "quit"; }}});
    // The node was fetched before the change and answers from the new list, so nothing has to be
    // looked up again.
    EXPECT_FALSE(test::actionsOf(node).contains("Kill"));
    // One action is not enough to make a button. The role depends on that action being the press,
    // as the next step shows.
    EXPECT_EQ(node->role(), QAccessible::Grouping);
    Kit::setAccessibleActions(&row, {{QAccessibleActionInterface::pressAction(), [] {}}});
    EXPECT_EQ(node->role(), QAccessible::Button) << "pressing is all it does";
}

TEST(KitAccessibility, aButtonElementPressesFromTheKeyboardAndFromAssistiveTechnology) {
    QWidget root;
    auto* row = new LookRow("memorychip", ColorRole::accent, "Memory is high", "Close a few apps", &root);
    int ran = 0;
    // LookRow becomes a button through setAction(), while the tile below needs
    // makeAccessibleButton(). To a screen reader the two have to look alike.
    row->setAction([&] { ++ran; });
    auto* tile = new BigTile("cpu", ColorRole::accent, "CPU", "42", nullptr, &root);
    int opened = 0;
    Kit::makeAccessibleButton(tile, [&] { ++opened; });
    auto* column = new QVBoxLayout(&root);
    column->addWidget(row);
    column->addWidget(tile);
    root.show();

    auto* look = accessibleOf(row);
    EXPECT_EQ(look->role(), QAccessible::Button);
    EXPECT_EQ(look->text(QAccessible::Name), "Memory is high, Close a few apps");
    EXPECT_EQ(look->childCount(), 0) << "its chevron is the element's own press";
    EXPECT_TRUE(test::doAction(look, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(ran, 1);

    // A plain widget takes no focus by default. Making the tile a button also has to let Tab reach
    // it, or the keys below would be of no use to a keyboard user.
    EXPECT_NE(tile->focusPolicy() & Qt::TabFocus, 0);
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Space);
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_TRUE(test::doAction(accessibleOf(tile), QAccessibleActionInterface::pressAction()));
    // One each for Space, Return and the press action. A key handled twice would give more than 3.
    EXPECT_EQ(opened, 3);
}

TEST(KitAccessibility, aSelectedTabSaysSoAndAToggledOneFollows) {
    QWidget bar;
    Kit::setAccessibleRole(&bar, QAccessible::PageTabList);
    auto* first = new QToolButton(&bar);
    auto* second = new QToolButton(&bar);
    first->setAccessibleName("Left behind");
    // The ampersand marks the shortcut letter and must not be spoken: the name below is "Agents".
    second->setText("&Agents");
    // The role is set on each button, since being inside a tab list does not make a tool button a
    // tab.
    for (auto* tab : {first, second})
        Kit::setAccessibleRole(tab, QAccessible::PageTab);
    Kit::setAccessibleSelected(first, true);
    Kit::setAccessibleSelected(second, false);
    bar.show();
    auto* list = accessibleOf(&bar);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 2);
    // Both nodes are kept to the end of the test, so the later checks also show that state and
    // description are read live and not fixed when the node was made.
    auto* a = list->child(0);
    auto* b = list->child(1);
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    EXPECT_TRUE(a->state().selectable);
    EXPECT_TRUE(a->state().selected);
    EXPECT_FALSE(b->state().selected);
    EXPECT_EQ(b->text(QAccessible::Name), "Agents");
    // Selection is set tab by tab. Selecting one does not clear the other here, so the caller
    // turns the old one off.
    Kit::setAccessibleSelected(first, false);
    Kit::setAccessibleSelected(second, true);
    EXPECT_FALSE(a->state().selected);
    EXPECT_TRUE(b->state().selected);
    int clicks = 0;
    QObject::connect(second, &QToolButton::clicked, [&] { ++clicks; });
    // The press goes through the button's normal click, so code connected to clicked() runs for
    // assistive technology too.
    EXPECT_TRUE(test::doAction(b, QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(clicks, 1);

    // A symbol's tooltip that is its name is said once, another one as its description.
    first->setToolTip("Left behind");
    second->setToolTip("Sessions and their hooks");
    // Empty because the tooltip repeats the name, which a screen reader would otherwise say twice.
    EXPECT_EQ(a->text(QAccessible::Description), "");
    EXPECT_EQ(b->text(QAccessible::Description), "Sessions and their hooks");
}

TEST(KitAccessibility, aToastFollowsItsMessage) {
    ToastView toast("Freed 1.2 GB", false);
    toast.show();
    // Fetched before the message changes, as a screen reader would hold it. The same node has to
    // give the new text.
    auto* node = accessibleOf(&toast);
    toast.setToast("Couldn't stop vite: permission denied", true);
    EXPECT_EQ(node->role(), QAccessible::Notification);
    EXPECT_EQ(node->text(QAccessible::Name), "Couldn't stop vite: permission denied");
    EXPECT_EQ(node->childCount(), 0) << "its symbol and label are the message, read once";
}

TEST(KitAccessibility, aLabelledRowNamesItsControlAndAStepperSpeaksItsUnit) {
    SettingsGroup group("Reaper");
    auto* combo = new QComboBox;
    combo->addItems({"5 seconds", "10 seconds"});
    // addRow() with a text ties that text to the control as its accessible label, which labelOf()
    // reads back below.
    group.addRow("Check every", combo);
    auto* stepper = new Kit::Stepper({.minimum = 1, .maximum = 10, .step = 1}, nullptr);
    // The unit is for speech: the text becomes "3 seconds", while the value interface keeps the
    // bare number 3.
    stepper->setSpokenUnit("seconds");
    stepper->setValue(3);
    group.addRow("Quiet for", stepper);
    // A label that shows nothing names a control too.
    auto* hidden = new QComboBox(group.findChild<QComboBox*>()->parentWidget());
    Kit::addAccessibleLabel(hidden, "Every");
    // A stepper in a row of its own is named by the line it shows.
    auto* depth = new Kit::Stepper({.minimum = 1, .maximum = 12, .step = 1},
                                   [](double v) { return QStringLiteral("Look %1 folders deep").arg(v); });
    depth->setValue(6);
    group.addRow(depth);
    group.show();

    // Collects the names of the nodes that label a control. Comparing whole lists catches a
    // control labelled twice as well as one with no label.
    const auto labelOf = [](QWidget* control) {
        QStringList names;
        for (const auto& [label, relation] : accessibleOf(control)->relations(QAccessible::Label))
            names << label->text(QAccessible::Name);
        return names;
    };
    EXPECT_EQ(labelOf(combo), QStringList({"Check every"}));
    EXPECT_EQ(labelOf(stepper), QStringList({"Quiet for"}));
    EXPECT_EQ(labelOf(hidden), QStringList({"Every"}));

    auto* spin = accessibleOf(stepper);
    EXPECT_EQ(spin->role(), QAccessible::SpinBox);
    ASSERT_NE(spin->valueInterface(), nullptr);
    EXPECT_EQ(spin->valueInterface()->currentValue().toDouble(), 3);
    ASSERT_NE(spin->textInterface(), nullptr);
    EXPECT_EQ(spin->textInterface()->text(0, spin->textInterface()->characterCount()), "3 seconds");
    // One click is one step of 1, from 3 to 4, and the unit stays in the spoken text.
    QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
    EXPECT_EQ(spin->textInterface()->text(0, spin->textInterface()->characterCount()), "4 seconds");
    EXPECT_EQ(spin->text(QAccessible::Name), "Quiet for") << "its label, not the line it shows";

    // No label is attached, so the name can't come from a relation and has to be the line itself.
    EXPECT_TRUE(labelOf(depth).isEmpty());
    EXPECT_EQ(accessibleOf(depth)->text(QAccessible::Name), "Look 6 folders deep");
    QTest::mouseClick(depth->upButton(), Qt::LeftButton);
    EXPECT_EQ(accessibleOf(depth)->text(QAccessible::Name), "Look 7 folders deep");
    // Without a spoken unit the text is the number alone. The sentence around it is in the name
    // already.
    EXPECT_EQ(test::fullText(accessibleOf(depth)), "7");
}

// A stepper is one control: the keys step it, the focus stays on it, and
// its buttons are parts of it that take clicks only.
TEST(KitAccessibility, aStepperIsOneFocusableControlThatTheArrowsStep) {
    SettingsGroup group("Reaper");
    auto* stepper = new Kit::Stepper({.minimum = 1, .maximum = 15, .step = 1}, nullptr);
    stepper->setAccessibleName("Grace period before SIGKILL");
    stepper->setSpokenUnit("seconds");
    stepper->setValue(3);
    group.addRow(stepper);
    // Records stepped(), which reports steps made by the user. setValue() does not emit it, which
    // the check at the lower limit below relies on.
    QSignalSpy stepped(stepper, &Kit::Stepper::stepped);
    group.show();

    EXPECT_EQ(stepper->focusPolicy(), Qt::StrongFocus);
    // The buttons refuse focus, so Tab stops once at the stepper and a click on a button does not
    // take the focus away.
    EXPECT_EQ(stepper->upButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(stepper->downButton()->focusPolicy(), Qt::NoFocus);
    auto* spin = accessibleOf(stepper);
    EXPECT_EQ(spin->childCount(), 0) << "no Increase or Decrease buttons of its own";
    EXPECT_EQ(spin->text(QAccessible::Name), "Grace period before SIGKILL");
    EXPECT_TRUE(spin->state().focusable);

    const auto spoken = [&] { return test::fullText(spin); };
    // Runs from 3 through each arrow key: Up 4, Right 5, Down 4, Left 3. Up and Right add a step,
    // Down and Left take one off, and the test ends where it began.
    const struct {
        int key;
        double value;
    } keys[] = {{Qt::Key_Up, 4}, {Qt::Key_Right, 5}, {Qt::Key_Down, 4}, {Qt::Key_Left, 3}};
    for (const auto& k : keys) {
        QTest::keyClick(stepper, Qt::Key(k.key));
        EXPECT_EQ(stepper->value(), k.value) << k.key;
        // takeLast() removes the signal it checks. Had a key sent two, one would be left over and
        // the isEmpty() check further down would fail.
        EXPECT_EQ(stepped.takeLast().at(0).toDouble(), k.value);
    }
    EXPECT_EQ(spoken(), "3 seconds");
    // Puts the value at the minimum, so that the next Down has nowhere to go: the value stays 1
    // and no signal is sent.
    stepper->setValue(1);
    QTest::keyClick(stepper, Qt::Key_Down);
    EXPECT_TRUE(stepped.isEmpty()) << "nothing below the range";
    EXPECT_EQ(stepper->value(), 1);
    // Assistive technology steps it as Orca's spin button commands do.
    spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // From 1 to 2 by the accessible action, then to 3 by the mouse: both routes step the same
    // value as the keys.
    EXPECT_EQ(stepper->value(), 2);
    QTest::mouseClick(stepper->upButton(), Qt::LeftButton);
    EXPECT_EQ(stepper->value(), 3) << "the buttons still take clicks";
}

// A picker reads as its label and its current item, and its items are its
// children with the current one selected.
TEST(KitAccessibility, aPickerIsNamedByItsLabelAndValuedByItsItem) {
    SettingsGroup group("General");
    auto* picker = new QComboBox;
    picker->addItems({"2 s", "5 s", "10 s", "30 s"});
    // Index 2 is "10 s". Taking an item other than the first shows that the value follows the
    // selection.
    picker->setCurrentIndex(2);
    group.addRow("Check every", picker);
    auto* named = new QComboBox;
    named->addItems({"Geist", "Rounded"});
    named->setAccessibleName("Numbers");
    group.addRow(named);
    group.show();

    auto* node = accessibleOf(picker);
    EXPECT_EQ(node->role(), QAccessible::ComboBox);
    EXPECT_EQ(node->text(QAccessible::Name), "Check every") << "its label, not its item";
    EXPECT_EQ(node->text(QAccessible::Value), "10 s");
    EXPECT_EQ(test::fullText(node), "10 s") << "what Orca reads as a combo box's value";
    EXPECT_TRUE(node->state().collapsed);
    // The children are the four items themselves, with no popup list or line edit in between, and
    // they are there while the picker is closed.
    ASSERT_EQ(node->childCount(), 4);
    QStringList items;
    for (int i = 0; i < node->childCount(); ++i) {
        items << node->child(i)->text(QAccessible::Name);
        EXPECT_EQ(node->child(i)->state().selected, i == 2) << i;
        // Parent, child and index have to agree, since a screen reader walks the tree both ways
        // and would lose its place if they did not.
        EXPECT_EQ(node->child(i)->parent(), node);
        EXPECT_EQ(node->indexOfChild(node->child(i)), i);
    }
    EXPECT_EQ(items, QStringList({"2 s", "5 s", "10 s", "30 s"}));

    // Qt gives keyboard focus to a widget in the active window, so without this the focused state
    // checked below could not be set.
    QApplication::setActiveWindow(&group);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&group));
    picker->setFocus();
    // Moves from index 2 to index 3 without opening the list. Value, selection and focus have to
    // move together, and the old item has to let go of its selection.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(node->text(QAccessible::Value), "30 s");
    EXPECT_TRUE(node->child(3)->state().selected);
    EXPECT_TRUE(node->child(3)->state().focused) << "the new item has the focus Orca follows";
    EXPECT_FALSE(node->child(2)->state().selected);

    // This row has no label text, so the name set on the picker itself is used. Its value is the
    // first item, which a combo box selects when items are added to an empty one.
    EXPECT_EQ(accessibleOf(named)->text(QAccessible::Name), "Numbers");
    EXPECT_EQ(accessibleOf(named)->text(QAccessible::Value), "Geist");
}
