// The Integrations pane: the command-line tool's link in ~/.local/bin (or a
// note when a package put the tool on PATH), the MCP server's switch, the
// agents' set-up texts, an agent's pending quit request, and the tools
// block, read on the I/O pool every 5 s while shown; then the plan-usage
// slot and the outcome of the last link action.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/IntegrationsModel.h"
#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "HavlornLogic/mcp/MCPConfigSnippet.h"

#include <QPointer>

#include <array>
#include <optional>

class QCheckBox;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace havlorn {

class Label;

// The MCP server's switch, pending request, agent buttons and tools block.
class MCPIntegrationSection : public QWidget {
  public:
    MCPIntegrationSection(AppState& state, SettingsGroup* group);
    QCheckBox* toggle() const { return toggle_; }
    QPushButton* clientButton(MCPClient client) const;
    Label* destination() const { return destination_; }
    Label* setupText() const { return setup_; }
    QWidget* promptBox() const { return prompt_; }
    QPushButton* allowQuit() const { return allow_; }
    QPushButton* notNow() const { return deny_; }
    QWidget* toolsBlock() const { return tools_; }
    // Reads the log now (the timer does so every 5 s while shown).
    void readLog();
    // Shows a block read from the log: only texts and visibility change, the
    // rows are made once.
    void apply(const IntegrationsModel::ToolsBlock& block);
    // Draws the section again from the state; the setup text asks for the
    // command's path afresh, so it follows the link installed or removed.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void copy(MCPClient client);
    void answerAllow();

    AppState& state_;
    QCheckBox* toggle_;
    QWidget* prompt_;
    Label* promptTitle_;
    Label* promptDetail_;
    QPushButton* allow_;
    QPushButton* deny_;
    std::vector<QPushButton*> clients_;
    Label* destination_;
    Label* setup_;
    std::optional<MCPClient> copied_;
    QWidget* tools_;
    std::vector<Label*> counts_; // in MCPCallStats::tools order
    QWidget* callLog_;
    struct CallRow {
        Label* time;
        Label* tool;
        Label* summary;
        Label* result;
    };
    std::array<CallRow, IntegrationsModel::recentCalls> calls_{};
    QTimer* timer_;
    bool reading_ = false;
};

class IntegrationsPane : public SettingsPageView {
  public:
    explicit IntegrationsPane(SettingsWindow& window);
    void appear() override;
    Label* cliStatus() const { return status_; }
    Label* cliNote() const { return note_; }
    QPushButton* cliAction() const { return action_; }
    Label* adminLine() const { return admin_; }
    Label* outcome() const { return outcome_; }
    MCPIntegrationSection* mcp() const { return mcp_; }

  private:
    void refresh();
    void run();

    Label* note_;
    QWidget* noteRow_;
    QWidget* linkRows_;
    QWidget* linkRow_;
    Label* status_;
    Label* linkPath_;
    QPushButton* action_;
    Label* admin_;
    MCPIntegrationSection* mcp_;
    Label* outcome_;
    bool installed_ = false;
};

} // namespace havlorn
