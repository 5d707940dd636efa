// One toast: a check mark and green text for a success, a triangle and red
// text for an error, on a faint rounded background spanning the width. The
// message wraps; the background grows with it.
// Thread-safety: GUI thread.
#pragma once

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

} // namespace havlorn
