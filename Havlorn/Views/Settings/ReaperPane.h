// The Reaper pane: the runaway-CPU rule, the trigger rules with the dry-run
// switch, what the reaper may catch, the review of the last week's dry runs,
// the optional session-end hook with the snippets for agents without hooks,
// and the kill-log totals. Controls go through one SettingsBinder; the
// review is read on the I/O pool when shown and whenever the kill log
// changes; the hook file is read and written here, on the GUI thread.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/ReaperTexts.h"
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"
#include "Havlorn/Views/Settings/SettingsPanes.h"

#include "HavlornCore/control/KillLogSummary.h"
#include "HavlornCore/integrations/HookInstaller.h"
#include "HavlornCore/reaper/ReaperRules.h"

#include <QPointer>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace havlorn {

class KillLogTotalsSection;
class SettingsBinder;

class DryRunReviewSection : public QWidget {
  public:
    explicit DryRunReviewSection(AppState& state, QWidget* parent = nullptr);
    // Asks for the review as of now; a later ask wins.
    void reload();
    // Lays out a review (the pane's own answers come through reload()).
    void apply(const DryRunReview& review);
    QWidget* body() const { return body_; }
    Label* summary() const { return summary_; }
    // Null while the confirmation row is not shown.
    QPushButton* keepButton() const;
    QPushButton* turnOffButton() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppState& state_;
    std::uint64_t generation_ = 0;
    std::optional<DryRunReview> review_;
    ReaperTexts::Review shown_;
    Label* summary_;
    QVBoxLayout* slot_;
    QWidget* body_ = nullptr;
};

class ReaperHookSection : public QWidget {
  public:
    explicit ReaperHookSection(AppState& state, QWidget* parent = nullptr);
    // Reads the tool and the settings file again.
    void rebuild();
    std::optional<HookInstaller> installer() const;
    Label* status() const { return status_; }
    QPushButton* button() const { return button_; }
    Label* message() const { return message_; }
    Label* toolMissing() const { return missing_; }
    DiffPreviewDialog* sheet() const { return sheet_; }
    // A preview is being made off the GUI thread; its sheet or message follows.
    bool previewing() const { return previewing_; }

  private:
    void preview();
    void install();
    void remove();
    void setMessage(const std::string& text);

    AppState& state_;
    QWidget* hookRows_;
    QWidget* hookRow_;
    QWidget* missingRow_;
    QWidget* messageRow_;
    Label* missing_;
    Label* status_;
    QPushButton* button_;
    Label* explanation_;
    Label* message_;
    bool installed_ = false;
    QPointer<DiffPreviewDialog> sheet_;
    bool previewing_ = false;
};

class ReaperPane : public SettingsPageView {
  public:
    explicit ReaperPane(SettingsWindow& window);
    void appear() override;
    Kit::Stepper* runawayLimit() const { return runawayLimit_; }
    QCheckBox* ruleSwitch(ReaperRules::Rule rule) const;
    QCheckBox* dryRunSwitch() const { return dryRun_; }
    QComboBox* interval() const { return interval_; }
    QComboBox* minimumAge() const { return minimumAge_; }
    DryRunReviewSection* review() const { return review_; }
    ReaperHookSection* hook() const { return hook_; }
    KillLogTotalsSection* totals() const { return totals_; }

  private:
    SettingsBinder* binder_;
    Kit::Stepper* runawayLimit_;
    std::vector<std::pair<ReaperRules::Rule, QCheckBox*>> rules_;
    QCheckBox* dryRun_;
    QComboBox* interval_;
    QComboBox* minimumAge_;
    DryRunReviewSection* review_;
    ReaperHookSection* hook_;
    KillLogTotalsSection* totals_;
};

} // namespace havlorn
