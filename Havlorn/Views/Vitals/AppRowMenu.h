// The context menu of an app's row in the per-app tables and the Apps tab:
// built from AppRowMenuModel when it opens, its actions go to AppActions,
// the pin store, the alert rules and the clipboard.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/AppRowMenuModel.h"
#include "HavlornCore/vitals/AppUsage.h"

#include <QMenu>

namespace havlorn {

class AppActions;
class AppState;

class AppRowMenu : public QMenu {
  public:
    AppRowMenu(AppState& state, AppActions& actions, AppUsage app, QWidget* parent = nullptr);
    static AppRowMenuInput inputFor(AppState& state, AppActions& actions, const AppUsage& app);

  private:
    void fill(QMenu* menu, const std::vector<AppRowMenuItem>& items);
    void run(const AppRowMenuItem& item);

    AppState& state_;
    AppActions& actions_;
    AppUsage app_;
};

} // namespace havlorn
