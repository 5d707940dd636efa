#include "tools/shot/ShotSupport.h"

#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include <QApplication>

#include <memory>

namespace havlorn::shot {

void settle(AppState* state) {
    for (int i = 0; i < 5; ++i) {
        if (state) state->ioPool().waitForDone();
        QApplication::processEvents();
    }
}

QImage settingsPane(AppState& state, SettingsPane pane, const std::function<void(SettingsWindow&)>& setUp) {
    auto window = std::make_unique<SettingsWindow>(state, SettingsContext{});
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->resize(SettingsWindow::defaultWidth, SettingsWindow::defaultHeight);
    window->select(pane);
    window->show();
    settle();
    setUp(*window);
    settle();
    auto picture = window->grab().toImage();
    window->hide();
    settle();
    return picture;
}

} // namespace havlorn::shot
