// The large dashboard tile: a header (symbol, title, chevron), the big
// figure with its unit and caption on one baseline (the figure shrinks to
// 60 % before it is cut, never wraps), an optional pill and plan rings at the
// end of that line, label and value lines, and a strip view along the bottom.
// The density ("customize.density") is read at every paint, so a change shows
// on the next redraw; a 1-px outline in the tint at half opacity shows while
// the pointer is over the tile.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace havlorn {

class Label;
class PillView;
class PlanRings;

class BigTile : public Card {
  public:
    struct PillSpec {
        QString text;
        ColorRef tint;
    };
    struct Rings {
        std::optional<double> session;
        std::optional<double> week;
    };
    using Stats = std::vector<std::pair<QString, QString>>;

    // The tile owns `strip`.
    BigTile(const std::string& symbol, ColorRef tint, const QString& title, const QString& value,
            QWidget* strip, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setUnit(const QString& unit);
    void setCaption(const QString& caption);
    void setPill(const std::optional<PillSpec>& pill);
    void setRings(const std::optional<Rings>& rings);
    void setStats(const Stats& stats);

    QWidget* strip() const { return strip_; }
    bool hovered() const { return hover_; }
    // The sizes in use, as of the last paint.
    const BigTileGeometry::Metrics& metrics() const { return metrics_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    class FigureText;
    void applyDensity();

    ColorRef tint_;
    QVBoxLayout* column_;
    FigureText* figure_;
    PillView* pill_;
    PlanRings* rings_;
    QVBoxLayout* stats_;
    std::vector<std::pair<Label*, Label*>> statLabels_;
    QWidget* strip_;
    bool hover_ = false;
    BigTileGeometry::Metrics metrics_;
    bool applied_ = false;
};

} // namespace havlorn
