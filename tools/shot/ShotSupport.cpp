#include "tools/shot/ShotSupport.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include <QApplication>

#include <memory>

namespace havlorn::shot {

void placeLeftoverRules(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path rules = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "leftovers.json";
    const fs::path bin = root / "bin";
    std::error_code ec;
    fs::create_directories(bin, ec);
    fs::copy_file(rules, bin / "leftovers.json", ec);
}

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

QImage mainWindow(AppState& state, PopoverOps& ops, const std::string& tab,
                  const std::function<void(MainWindow&)>& setUp, QSize size) {
    if (!size.isValid()) size = MainWindow::defaultSize;
    GivenFileChooser files(std::nullopt);
    state.preferences().setString("mainWindowTab", tab);
    MainWindow window(state, ops, files);
    window.resize(size);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    settle();
    if (setUp) {
        setUp(window);
        settle();
    }
    window.resize(size);
    settle();
    QImage image = window.grab().toImage();
    window.hide();
    return image;
}

QImage popover(AppState& state, PopoverOps& ops, PopoverTab tab) {
    PopoverView view(state, ops);
    view.setAnimationsEnabled(false);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setTab(tab);
    view.show();
    settle();
    view.adjustSize();
    settle();
    QImage image = view.grab().toImage();
    view.hide();
    return image;
}

QImage widget(QWidget& w, QSize size) {
    w.setAttribute(Qt::WA_DontShowOnScreen);
    w.setAutoFillBackground(true);
    w.resize(size);
    w.show();
    settle();
    return w.grab().toImage();
}

} // namespace havlorn::shot
