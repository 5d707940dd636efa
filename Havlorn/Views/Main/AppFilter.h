// The main window's filter text, handed to every page: the per-app tables
// narrow their rows by it, and a page may fill it (the busiest app's tile).
// It starts empty with each window and survives tab switches.
// Thread-safety: GUI thread.
#pragma once

#include <QObject>
#include <QString>

namespace havlorn {

class AppFilter final : public QObject {
    Q_OBJECT

  public:
    explicit AppFilter(QObject* parent = nullptr) : QObject(parent) {}
    const QString& text() const { return text_; }
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        Q_EMIT changed(text_);
    }

  Q_SIGNALS:
    void changed(const QString& text);

  private:
    QString text_;
};

} // namespace havlorn
