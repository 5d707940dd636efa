// The big-file finder's chips: ScopeChip, a pill button that is on or off
// (sizes and folders; a screen reader hears it selected while on), and
// FlowChips, the folder chips on one line when the width allows, else the
// first three over the other two.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/cleanup/BigFileScanner.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace havlorn {

class BigFilesState;

class ScopeChip : public QAbstractButton {
  public:
    explicit ScopeChip(const QString& title, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool on_ = false;
};

class FlowChips : public QWidget {
  public:
    static constexpr int spacing = 6;

    FlowChips(BigFilesState& state, std::vector<BigFileScope> scopes, QWidget* parent = nullptr);
    // Whether the chips stand on one line at the current width.
    bool oneLine() const { return oneLine_; }
    ScopeChip* chip(BigFileScope scope) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    bool fits(int width) const;
    void place();

    BigFilesState& state_;
    std::vector<BigFileScope> scopes_;
    std::vector<ScopeChip*> chips_;
    bool oneLine_ = true;
};

} // namespace havlorn
