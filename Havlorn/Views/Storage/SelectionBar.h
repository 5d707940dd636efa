// The floating bar at the foot of the storage panes while items are ticked:
// roughly how much they take and how many, Clear, and Copy Script (a plan
// for review and its script on the clipboard; off while a plan is made).
// Hidden, and taking no room, while nothing is ticked.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

class QPushButton;

namespace havlorn {

class AppState;
class Label;
class Spinner;

class SelectionBar : public QWidget {
  public:
    explicit SelectionBar(AppState& state, QWidget* parent = nullptr);
    QString summary() const;
    QPushButton* clearButton() const { return clear_; }
    QPushButton* copyButton() const { return copy_; }
    bool spinning() const;

  private:
    void refresh();

    AppState& state_;
    QWidget* card_;
    Label* summary_;
    Spinner* spinner_;
    QPushButton* clear_;
    QPushButton* copy_;
};

} // namespace havlorn
