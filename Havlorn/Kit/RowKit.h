// The small pieces of process rows: ActionTile (a square icon button),
// LockTile (stands in for the kill tile of a process that must not be
// signalled), PortChip, HealthDot, and the ghost row's OriginBadge and
// BadGhostIcon. Their colours and texts come from RowKitModel. A lock tile
// reads as one element saying its tooltip; the ghost icon is not read.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/RowKitModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>

namespace havlorn {

class ActionTile : public QAbstractButton {
  public:
    ActionTile(std::string symbol, ActionTileStyle style, std::function<void()> action,
               QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 26}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    ActionTileStyle style_;
};

class LockTile : public QWidget {
  public:
    explicit LockTile(const ProtectionReason& reason, QWidget* parent = nullptr);
};

class PortChip : public QWidget {
  public:
    explicit PortChip(std::uint16_t port, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

class HealthDot : public QWidget {
  public:
    explicit HealthDot(PortHealthTracker::Health health, QWidget* parent = nullptr);
    void setHealth(PortHealthTracker::Health health);
    QSize sizeHint() const override { return {7, 7}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    HealthDotLook look_;
};

class OriginBadge : public QWidget {
  public:
    explicit OriginBadge(const Origin& origin, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Origin origin_;
};

// The danger triangle at the start of every ghost row, in a 22-px column.
class BadGhostIcon : public QWidget {
  public:
    explicit BadGhostIcon(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {22, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace havlorn
