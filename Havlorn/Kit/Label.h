// The kit's text: always plain text (outside text could otherwise inject HTML
// or load images, as QLabel guesses rich text), a colour role resolved at
// paint time, and optional eliding on one line. Kit::plainLabel makes one;
// every command line, file name, log line or error text is shown through it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QFont>
#include <QLabel>

class QBoxLayout;

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

namespace havlorn {

class Label : public QLabel {
  public:
    explicit Label(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(ColorRef color);
    ColorRef color() const { return color_; }
    // Qt::ElideNone (the default) wraps or clips as QLabel does; another mode
    // keeps one line and cuts the text short to fit.
    void setElide(Qt::TextElideMode mode);
    // Wraps onto at most `lines` lines (0: no limit).
    void setMaxLines(int lines);
    // The label stands in a card's plain middle: it paints the card's ground
    // under its text itself, so a new text repaints the label alone and not
    // the card behind it, and a one-line text is copied from kept drawings.
    void setOnCardGround(bool on);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyColor();

    // Wrapped text is laid out anew on every heightForWidth call, and layouts ask for the
    // same few widths on every pass: the last answers, with all they depend on.
    struct Wrapped {
        int width = -1;
        int height = 0;
        QString text;
        QFont font;
        QMargins margins;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        Qt::Alignment alignment;
    };
    mutable std::array<Wrapped, 4> wrapped_;
    mutable std::size_t nextWrapped_ = 0;

    ColorRef color_ = ColorRole::primary;
    Qt::TextElideMode elide_ = Qt::ElideNone;
    int maxLines_ = 0;
    bool onCardGround_ = false;
};

namespace Kit {
Label* plainLabel(const QString& text, QWidget* parent = nullptr);
Label* plainLabel(const QString& text, const QFont& font, ColorRef color, QWidget* parent = nullptr);
// A wrapping caption in the secondary colour, under a setting or a section.
Label* captionLabel(const QString& text, QWidget* parent = nullptr);
// Labels already in `row` set on one text baseline, as a figure and its unit
// stand (a box layout only centres an item given Qt::AlignBaseline): each
// is held to the row's bottom and raised by as much as its font reaches less
// far below the baseline than the deepest one's. Set the fonts first.
void alignOnBaseline(QBoxLayout* row, std::initializer_list<QLabel*> labels);
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
// Text of a process, file or peer (a name, a path, a device's name) as it
// may be drawn: escaped as the tool prints it (text::terminalSafe), so a
// control character, a line break or a bidirectional control cannot draw as
// a box, break the line or turn the text around.
QString outside(std::string_view text);
// The same for a process's output of several lines: each line escaped, the
// line feeds between them kept.
QString outsideLines(std::string_view text);
} // namespace Kit

} // namespace havlorn
