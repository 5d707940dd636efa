// The shared components of every window: SectionTitle, Chip, Banner, Tile,
// Sparkline, ProgressBar and Dot. Each draws what its maker hands it, with the
// kit's fonts, colours and card look; texts are plain text. Setters let a
// view apply a changed view model without rebuilding the widget.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Model/RowKitModel.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QPainter;

namespace havlorn {

class Label;
class SymbolView;

// A section heading: the title, and a short text at the row's right end.
class SectionTitle : public QWidget {
  public:
    explicit SectionTitle(const QString& title, const std::optional<QString>& trailing = std::nullopt,
                          QWidget* parent = nullptr);
    void setTrailing(const std::optional<QString>& trailing);

  private:
    Label* title_;
    Label* trailing_;
};

// A small coloured label in one of four styles; its accessible name is its text.
class Chip : public QWidget {
  public:
    Chip(const QString& text, ChipStyle style, QWidget* parent = nullptr);
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The same chip drawn by a painted list, with `widget`'s palette.
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& p, const QRect& rect, const QString& text, ChipStyle style,
                      const QWidget* widget);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    ChipStyle style_;
};

// A tinted message strip: symbol, title, a detail that wraps onto every line
// it needs, and an optional action at the right end. Read as one element of
// its title and detail, the action a button inside it.
class Banner : public QWidget {
  public:
    Banner(const std::string& symbol, ColorRef tint, const QString& title, const QString& detail,
           QWidget* action = nullptr, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& detail);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColorRef tint_;
    Label* title_;
    Label* detail_;
};

// A compact figure card: symbol and title; the value, its unit and a side
// note on one baseline (the note cut short when too long); a 20-px chart.
// Read as one element named by its title, figures and note, nothing inside.
class Tile : public Card {
  public:
    Tile(const std::string& symbol, ColorRef tint, const QString& title, const QString& value,
         const QString& unit, const QString& side, QWidget* chart = nullptr, QWidget* parent = nullptr);
    void setFigures(const QString& value, const QString& unit, const QString& side);

  private:
    class FigureLine;
    QString title_;
    FigureLine* figures_;
};

// A filled line chart of a short series, oldest first; not read (the figures
// beside it say what it shows).
class Sparkline : public QWidget {
  public:
    Sparkline(std::vector<double> values, ColorRef tint, QWidget* parent = nullptr);
    void setValues(std::vector<double> values);
    QSize sizeHint() const override { return {120, 30}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
    ColorRef tint_;
};

// A 5-px capsule showing a fraction, on the bottom edge of whatever height it
// gets; not read (a figure beside it says the share).
class ProgressBar : public QWidget {
  public:
    ProgressBar(double fraction, ColorRef tint, QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    void setTint(ColorRef tint);
    // The bar stands in a card's plain middle: it paints the card's ground
    // under itself, so a new fraction repaints the bar alone, copied from a
    // drawing kept per fill length in whole device pixels.
    void setOnCardGround(bool on);
    QSize sizeHint() const override { return {100, 5}; }
    QSize minimumSizeHint() const override { return {10, 5}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_;
    ColorRef tint_;
    bool onCardGround_ = false;
};

// A filled circle of one colour, `diameter` px across: a status or "new" mark.
class Dot : public QWidget {
  public:
    Dot(int diameter, const QColor& color, QWidget* parent = nullptr);
    // A role's colour, resolved when painted.
    Dot(int diameter, ColorRef color, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    ColorRef color_;
};

} // namespace havlorn
