// An exact text the user may select and copy (a path, a command line, a
// tool's output): plain text in a colour role, as tall as its lines at the
// width it is given, wrapped at word boundaries and, where one word is
// longer than the line, anywhere in it, so nothing is cut off (unless a
// line limit is set: then a longer text keeps its start and its end, cut in
// the middle). It never scrolls: the wheel reaches the scroll area around it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QPlainTextEdit>

namespace havlorn {

class SelectableText : public QPlainTextEdit {
  public:
    SelectableText(const QString& text, const QFont& font, ColorRef color, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // At most `lines` lines (0: no limit); what does not fit is cut from the
    // middle, an ellipsis in its place, so the start and the end both show.
    void setMaxLines(int lines);
    // The text as it stands at the current width.
    QString shownText() const { return toPlainText(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyColor();
    // The whole text, or its cut to maxLines_ lines, at a widget width.
    QString fitted(int width) const;
    void showFitted();

    QString text_;
    int maxLines_ = 0;
    ColorRef color_;
    // The last answer: layouts ask for the same width several times a pass.
    mutable int askedWidth_ = -1;
    mutable int answer_ = 0;
};

} // namespace havlorn
