/*
 * Decides what a screen reader is told about a widget, and builds the accessible interfaces that
 * tell it. The public calls leave marks on the widget: dynamic properties, or a Traits child
 * object for roles, actions, a press and selection. The factory installed with Qt reads those
 * marks when an interface is asked for and picks a silent one, a kit one or Qt's own. The kit
 * interface keeps no copy of the marks and works out its answers anew at each call, so later
 * changes show through it. Since Qt caches interfaces, a mark must be in place before adopt()
 * checks the cached one.
 */
#include "Havlorn/Kit/CombinedAccessible.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/FocusRing.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <optional>
#include <typeinfo>

namespace havlorn::Kit {

namespace {

constexpr const char* marker = "havlornCombinedAccessible";
// On the button an element folds in as its own action.
constexpr const char* actionMarker = "havlornCombinedAction";
// Its name for that action, where it has one.
constexpr const char* actionNameMarker = "havlornCombinedActionName";
constexpr const char* hiddenMarker = "havlornAccessibleHidden";
constexpr const char* traitsName = "havlornAccessibleTraits";

// A property that was never set reads as false, so unmarked widgets need no setup.
bool folded(const QAbstractButton* b) { return b->property(actionMarker).toBool(); }
bool combined(const QWidget* w) { return w->property(marker).toBool(); }

// What a widget says beyond Qt's defaults; a child object, so it goes with the widget.
class Traits : public QObject {
  public:
    explicit Traits(QWidget* widget) : QObject(widget) { setObjectName(traitsName); }

    // Left empty, the role is derived in KitAccessible::role().
    std::optional<QAccessible::Role> role;
    std::vector<AccessibleAction> actions;
    std::function<void()> press;
    // While this is false, selected is not reported at all.
    bool selectable = false;
    bool selected = false;
    // Set once the focus ring is added, so making the widget a button again does not add a second
    // one.
    bool ringed = false;

  protected:
    // Return and Space press a focused button-like element.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (press && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                // A copy: pressing may take the widget and this with it.
                const auto run = press;
                run();
                // Handled: the widget's own key handling does not see this key.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// By type, not name: a caller may clear every object name under a widget.
Traits* traitsOf(const QWidget* w) {
    // Direct children are enough, as a Traits is created with its widget as parent; traits() makes
    // one only where this finds none.
    for (QObject* o : w->children())
        if (auto* t = dynamic_cast<Traits*>(o)) return t;
    return nullptr;
}

// Widgets a container lists: Qt's own children less the hidden ones.
QList<QWidget*> listedChildren(const QWidget* w) {
    QList<QWidget*> out;
    for (QObject* o : w->children())
        if (auto* child = qobject_cast<QWidget*>(o);
            child && !child->isWindow() && !hiddenFromAccessibility(child))
            out << child;
    return out;
}

// Looks at the children's own marks only. The factory asks this after ruling out that the widget
// itself lies inside something hidden.
bool hasHiddenChild(const QWidget* w) {
    for (QObject* o : w->children())
        if (auto* child = qobject_cast<QWidget*>(o); child && child->property(hiddenMarker).toBool())
            return true;
    return false;
}

// The interface of marked widgets and of plain containers with a hidden child. A combined widget
// has its shown buttons, from any depth, as children; others list their direct child widgets.
class KitAccessible : public QAccessibleWidget {
  public:
    explicit KitAccessible(QWidget* w)
        : QAccessibleWidget(w,
                            qobject_cast<QAbstractButton*>(w) ? QAccessible::Button : QAccessible::Client) {}

    QAccessible::Role role() const override {
        // A role set by the caller outranks everything below. A folded button makes a combined
        // element a button even beside other named actions; without one, a press plus an action
        // such as "Kill" does not, and the element reads as text, or as a group if it has shown
        // buttons.
        if (const Traits* t = traitsOf(widget()); t && t->role) return *t->role;
        if (!combined(widget())) return QAccessibleWidget::role();
        // Pressing is all it does: a button.
        if (action() || (pressable() && !namedOtherThanPress())) return QAccessible::Button;
        return buttons().isEmpty() ? QAccessible::StaticText : QAccessible::Grouping;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            if (combined(widget())) return combinedText(widget());
            // The mnemonic mark is not part of the name: "&Open" reads as "Open".
            if (auto* b = qobject_cast<QAbstractButton*>(widget())) return b->text().remove(QLatin1Char('&'));
        }
        // A tooltip that only repeats the name (a symbol's button) is not said twice.
        if (t == QAccessible::Description) {
            const QString description = QAccessibleWidget::text(t);
            return description == text(QAccessible::Name) ? QString() : description;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const Traits* t = traitsOf(widget())) {
            if (t->selectable) {
                s.selectable = true;
                s.selected = t->selected;
            }
        }
        // The base class is the one for general widgets and knows nothing of check marks, so a
        // checkable button's state is added here.
        if (auto* b = qobject_cast<QAbstractButton*>(widget()); b && b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        return s;
    }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto out = QAccessibleWidget::relations(match);
        // A radio button's group is the nearest container with a name
        // ("Density"): a screen reader says it as the group's label.
        if (!(match & QAccessible::Label) || role() != QAccessible::RadioButton) return out;
        // A label Qt already found, such as a buddy, wins over the group's name.
        for (const auto& [other, relation] : out)
            if (relation & QAccessible::Label) return out;
        // The nearest name ends the search: a radio button in an unnamed row inside a box named
        // "Density" gets the box, not a named page around it. The window's own name is never used.
        for (QWidget* up = widget()->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
            if (!up->accessibleName().isEmpty()) {
                if (auto* group = QAccessible::queryAccessibleInterface(up))
                    out.append({group, QAccessible::Label});
                break;
            }
        return out;
    }
    // The count, the lookup by index and the reverse lookup all go through children(), so their
    // indexes agree as long as the widgets do not change in between.
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto shown = children();
        // The list is rebuilt at each call, so an index from an earlier count may be past the end
        // by now.
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(children().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point is in screen coordinates, hence the mapping. Where children overlap, the first
        // in the list wins.
        for (QWidget* c : children())
            if (c->isVisible() && QRect(c->mapToGlobal(QPoint(0, 0)), c->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(c);
        return nullptr;
    }
    QStringList actionNames() const override {
        QStringList names;
        // The press comes first, then the listed actions, then Qt's own; a name already there is
        // skipped. A folded "Tick" with a listed "Details" gives "Tick", "Details" and then Qt's.
        if (pressable()) names << pressName();
        if (const Traits* t = traitsOf(widget()))
            for (const auto& a : t->actions)
                if (!names.contains(a.name)) names << a.name;
        for (const QString& name : QAccessibleWidget::actionNames())
            if (!names.contains(name)) names << name;
        return names;
    }
    QString localizedActionName(const QString& name) const override {
        // The kit's own names are already the words to show, so they come back unchanged. The
        // standard press, unless it is in the action list, goes to Qt for its wording.
        return actionNamed(name) || (name != pressAction() && name == pressName())
                   ? name
                   : QAccessibleWidget::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override {
        return actionNamed(name) || (name != pressAction() && name == pressName())
                   ? name
                   : QAccessibleWidget::localizedActionDescription(name);
    }
    void doAction(const QString& name) override {
        if (name == pressName() && pressable()) return press();
        if (const AccessibleAction* a = actionNamed(name)) {
            // A copy: the action may change the list.
            const auto run = a->run;
            if (run) run();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    // What pressing is called: a folded button may name it ("Tick").
    QString pressName() const {
        if (QAbstractButton* b = action()) {
            const QString named = b->property(actionNameMarker).toString();
            if (!named.isEmpty()) return named;
        }
        return pressAction();
    }
    QList<QWidget*> children() const {
        if (!combined(widget())) return listedChildren(widget());
        QList<QWidget*> out;
        for (QAbstractButton* b : buttons())
            out << b;
        return out;
    }
    QList<QAbstractButton*> buttons() const {
        QList<QAbstractButton*> shown;
        // isVisibleTo asks whether the button would show if the widget did, so the answer also
        // holds before the widget is on screen. Folded buttons are left out, or they would be both
        // a child and the element's press.
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget()) && !folded(b) && !hiddenFromAccessibility(b)) shown << b;
        return shown;
    }
    // The first folded button that is shown. While that button is hidden the element falls back to
    // its other ways of being pressed.
    QAbstractButton* action() const {
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget()) && folded(b)) return b;
        return nullptr;
    }
    // The pointer reaches into the Traits' own list and dies when setAccessibleActions replaces
    // it, so callers copy the function before running it.
    const AccessibleAction* actionNamed(const QString& name) const {
        if (const Traits* t = traitsOf(widget()))
            for (const auto& a : t->actions)
                if (a.name == name) return &a;
        return nullptr;
    }
    const AccessibleAction* namedPress() const { return actionNamed(pressAction()); }
    bool namedOtherThanPress() const {
        if (const Traits* t = traitsOf(widget()))
            for (const auto& a : t->actions)
                if (a.name != pressAction()) return true;
        return false;
    }
    bool pressable() const {
        if (!widget()->isEnabled()) return false;
        // A folded button decides alone: when it is disabled the element cannot be pressed, even
        // if a press function is kept.
        if (QAbstractButton* b = action()) return b->isEnabled();
        if (qobject_cast<QAbstractButton*>(widget())) return true;
        const Traits* t = traitsOf(widget());
        return (t && t->press) || namedPress();
    }
    void press() {
        // Same order as pressable(): the folded button, the widget's own click, the kept press,
        // then a listed action with the standard press name.
        if (QAbstractButton* b = action()) return b->click();
        if (auto* b = qobject_cast<QAbstractButton*>(widget())) return b->click();
        const Traits* t = traitsOf(widget());
        const AccessibleAction* named = namedPress();
        // A copy again, since the press may delete the widget and the Traits holding the function.
        const auto run = t && t->press ? t->press : named ? named->run : std::function<void()>();
        if (run) run();
    }
};

// A node that is there (Qt lists every child widget) but shows nothing and
// says nothing, so a screen reader passes over it.
class HiddenAccessible : public QAccessibleWidget {
  public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
    // No children either, so a reader does not descend. Widgets inside that are asked for directly
    // get this class too, as the factory checks their ancestors.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override { return {}; }
    void doAction(const QString&) override {}
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    // Hidden is tested first, so a widget that is both hidden and combined stays silent. Returning
    // null at the end leaves the widget to Qt's own interfaces.
    if (hiddenFromAccessibility(w)) return new HiddenAccessible(w);
    if (combined(w) || traitsOf(w)) return new KitAccessible(w);
    // A plain container (Qt would read it as a bare widget) leaves its hidden children out.
    if (typeid(*w) == typeid(QWidget) && hasHiddenChild(w)) return new KitAccessible(w);
    return nullptr;
}

void installOnce() {
    // The initialiser runs on the first call only, so the factory is registered once however many
    // widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

// An interface made before the widget was marked (setting its name can make
// one) goes, so the next one asked for is the kit's.
void adopt(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface) return;
    // The tests follow the factory's order. An interface of the wrong kind is dropped from Qt's
    // cache; one the query has just made through the factory already fits.
    const bool right = hiddenFromAccessibility(widget) ? dynamic_cast<HiddenAccessible*>(iface) != nullptr
                       : combined(widget) || traitsOf(widget) ? dynamic_cast<KitAccessible*>(iface) != nullptr
                                                              : true;
    if (!right) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

Traits& traits(QWidget* widget) {
    installOnce();
    Traits* t = traitsOf(widget);
    if (!t) {
        // The Traits must exist before adopt(), since both it and the factory look for one to
        // choose the kit's interface. The widget owns it, so the returned reference is good only
        // while the widget lives.
        t = new Traits(widget);
        adopt(widget);
    }
    return *t;
}

} // namespace

void combineAccessibleTexts(QWidget* widget) {
    installOnce();
    // Marked before adopt(), whose query may create the interface at once from the marks it finds.
    widget->setProperty(marker, true);
    adopt(widget);
}

void hideFromAccessibility(QWidget* widget) {
    installOnce();
    widget->setProperty(hiddenMarker, true);
    adopt(widget);
    // A plain parent now leaves it out.
    if (QWidget* parent = widget->parentWidget(); parent && typeid(*parent) == typeid(QWidget)) {
        // An interface Qt made for the plain parent would go on listing this child. A kit one
        // filters its children at each call and can stay.
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(parent);
            iface && !dynamic_cast<KitAccessible*>(iface))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

bool hiddenFromAccessibility(const QWidget* widget) {
    // Goes up through the parents, so one mark covers the whole subtree, including children added
    // later.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(hiddenMarker).toBool()) return true;
    return false;
}

void combineAccessibleTexts(QWidget* widget, QAbstractButton* action) {
    action->setProperty(actionMarker, true);
    combineAccessibleTexts(widget);
}

void combineAccessibleTexts(QWidget* widget, QAbstractButton* action, const QString& actionName) {
    action->setProperty(actionNameMarker, actionName);
    combineAccessibleTexts(widget, action);
}

QString combinedText(const QWidget* widget) {
    QStringList parts;
    // Depth first in the order made; a named widget speaks for what it holds.
    const std::function<void(const QWidget*)> walk = [&](const QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            // Checking the child's own mark is enough, because the walk never enters a hidden
            // widget.
            if (!child || child->isWindow() || !child->isVisibleTo(widget) ||
                child->property(hiddenMarker).toBool())
                continue;
            QString text;
            auto* button = qobject_cast<QAbstractButton*>(child);
            if (auto* label = qobject_cast<QLabel*>(child))
                text = label->text();
            else if (button && folded(button))
                text = button->text();
            else if (auto* edit = qobject_cast<QPlainTextEdit*>(child))
                text = edit->toPlainText();
            else if (!button)
                text = child->accessibleName();
            // A label's own padding ("  · main") is not read.
            text = text.trimmed();
            // Labels "htop" and " 12% " beside a button "Kill" give "htop, 12%"; with the button
            // folded, "htop, 12%, Kill". A widget that gave a text is not entered, so its contents
            // are not said twice. One without text is searched further, except a button.
            if (!text.isEmpty())
                parts << text;
            else if (!button)
                walk(child);
        }
    };
    walk(widget);
    return parts.join(QStringLiteral(", "));
}

void setAccessibleActions(QWidget* widget, std::vector<AccessibleAction> actions) {
    traits(widget).actions = std::move(actions);
}

void makeAccessibleButton(QWidget* widget, std::function<void()> press) {
    combineAccessibleTexts(widget);
    Traits& t = traits(widget);
    // A second call with a press already kept only swaps the function; the filter stays as
    // installed.
    if (!t.press) widget->installEventFilter(&t);
    t.press = std::move(press);
    // Without a focus policy the keys would never arrive. A policy the widget already has is kept.
    if (widget->focusPolicy() == Qt::NoFocus) widget->setFocusPolicy(Qt::TabFocus);
    if (!t.ringed) {
        t.ringed = true;
        const auto* card = dynamic_cast<const Card*>(widget);
        addFocusRing(widget, card ? card->radius() : 6);
    }
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) { traits(widget).role = role; }

void setAccessibleSelected(QWidget* widget, bool selected) {
    Traits& t = traits(widget);
    // The first call counts as a change even with false, because the widget becomes selectable by
    // it. Repeating the same value sends nothing.
    const bool changed = !t.selectable || t.selected != selected;
    t.selectable = true;
    t.selected = selected;
    if (changed && QAccessible::isActive()) {
        QAccessible::State s;
        // This flags which state changed, not its new value, so it is true for a deselection as
        // well. The reader gets the value from state(), which is why the fields are set before the
        // event goes out.
        s.selected = true;
        QAccessibleStateChangeEvent event(widget, s);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessibleNameIfNew(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void makeAccessibleLive(QWidget* widget) {
    combineAccessibleTexts(widget);
    Traits& t = traits(widget);
    // Orca speaks a notification when it shows; an alert it would pass over.
    t.role = QAccessible::Notification;
}

void announceAccessibleChange(QWidget* widget) {
    // Qt itself announces the widget when it shows.
    if (!widget->isVisible() || !QAccessible::isActive()) return;
    QAccessibleEvent named(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    // The widget is already on screen, so no show event would come by itself; this one is sent to
    // have the new text spoken.
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QLabel* addAccessibleLabel(QWidget* control, const QString& text) {
    // A sibling: Qt finds a control's labels among its parent's children.
    auto* label = new QLabel(text, control->parentWidget());
    // Plain text, so a name containing "<b>" is not taken as markup.
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(control);
    // Hidden explicitly, so it stays hidden when the parent is shown. The parent owns the label,
    // not the control: deleting the control alone leaves it behind.
    label->hide();
    return label;
}

} // namespace havlorn::Kit
