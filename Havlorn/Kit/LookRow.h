// A finding worth a look: a tinted icon tile, the title over a detail of at
// most two lines, and at the trailing end the current figure, an optional
// pill and a time; with an action, a chevron button that runs it (the rest
// of the row does not react to clicks). No background or divider of its own.
// Read as one element of its texts; pressing it runs the action.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QToolButton;

namespace havlorn {

class Label;
class PillView;

class LookRow : public QWidget {
  public:
    LookRow(const std::string& symbol, ColorRef tint, const QString& title, const QString& detail,
            QWidget* parent = nullptr);

    void setNow(const QString& now);
    void setPill(const std::optional<QString>& pill);
    void setTime(const QString& time);
    void setIcon(const QIcon& icon);
    void setAction(std::function<void()> action);

    // Nullptr without an action.
    QToolButton* chevron() const { return chevron_; }

  private:
    class IconTile;
    IconTile* tile_;
    Label* now_;
    PillView* pill_;
    Label* time_;
    QToolButton* chevron_ = nullptr;
    std::function<void()> action_;
};

} // namespace havlorn
