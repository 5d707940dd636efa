/*
 * Holds back a line edit's focus-in and gives the edit a new one from the event queue. The
 * application-wide filter swallows the first event and queues a call, which sends the new event
 * through the same filter. While no accessibility client is active, events go straight through.
 */
#include "Havlorn/Kit/FieldFocus.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>

namespace havlorn::Kit {

namespace {

class LaterFieldFocus final : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !QAccessible::isActive()) return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        if (!field || field == passing_) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QMetaObject::invokeMethod(
            this,
            [this, field = QPointer<QLineEdit>(field), reason] {
                // Gone on already: the field never had it.
                if (!field || !field->hasFocus()) return;
                // Set just around the synchronous send, so that the filter lets this event through
                // instead of queuing it again without end.
                passing_ = field;
                QFocusEvent again(QEvent::FocusIn, reason);
                QCoreApplication::sendEvent(field, &again);
                passing_ = nullptr;
            },
            Qt::QueuedConnection);
        return true;
    }

  private:
    QPointer<QLineEdit> passing_;
};

} // namespace

void installFieldFocusAnnouncement() {
    static const bool installed = [] {
        if (!qApp) return false;
        qApp->installEventFilter(new LaterFieldFocus(qApp));
        return true;
    }();
    (void)installed;
}

} // namespace havlorn::Kit
