#include "Havlorn/Kit/KeyboardItemView.h"

#include "Havlorn/Kit/FocusRing.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>

namespace havlorn::Kit {

namespace {

// The whole row of `index` across the viewport, where a row ring goes.
QRect rowRect(const QAbstractItemView* view, const QModelIndex& index) {
    const QRect cell = view->visualRect(index);
    return {0, cell.top(), view->viewport()->width(), cell.height()};
}

class KeyboardWalk final : public QObject {
  public:
    explicit KeyboardWalk(QAbstractItemView* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
        follow();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != view_) return false;
        if (event->type() == QEvent::FocusIn) {
            follow();
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) cameIn();
        } else if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (tab && (key->modifiers() & Qt::ControlModifier)) {
                // As a plain Tab: on to the next control, or back.
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                QKeyEvent plain(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                                back ? Qt::ShiftModifier : Qt::NoModifier);
                QCoreApplication::sendEvent(view_, &plain);
                return true;
            }
        }
        return false;
    }

  private:
    // The view may get a model, or a new one, after it was made: its
    // selection model is followed anew each time the focus comes.
    void follow() {
        QItemSelectionModel* selection = view_->selectionModel();
        if (selection == followed_) return;
        if (followed_) disconnect(followed_, nullptr, this, nullptr);
        followed_ = selection;
        if (!selection) return;
        connect(selection, &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& now, const QModelIndex& was) {
                    // The item view repaints only the two cells.
                    for (const QModelIndex& index : {was, now})
                        if (index.isValid()) view_->viewport()->update(rowRect(view_, index));
                });
    }

    // One word of the current item, after Qt's word that the view took the
    // focus (which comes once the focus-in is handled). A first row made
    // current now would be said before the view itself (by us or by the
    // view's own focus-in), and the reader would end on the view: it is held
    // silently until then and made current in earnest after.
    void cameIn() {
        QAbstractItemModel* model = view_->model();
        QItemSelectionModel* selection = view_->selectionModel();
        const bool first =
            !view_->currentIndex().isValid() && model && selection && model->rowCount(view_->rootIndex()) > 0;
        if (first) {
            const QSignalBlocker quiet(selection);
            selection->setCurrentIndex(model->index(0, 0, view_->rootIndex()), QItemSelectionModel::NoUpdate);
        }
        QMetaObject::invokeMethod(
            this,
            [this, first] {
                if (!first) {
                    announceCurrentItem(view_);
                    return;
                }
                QItemSelectionModel* selection = view_->selectionModel();
                if (!selection) return;
                const QModelIndex row = selection->currentIndex();
                {
                    const QSignalBlocker quiet(selection);
                    selection->clearCurrentIndex();
                }
                // The view's own change of item says it while it has the focus.
                if (row.isValid()) view_->setCurrentIndex(row);
            },
            Qt::QueuedConnection);
    }

    QAbstractItemView* view_;
    QPointer<QItemSelectionModel> followed_;
};

} // namespace

void makeKeyboardItemView(QAbstractItemView* view) {
    view->setFocusPolicy(Qt::StrongFocus);
    view->setTabKeyNavigation(false);
    new KeyboardWalk(view);
    // With no item to ring (an empty log), the view itself shows it has the focus.
    addFocusRing(view, 6, [view] { return view->currentIndex().isValid() ? QRect() : view->rect(); });
}

void announceCurrentItem(QAbstractItemView* view) {
    if (!view || !view->hasFocus() || !QAccessible::isActive()) return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid()) return;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* table = iface ? iface->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    if (!cell) return;
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

std::optional<QPoint> menuKeyPoint(const QAbstractItemView* view, const QKeyEvent* key) {
    const bool menu =
        key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    const QModelIndex current = view->currentIndex();
    if (!menu || !current.isValid()) return std::nullopt;
    const QRect cell = view->visualRect(current);
    return view->viewport()->mapToGlobal(QPoint(cell.left() + 12, cell.center().y()));
}

bool showsRowFocus(const QAbstractItemView* view, const QModelIndex& index) {
    const QModelIndex current = view->currentIndex();
    return index.isValid() && current.isValid() && index.row() == current.row() &&
           index.parent() == current.parent() && showsFocusRing(view);
}

void paintRowFocusRing(QPainter& p, const QAbstractItemView* view, const QStyleOptionViewItem& option,
                       const QModelIndex& index, qreal radius) {
    if (!showsRowFocus(view, index)) return;
    p.save();
    p.setClipRect(option.rect);
    paintFocusRing(p, QRectF(rowRect(view, index)), radius, view->palette());
    p.restore();
}

} // namespace havlorn::Kit
