// One line of texts in their fonts and colours, optionally after a symbol,
// that fits its width: the whole line shrinks (to 60 % by default, and no
// text below 9 px), then, where a second line is allowed, wraps between words
// and shrinks again, and only after that is cut short with an ellipsis. The
// tile grids give their tiles the room for full-size texts where the row
// allows it, so shrinking is for what no layout can hold. A part may keep its size
// while the others shrink (a unit beside its figure). The tiles of the app
// inspector and of the vitals pages set their titles, figures and captions
// in it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QFont>
#include <QWidget>

#include <string>
#include <vector>

namespace havlorn {

class FittedLine : public QWidget {
  public:
    struct Part {
        QString text;
        QFont font;
        ColorRef color;
        // False: the part keeps its size while the others shrink.
        bool scales = true;
        bool operator==(const Part&) const = default;
    };
    // How the texts are set in a width.
    struct Fit {
        qreal scale = 1;
        int lines = 1;
        // Cut short with an ellipsis: nothing else fitted.
        bool cut = false;
        bool operator==(const Fit&) const = default;
    };

    // The least a shrinking text is drawn at, in pixels.
    static constexpr qreal smallestPixels = 9;

    explicit FittedLine(QWidget* parent = nullptr);

    void set(std::vector<Part> parts, std::string symbol = {}, ColorRef symbolColor = {});
    // The scale the line may shrink to before it wraps or is cut (0.6).
    void setSmallestScale(qreal scale);
    // The space between two parts at full size (3 px).
    void setGap(qreal gap);
    // Lets the texts take a second line once one line no longer fits.
    void setWraps(bool wraps);
    // The line stands in a card's plain middle: it paints the card's ground
    // under itself, so a new text repaints the line alone.
    void setOnCardGround(bool on);

    // The parts' texts, joined by spaces.
    QString text() const;
    Fit fit(qreal width) const;
    // The fit at the line's width now.
    Fit fitted() const { return fit(width()); }
    // The smallest of the parts' sizes as drawn now, in pixels.
    qreal drawnPixels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Word {
        QString text;
        std::size_t part;
        // The first word of its part: a gap, not a space, stands before it.
        bool opensPart;
    };
    QFont fontOf(const Part& part, qreal scale) const;
    qreal symbolSide() const;
    qreal widthAt(qreal scale) const;
    std::vector<Word> words() const;
    // The words of a line at `scale`, from `first`, as many as `width` holds.
    std::size_t lineEnd(const std::vector<Word>& words, std::size_t first, qreal scale, qreal width,
                        bool withSymbol) const;
    qreal wordsWidth(const std::vector<Word>& words, std::size_t first, std::size_t end, qreal scale,
                     bool withSymbol) const;
    qreal lineHeightAt(qreal scale) const;
    qreal ascentAt(qreal scale) const;
    int lineHeight() const;
    int heightFor(const Fit& fit) const;
    void applyHeight();

    std::vector<Part> parts_;
    std::string symbol_;
    ColorRef symbolColor_;
    qreal smallestScale_ = 0.6;
    qreal gap_ = 3;
    bool wraps_ = false;
    bool onCardGround_ = false;
};

} // namespace havlorn
