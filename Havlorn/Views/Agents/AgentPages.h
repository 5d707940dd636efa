// The main window's Agents and Projects pages. Agents: the heading, the
// session quit confirmation inline while one is pending (the no-tray strip
// shows it instead), one card per session with its row and what it started.
// Projects: the servers grouped into projects by folder, biggest first, each
// server row expanding its process detail on a click; a project's rows are a
// ServerListView, so only the rows in view have widgets.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Sessions/SessionPages.h"
#include "Havlorn/Views/Main/PageKeys.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace havlorn {

class AgentSessionRow;
class AppState;
class Card;
class ChildLines;
class Label;
class PopoverOps;
class RowDetailView;
class SectionCard;
class SectionTitle;
class ServerListView;
class ServerRow;
class ServerRowHeights;
class SessionQuitSheet;

class AgentsPage : public QWidget, public PageKeys {
  public:
    AgentsPage(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);
    void refresh();
    // The inline session sheet's cancel and default buttons.
    bool answerEscape() override;
    bool acceptDefault() override;
    AgentSessionRow* row(const std::string& sessionID) const;
    SessionQuitSheet* confirmation() const { return confirm_; }

  private:
    struct CardWidgets {
        SectionCard* card;
        AgentSessionRow* row;
        QAbstractButton* quit;
        Label* started;
        ChildLines* children;
    };
    CardWidgets makeCard(const AgentSession& session);

    AppState& state_;
    PopoverOps& ops_;
    SectionTitle* title_;
    Card* confirmBox_;
    SessionQuitSheet* confirm_ = nullptr;
    QWidget* empty_;
    QWidget* cards_ = nullptr;
    QVBoxLayout* column_;
    AgentsPageModel model_;
    bool built_ = false;
    // One per session, in order.
    std::vector<CardWidgets> cardWidgets_;
    std::map<std::string, AgentSessionRow*> rows_;
};

class ProjectsPage : public QWidget, public PageKeys {
  public:
    ProjectsPage(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);
    ~ProjectsPage() override;
    void refresh();
    // Escape closes the open row.
    bool answerEscape() override;
    // The row of `serverID` while it has a widget (it is in or near the shown part).
    ServerRow* row(const std::string& serverID) const;
    // The open row's detail, while a row is open.
    RowDetailView* detail() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    struct CardWidgets {
        SectionCard* card;
        Label* bytes;
        ServerListView* list;
    };
    void rowClicked(const DevServer& server);
    void moveCursor(const std::string& id);
    // Gives the keyboard's row the focus, once its widget shows.
    void focusCursor();

    AppState& state_;
    PopoverOps& ops_;
    SectionTitle* title_;
    QWidget* empty_;
    QWidget* groups_ = nullptr;
    QVBoxLayout* column_;
    ProjectsPageModel model_;
    bool built_ = false;
    std::unique_ptr<ServerRowHeights> heights_;
    std::vector<CardWidgets> cardWidgets_;
    // The card whose list holds the open row.
    ServerListView* open_ = nullptr;
    // The server the keyboard is on, by id.
    std::optional<std::string> cursor_;
};

} // namespace havlorn
