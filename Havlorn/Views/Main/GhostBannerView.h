// The banner that opens the Left behind page: all clear, or the count of
// left-behind trees with their agents and what stopping them frees, and
// "Stop All…", which only asks for the kill-all confirmation.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/GhostBannerText.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace havlorn {

class Banner;
class KitButton;

class GhostBannerView : public QWidget {
  public:
    GhostBannerView(std::function<void()> stopAll, QWidget* parent = nullptr);
    void set(const GhostBannerText& text);
    const GhostBannerText& text() const { return text_; }
    KitButton* stopAllButton() const { return stopAll_; }

  private:
    std::function<void()> onStopAll_;
    GhostBannerText text_;
    bool built_ = false;
    QVBoxLayout* column_;
    Banner* banner_ = nullptr;
    KitButton* stopAll_ = nullptr;
};

} // namespace havlorn
