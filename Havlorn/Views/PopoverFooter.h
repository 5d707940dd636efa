// The popover's bottom row: Open Havlorn, Settings and Quit, with Ctrl+R
// (refresh), Ctrl+, (settings) and Ctrl+Q (quit) on the popover. Open and
// Settings stay disabled until the shell has those windows.
// Thread-safety: GUI thread.
#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>

namespace havlorn {

// A symbol and an optional title on the card look (radius 9), at least 28 px
// high; 34 px wide without a title.
class FooterButton : public QAbstractButton {
  public:
    FooterButton(std::string symbol, const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    QString title_;
};

class PopoverFooter : public QWidget {
  public:
    struct Actions {
        std::function<void()> openMain;
        std::function<void()> openSettings;
        std::function<void()> refresh;
        std::function<void()> quit;
    };
    // `shortcuts`: the widget the key shortcuts hang on (the whole popover).
    PopoverFooter(Actions actions, QWidget* shortcuts, QWidget* parent = nullptr);
    void setAvailable(bool main, bool settings);

    FooterButton* openButton() const { return open_; }
    FooterButton* settingsButton() const { return settings_; }
    FooterButton* quitButton() const { return quit_; }

  private:
    FooterButton* open_;
    FooterButton* settings_;
    FooterButton* quit_;
};

} // namespace havlorn
