#include "Havlorn/Kit/CombinedAccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

namespace havlorn::Kit {

namespace {

constexpr const char* marker = "havlornCombinedAccessible";

class CombinedAccessible : public QAccessibleWidget {
  public:
    explicit CombinedAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Grouping) {}

    QAccessible::Role role() const override {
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

  private:
    QList<QAbstractButton*> buttons() const {
        QList<QAbstractButton*> shown;
        for (QAbstractButton* b : widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(widget())) shown << b;
        return shown;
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

QString combinedText(const QWidget* widget) {
    QStringList parts;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(widget)) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child))
            text = label->text();
        else if (auto* edit = qobject_cast<QPlainTextEdit*>(child))
            text = edit->toPlainText();
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace havlorn::Kit
