// The main window's footer: a green dot, how many apps and processes the last
// per-app sample covered and, when some could not be read, how many system
// processes were not measured. Follows the monitor's sample.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

namespace havlorn {

class Label;
class SystemMonitor;

class StatusLine : public QWidget {
  public:
    explicit StatusLine(SystemMonitor& monitor, QWidget* parent = nullptr);
    void refresh();
    Label* counts() const { return counts_; }
    Label* unmeasured() const { return unmeasured_; }

  private:
    SystemMonitor& monitor_;
    Label* counts_;
    Label* unmeasured_;
};

} // namespace havlorn
