// The rows of the session and server lists: a generic compact popover row
// (symbol or dot, title, subtitle, optional bar, value, trailing actions),
// the dev-server row, the agent-session row and the one-line setting row of
// the agent-tool sections. Outside text goes through plain labels only.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Sessions/ServerRowModel.h"
#include "Havlorn/Model/Sessions/SessionRowModel.h"
#include "Havlorn/Views/ListRow.h"

#include <QCheckBox>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;
class QGraphicsOpacityEffect;

namespace havlorn {

class ActionTile;
class Chip;
class HealthDot;
class Label;
class OriginBadge;
class PopoverOps;
class PortChip;
class ProgressBar;
class Spinner;

// A compact row: a leading symbol or a coloured dot, title over subtitle,
// an optional bar under them, the value and the caller's trailing widgets.
class PopRow : public ListRow {
  public:
    PopRow(const std::string& symbol, QWidget* parent = nullptr);
    void set(const QString& title, const QString& subtitle, const QString& value,
             std::optional<ColorRef> dot = std::nullopt, std::optional<double> fraction = std::nullopt,
             ColorRef tint = ColorRole::lavender);
    void setSelected(bool selected);
    // An app's icon name: drawn in place of the symbol when the theme has it.
    void setIcon(const QString& icon);
    // Trailing widgets go here, left to right.
    QHBoxLayout* actions() const { return actions_; }
    std::function<void()> clicked;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void activated() override;

  private:
    class Lead;
    Lead* lead_;
    Label* title_;
    Label* subtitle_;
    QVBoxLayout* lines_;
    ProgressBar* bar_ = nullptr;
    Label* value_;
    QHBoxLayout* actions_;
    bool selected_ = false;
};

// One element named by its spoken summary, its shown tiles inside it; its
// accessible action "Kill" stops the server only when it is stoppable.
class ServerRow : public ListRow {
  public:
    static inline const QString killAction = QStringLiteral("Kill");

    ServerRow(const DevServer& server, PopoverOps& ops, QWidget* parent = nullptr);
    void set(const DevServer& server, bool selected, PortHealthTracker::Health health, bool killing,
             Timestamp now);
    const ServerRowModel& model() const { return model_; }
    const DevServer& server() const { return server_; }
    void run(ServerRowModel::MenuAction action);
    std::function<void(const DevServer&)> clicked;
    // Tab or Shift+Tab landed on the row.
    std::function<void(const DevServer&)> tabbed;

    // Heights for widths are remembered: the layouts above ask the same few
    // widths many times per pass, and the name can wrap.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { apply(); }
    void activated() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void apply();

    DevServer server_;
    PopoverOps& ops_;
    ServerRowModel model_;
    bool built_ = false;
    bool selected_ = false;
    bool killing_ = false;
    PortHealthTracker::Health health_ = PortHealthTracker::Health::unknown;
    Timestamp now_;
    QGraphicsOpacityEffect* opacity_;
    // Holds the row's layout, so the heights above come through heightForWidth.
    QWidget* body_;
    mutable std::vector<std::pair<int, int>> heights_;
    HealthDot* dot_;
    QHBoxLayout* portLine_;
    PortChip* chip_ = nullptr;
    Label* morePorts_;
    Label* name_;
    Label* branch_;
    Label* access_;
    QHBoxLayout* facts_;
    QWidget* ghostMark_;
    Chip* framework_;
    Label* factName_;
    Label* uptime_;
    Label* memory_;
    Label* pid_;
    ActionTile* open_;
    QWidget* slot_;
    QWidget* lock_ = nullptr;
    Spinner* spinner_;
    ActionTile* kill_;
};

// One element of its label, the quit tile inside it while shown; its
// accessible action "Quit session" asks for the quit plan, also while the
// row shows its spinner.
class AgentSessionRow : public ListRow {
  public:
    AgentSessionRow(const AgentSession& session, PopoverOps& ops, QWidget* parent = nullptr);
    void set(const AgentSession& session, bool selected, const std::set<std::string>& killing, Timestamp now);
    const SessionRowModel& model() const { return model_; }
    const AgentSession& session() const { return session_; }
    ActionTile* quitTile() const { return quit_; }
    std::function<void(const AgentSession&)> clicked;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { apply(); }
    void activated() override;

  private:
    void apply();

    AgentSession session_;
    PopoverOps& ops_;
    SessionRowModel model_;
    bool built_ = false;
    bool selected_ = false;
    std::set<std::string> killing_;
    Timestamp now_;
    QHBoxLayout* firstLine_;
    OriginBadge* badge_ = nullptr;
    Label* activity_;
    Label* details_;
    Label* started_;
    Spinner* spinner_;
    ActionTile* quit_;
};

// A small switch tinted lavender.
class MiniSwitch : public QCheckBox {
  public:
    explicit MiniSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 15}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Title over caption, an optional value and the switch; a disabled row is
// drawn at 0.55 and its switch ignores clicks.
class ToolSettingRow : public QWidget {
  public:
    ToolSettingRow(const QString& title, std::function<void(bool)> changed, QWidget* parent = nullptr);
    void set(const QString& caption, const std::optional<QString>& value, bool on, bool enabled);
    MiniSwitch* toggle() const { return switch_; }

  private:
    Label* caption_;
    Label* value_;
    MiniSwitch* switch_;
    QGraphicsOpacityEffect* opacity_;
};

} // namespace havlorn
