// One toast: a check mark and green text for a success, a triangle and red
// text for an error, on a faint rounded background spanning the width. The
// message wraps; the background grows with it. Assistive technology reads it
// as a live message, spoken when it shows and again for each new message.
// ToastOverlay floats one over the top of a window's content.
// Thread-safety: GUI thread.
#pragma once

#include <QMargins>
#include <QObject>
#include <QWidget>

namespace havlorn {

class Label;
class SymbolView;

class ToastView : public QWidget {
  public:
    ToastView(const QString& message, bool isError, QWidget* parent = nullptr);
    void setToast(const QString& message, bool isError);
    bool isError() const { return isError_; }

    // Laid over other content: its faint fill stands on the window's own
    // colour, outlined, so what it covers does not show through.
    void setFloating(bool floating);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SymbolView* icon_;
    Label* message_;
    bool isError_ = false;
    bool floating_ = false;
};

// A toast floating over the top or bottom edge of `over`, `margins` in from
// its sides and that edge, drawn by `parent` (an ancestor of `over` that
// lays out no loose children, unlike a splitter). It takes no room in any layout, so
// nothing under it moves when it comes or goes (a click aimed at a control
// lands there whether or not the toast has just left); it follows `over`'s
// place and width and takes the clicks that land on it, so none reaches what
// it covers.
class ToastOverlay : public QObject {
  public:
    ToastOverlay(QWidget* over, QWidget* parent, Qt::Edge edge, QMargins margins);
    void set(const QString& message, bool isError);
    void clear();
    // The toast while one shows, else nullptr.
    ToastView* toast() const { return toast_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QWidget* over_;
    QWidget* parent_;
    Qt::Edge edge_;
    QMargins margins_;
    ToastView* toast_ = nullptr;
};

} // namespace havlorn
