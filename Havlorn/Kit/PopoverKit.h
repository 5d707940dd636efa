// The popover's own pieces: PopCard (the frame of each block), PopHero (the
// headline figure), FaintIcon, MiniSpark, PopListTitle, MoreLink, KeyValueRow
// and PopSectionHeader. Plain value views: they show their fields and act only
// through the callback their maker hands in.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Model/ColorRole.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace havlorn {

class Label;
class SymbolView;

// A card of radius 14 padded 14, its children stacked 10 apart.
class PopCard : public Card {
  public:
    explicit PopCard(QWidget* parent = nullptr);
    void addWidget(QWidget* child);
    QVBoxLayout* column() const { return column_; }

  private:
    QVBoxLayout* column_;
};

struct Pill {
    QString text;
    ColorRef color;
};

// The figure (26 px, shrinking to 60 % before it is cut short), its unit, an
// optional warning pill, a caption of at most two lines, and a trailing view.
class PopHero : public QWidget {
  public:
    PopHero(const QString& value, const QString& unit, std::optional<Pill> pill, const QString& caption,
            QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void set(const QString& value, const QString& unit, std::optional<Pill> pill, const QString& caption);

  private:
    class FigureLine;
    class PillView;
    FigureLine* figure_;
    PillView* pill_;
    Label* caption_;
};

// A symbol at 55 % on a 40×40 tile of its colour at 12 %.
class FaintIcon : public QWidget {
  public:
    FaintIcon(std::string symbol, ColorRef tint, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    ColorRef tint_;
};

// A 120×34 line of the last 60 samples.
class MiniSpark : public QWidget {
  public:
    MiniSpark(std::vector<double> values, ColorRef tint, std::optional<double> top = std::nullopt,
              QWidget* parent = nullptr);
    void setValues(std::vector<double> values);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
    ColorRef tint_;
    std::optional<double> top_;
};

class PopListTitle : public QWidget {
  public:
    explicit PopListTitle(const QString& title, QWidget* parent = nullptr);
};

// A plain text button with a hover fill and the pointing hand (MoreLink, section headers).
class TextButton : public QAbstractButton {
  public:
    explicit TextButton(QWidget* parent = nullptr);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hovered_ = false;
};

// "and 3 more in Havlorn"; hidden for a count of 0 or less.
class MoreLink : public TextButton {
  public:
    MoreLink(std::int64_t count, std::function<void()> action, QWidget* parent = nullptr);
    void setCount(std::int64_t count);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A secondary key, then the value in semibold at the right end.
class KeyValueRow : public QWidget {
  public:
    KeyValueRow(const QString& key, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);

  private:
    Label* value_;
};

// The clickable title of a section with a chevron; opens the section in the main window.
class PopSectionHeader : public TextButton {
  public:
    PopSectionHeader(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace havlorn
