// Reads and clicks the painted launch-agent rows as a user would: texts from
// the list's model, clicks on the buttons where the list draws them.
#pragma once

#include "Havlorn/Views/Settings/LaunchAgentRows.h"
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"

#include <QTest>

#include <optional>
#include <string>

namespace havlorn::test {

// The first row of `label`; with `action`, the first that offers it (a unit
// and its disabled copy share a label).
inline std::optional<int> agentRow(const LaunchAgentsPane& pane, const std::string& label,
                                   const QString& action = {}) {
    const auto& model = pane.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto at = model.index(row);
        if (at.data(Qt::DisplayRole).toString().toStdString() == label &&
            (action.isEmpty() || at.data(LaunchAgentListModel::ActionRole).toString() == action))
            return row;
    }
    return std::nullopt;
}

inline QString agentData(const LaunchAgentsPane& pane, const std::string& label, int role) {
    const auto row = agentRow(pane, label);
    return row ? pane.model().index(*row).data(role).toString() : QString();
}

inline QString agentStatus(const LaunchAgentsPane& pane, const std::string& label) {
    return agentData(pane, label, LaunchAgentListModel::StatusRole);
}

// "disable", "enable", or empty for a row without buttons (or no such row).
inline QString agentAction(const LaunchAgentsPane& pane, const std::string& label) {
    return agentData(pane, label, LaunchAgentListModel::ActionRole);
}

// Clicks a row's button where it is drawn; false when the row has none.
inline bool clickAgentButton(LaunchAgentsPane& pane, const std::string& label, const QString& action = {},
                             LaunchAgentRows::Button which = LaunchAgentRows::Button::toggle) {
    const auto row = agentRow(pane, label, action);
    if (!row) return false;
    const QRect button = pane.rows()->buttonRect(*row, which);
    if (button.isEmpty()) return false;
    QTest::mouseClick(pane.rows()->viewport(), Qt::LeftButton, {}, button.center());
    return true;
}

} // namespace havlorn::test
