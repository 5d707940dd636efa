// Small controls of the popover's views: a filled button in a tint (the
// prominent action of a sheet or tab), a plain bordered button, a thin
// divider, an indeterminate spinner and a switch.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QAbstractButton>
#include <QWidget>

class QTimer;

namespace havlorn {

// Text (and an optional trailing text, pushed to the right end) in white on a
// rounded fill of `tint`. `large` makes it 32 px high, else 24.
class ProminentButton : public QAbstractButton {
  public:
    ProminentButton(const QString& text, ColorRef tint, bool large = false, QWidget* parent = nullptr);
    void setTrailing(const QString& trailing);
    const QString& trailing() const { return trailing_; }
    // The trailing figure's font: digits of one width.
    static QFont trailingFont();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString trailing_;
    ColorRef tint_;
    bool large_;
};

// The default button: the text on the card look.
class PlainButton : public QAbstractButton {
  public:
    explicit PlainButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A turning arc; still while animations are off (shots).
class Spinner : public QWidget {
  public:
    explicit Spinner(int side, QWidget* parent = nullptr);
    static void setAnimationsEnabled(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QTimer* timer_;
    int step_ = 0;
};

// A small on/off switch with its label on the left.
class Switch : public QAbstractButton {
  public:
    explicit Switch(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace havlorn
