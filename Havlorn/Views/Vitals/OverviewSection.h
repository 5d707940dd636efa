// The header row of an overview section: the title, bold at 17 pt, on the
// left and the section's own controls (may be none) at the right end.
// Stateless; the hosts put their content under it.
// Thread-safety: GUI thread.
#pragma once

#include <QString>
#include <QWidget>

namespace havlorn {

class Label;

class OverviewSection : public QWidget {
  public:
    // Takes `trailing` (may be null).
    explicit OverviewSection(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    Label* titleLabel() const { return title_; }
    QWidget* trailing() const { return trailing_; }

  private:
    Label* title_;
    QWidget* trailing_;
};

} // namespace havlorn
