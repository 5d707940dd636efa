#include "Havlorn/Kit/CombinedAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

namespace havlorn::Kit {

namespace {

constexpr const char* marker = "havlornCombinedAccessible";
// On the button an element folds in as its own action.
constexpr const char* actionMarker = "havlornCombinedAction";
constexpr const char* hiddenMarker = "havlornAccessibleHidden";

bool folded(const QAbstractButton* b) { return b->property(actionMarker).toBool(); }

class CombinedAccessible : public QAccessibleWidget {
  public:
    explicit CombinedAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}

    QAccessible::Role role() const override {
        if (action()) return QAccessible::Button;
        return buttons().isEmpty() ? QAccessible::StaticText : QAccessible::Grouping;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return widget()->accessibleName().isEmpty() ? combinedText(widget()) : widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(buttons().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto shown = buttons();
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(buttons().indexOf(qobject_cast<QAbstractButton*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAbstractButton* b : buttons())
            if (QRect(b->mapToGlobal(QPoint(0, 0)), b->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(b);
        return nullptr;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (QAbstractButton* b = action(); b && b->isEnabled()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (QAbstractButton* b = action(); b && b->isEnabled()) b->click();
    }

  private:
    QList<QAbstractButton*> buttons() const {
        QList<QAbstractButton*> shown;
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget()) && !folded(b) && !hiddenFromAccessibility(b)) shown << b;
        return shown;
    }
    QAbstractButton* action() const {
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget()) && folded(b)) return b;
        return nullptr;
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
    if (w->property(hiddenMarker).toBool()) return new HiddenAccessible(w);
    if (w->property(marker).toBool()) return new CombinedAccessible(w);
    return nullptr;
}

void installOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

} // namespace

void combineAccessibleTexts(QWidget* widget) {
    installOnce();
    widget->setProperty(marker, true);
}

void hideFromAccessibility(QWidget* widget) {
    installOnce();
    widget->setProperty(hiddenMarker, true);
}

bool hiddenFromAccessibility(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(hiddenMarker).toBool()) return true;
    return false;
}

void combineAccessibleTexts(QWidget* widget, QAbstractButton* action) {
    action->setProperty(actionMarker, true);
    combineAccessibleTexts(widget);
}

QString combinedText(const QWidget* widget) {
    QStringList parts;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(widget) || hiddenFromAccessibility(child)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(child); button && folded(button))
            text = button->text();
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(child))
            text = edit->toPlainText();
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace havlorn::Kit
