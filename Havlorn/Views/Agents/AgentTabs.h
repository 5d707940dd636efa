// The popover's Agents and Projects tabs and the agent-tool sections: the
// port and worktree section above the projects, the storm section above the
// Left behind list, the disk-write section and the local models. Each
// section watches the state fields it reads and keeps no state of its own;
// the tabs report their session or server rows for the arrow keys.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Sessions/SessionPages.h"
#include "Havlorn/Model/Sessions/ToolSections.h"
#include "Havlorn/Views/KeyedRows.h"
#include "Havlorn/Views/TabContents.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;
class MoreLink;
class PlanRings;
class PopRow;
class PopoverOps;
class ToolSettingRow;

// Holds a section's content and builds it anew only when its model changes.
template <typename M> class ModelBox {
  public:
    bool changed(const M& next) {
        if (built_ && next == model_) return false;
        model_ = next;
        built_ = true;
        return true;
    }
    const M& model() const { return model_; }

  private:
    M model_;
    bool built_ = false;
};

class PortWorktreeSection : public QWidget {
  public:
    PortWorktreeSection(AppState& state, std::function<void()> show, QWidget* parent);
    void update();

  private:
    AppState& state_;
    std::function<void()> show_;
    ModelBox<PortWorktreeSectionModel> box_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
};

class StormSection : public QWidget {
  public:
    StormSection(AppState& state, PopoverOps& ops, QWidget* parent);
    void update();

  private:
    AppState& state_;
    PopoverOps& ops_;
    ModelBox<StormSectionModel> box_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
};

class DiskWriteSection : public QWidget {
  public:
    DiskWriteSection(AppState& state, PopoverOps& ops, QWidget* parent);
    void update();
    ToolSettingRow* alertSetting() const { return alert_; }
    ToolSettingRow* autoQuitSetting() const { return autoQuit_; }

  private:
    AppState& state_;
    PopoverOps& ops_;
    ModelBox<DiskWriteSectionModel> box_;
    QWidget* alerts_ = nullptr;
    QVBoxLayout* column_;
    ToolSettingRow* alert_;
    ToolSettingRow* autoQuit_;
    Label* dryRun_;
};

class LocalModelsSection : public QWidget {
  public:
    LocalModelsSection(AppState& state, PopoverOps& ops, QWidget* parent);
    void update();
    ToolSettingRow* setting() const { return setting_; }

  private:
    AppState& state_;
    PopoverOps& ops_;
    ModelBox<LocalModelsSectionModel> box_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
    ToolSettingRow* setting_;
};

class AgentsTabView : public TabContentView {
  public:
    AgentsTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;
    PopoverController::Rows drawnRows() const override;
    PopRow* row(const std::string& key) const { return rows_->row(key); }
    PlanRings* planRings() const { return rings_; }

  private:
    void updateRings();
    TabContext ctx_;
    std::optional<std::string> selection_;
    PopHero* hero_;
    QWidget* sparkles_;
    PlanRings* rings_;
    QWidget* list_;
    std::unique_ptr<KeyedRows<PopRow>> rows_;
    MoreLink* more_;
    std::vector<AgentSession> shown_;
};

class ProjectsTabView : public TabContentView {
  public:
    ProjectsTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;
    PopoverController::Rows drawnRows() const override;
    PopRow* row(const std::string& key) const { return rows_->row(key); }
    PortWorktreeSection* portSection() const { return ports_; }

  private:
    TabContext ctx_;
    std::optional<std::string> selection_;
    PortWorktreeSection* ports_;
    PopHero* hero_;
    QWidget* list_;
    std::unique_ptr<KeyedRows<PopRow>> rows_;
    MoreLink* more_;
    std::vector<DevServer> drawn_;
};

// The Disk and Memory tabs' agent-tool content until the vitals views come.
class DiskToolsTabView : public TabContentView {
  public:
    DiskToolsTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>&) override;
    DiskWriteSection* section() const { return section_; }

  private:
    DiskWriteSection* section_;
};

class MemoryToolsTabView : public TabContentView {
  public:
    MemoryToolsTabView(TabContext context, QWidget* parent);
    void update(const std::optional<std::string>&) override;
    LocalModelsSection* section() const { return section_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    LocalModelsSection* section_;
};

} // namespace havlorn
