// A titled card around any content: the title in the secondary style, a
// trailing widget at the right end of the header, then the content, padded
// 12 px on the card look at radius 14.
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

  private:
    Label* title_;
    QVBoxLayout* content_;
};

} // namespace havlorn
