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
            if (b->isVisibleTo(widget()) && !folded(b)) shown << b;
        return shown;
    }
    QAbstractButton* action() const {
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget()) && folded(b)) return b;
        return nullptr;
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->property(marker).toBool()) return new CombinedAccessible(w);
    return nullptr;
}

} // namespace

void combineAccessibleTexts(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
    widget->setProperty(marker, true);
}

void combineAccessibleTexts(QWidget* widget, QAbstractButton* action) {
    action->setProperty(actionMarker, true);
    combineAccessibleTexts(widget);
}

QString combinedText(const QWidget* widget) {
    QStringList parts;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(widget)) continue;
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
