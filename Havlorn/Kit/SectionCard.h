// A titled card around any content: the title in the secondary style, a
// trailing widget at the right end of the header, then the content, padded
// 12 px on the card look at radius 14. Its height is the one its content
// needs at its width, wrapped text included.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"

#include <QString>

class QVBoxLayout;

namespace havlorn {

class Label;

class SectionCard : public Card {
  public:
    // The card takes `trailing` (may be null).
    SectionCard(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    // Where the content goes, under the header.
    QVBoxLayout* content() const { return content_; }
    Label* titleLabel() const { return title_; }
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    Label* title_;
    QVBoxLayout* content_;
    // The width the card was laid out at; 0 until then.
    int laidWidth_ = 0;
};

} // namespace havlorn
