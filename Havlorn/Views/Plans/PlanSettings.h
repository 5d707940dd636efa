// The plan-usage block of the Integrations pane: the switch, one editor per
// Claude account (name, masked token, status and percentages), the add row,
// the 90 % alert switch and the note on tokens; then the plans Havlorn cannot
// follow yet, with the reason. Only the typed name and token live here;
// everything else is read from PlanUsage and its preferences on each change.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornLogic/plan-usage/PlanAccount.h"

#include <QWidget>

#include <map>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;
class SettingsGroup;

class PlanAccountRow : public QWidget {
  public:
    PlanAccountRow(AppState& state, PlanAccount account, QWidget* parent = nullptr);
    // Status, percentages, placeholder and buttons from the model; the typed
    // texts stay.
    void refresh();
    void setAccount(PlanAccount account) { account_ = std::move(account); }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* tokenField() const { return token_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* forgetButton() const { return forget_; }
    QPushButton* removeButton() const { return remove_; }
    Label* status() const { return status_; }
    Label* session() const { return session_; }
    Label* week() const { return week_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppState& state_;
    PlanAccount account_;
    QLineEdit* name_;
    QLineEdit* token_;
    QPushButton* remove_ = nullptr;
    QPushButton* forget_;
    QPushButton* save_;
    Label* status_;
    Label* session_;
    Label* week_;
};

// The four plans that cannot be shown, each with its reason and a chip.
class OtherPlansList : public QWidget {
  public:
    explicit OtherPlansList(QWidget* parent = nullptr);
};

class PlanUsageSection : public QWidget {
  public:
    explicit PlanUsageSection(AppState& state, QWidget* parent = nullptr);
    void refresh();
    QCheckBox* enabledToggle() const { return enabled_; }
    QCheckBox* alertToggle() const { return alert_; }
    QLineEdit* newName() const { return newName_; }
    QPushButton* addButton() const { return add_; }
    PlanAccountRow* row(const std::string& id) const;
    std::size_t rowCount() const { return rows_.size(); }
    Label* caption() const;

  private:
    void syncRows();

    AppState& state_;
    SettingsGroup* group_;
    QCheckBox* enabled_;
    QWidget* accountsFrame_;
    QVBoxLayout* accountsColumn_;
    QWidget* addFrame_;
    QLineEdit* newName_;
    QPushButton* add_;
    QWidget* alertFrame_;
    QCheckBox* alert_;
    std::map<std::string, PlanAccountRow*> rows_;
};

} // namespace havlorn
