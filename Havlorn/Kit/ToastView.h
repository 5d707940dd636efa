// One toast: a check mark and green text for a success, a triangle and red
// text for an error, on a faint rounded background spanning the width. The
// message wraps; the background grows with it. Assistive technology reads it
// as a live message, spoken when it shows and again for each new message.
// ToastRoom gives one its place in a window.
// Thread-safety: GUI thread.
#pragma once

#include <QMargins>
#include <QWidget>

namespace havlorn {

class Label;
class SymbolView;

class ToastView : public QWidget {
  public:
    ToastView(const QString& message, bool isError, QWidget* parent = nullptr);
    void setToast(const QString& message, bool isError);
    bool isError() const { return isError_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SymbolView* icon_;
    Label* message_;
    bool isError_ = false;
};

// The place of a toast in a layout, so it covers nothing: it stands beside
// the content at the edge of its host, not over it. When the toast goes its
// room stays, empty, until release(): nothing beside it moves under a pointer
// as a toast comes and goes, and the host gives the room back when it closes
// (or turns to other content).
class ToastRoom : public QWidget {
  public:
    // `edge`: the side of the host it stands at; the toast sits on the side of
    // its room that faces the content.
    ToastRoom(Qt::Edge edge, QMargins margins, QWidget* parent = nullptr);
    void setEdge(Qt::Edge edge, QMargins margins);
    void set(const QString& message, bool isError);
    // The toast goes; its room stays until release().
    void clear();
    // Gives back the room a toast has left (a toast still showing keeps its own).
    void release();
    // The toast while one shows, else nullptr.
    ToastView* toast() const { return toast_; }

  private:
    void arrange();

    Qt::Edge edge_;
    ToastView* toast_ = nullptr;
};

} // namespace havlorn
