// The main window's headline card: a titled symbol, one large figure with its
// unit, a row of secondary statistics and a sparkline of recent history, on
// the card look at radius 14. `set` applies new figures to the same widget.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;

namespace havlorn {

class Label;
class Sparkline;

class HeroCard : public Card {
  public:
    using Stats = std::vector<std::pair<QString, QString>>;

    HeroCard(const std::string& symbol, ColorRef tint, const QString& title, QWidget* parent = nullptr);
    // Rebuilds the statistics only when their number changes.
    void set(const QString& value, const QString& unit, const Stats& stats, std::vector<double> history);

    QString value() const;
    QString unit() const;
    const Stats& stats() const { return stats_; }

  private:
    Label* value_;
    Label* unit_;
    QHBoxLayout* statsRow_;
    std::vector<std::pair<Label*, Label*>> statLabels_;
    Stats stats_;
    Sparkline* spark_;
};

} // namespace havlorn
