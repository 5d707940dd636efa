/*
 * Fills a context menu for one storage item and carries out its actions through the shell's
 * clipboard, the file manager and the protected folders. Items whose path does not start with a
 * slash get the command entry alone.
 */
#include "Havlorn/Views/Storage/DiskItemMenu.h"

#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Model/Storage/CommandPreview.h"
#include "Havlorn/State/AppState.h"
#include "HavlornCore/disk/DiskItemCommand.h"
#include "HavlornCore/disk/HomePath.h"

#include <QDir>
#include <QMenu>

#include <filesystem>

namespace havlorn::DiskItemMenu {

// Without a shell the request is dropped silently.
void copy(AppState& state, const std::string& text) {
    if (state.shell()) state.shell()->clipboard(text);
}

void protect(AppState& state, const DiskItem& item) {
    // The running user's home, not the scan's: the stored entry is "~/..." for their folders.
    state.protectFolder(HomePath::display(item.path, QDir::homePath().toStdString()));
}

void fill(QMenu& menu, AppState& state, const DiskItem& item, const std::string& home) {
    const bool onDisk = item.path.starts_with('/');
    if (onDisk) {
        // The error_code overload keeps a failing lookup from throwing; the entry is then merely
        // disabled.
        std::error_code ec;
        QAction* show = menu.addAction(QString::fromUtf8(showText), [path = item.path] {
            Reveal::showItems({QString::fromStdString(path)});
        });
        show->setEnabled(std::filesystem::exists(item.path, ec));
        menu.addAction(QString::fromUtf8(copyPathText), [&state, path = item.path] { copy(state, path); });
    }
    // Actions run after fill() has returned, so they copy the item and home. The state is held by
    // reference and must outlive the menu.
    QAction* command = menu.addAction(QString::fromUtf8(copyCommandText),
                                      [&state, item, home] { copy(state, commandPreview(item, home)); });
    command->setEnabled(commandArgv(item).has_value());
    if (onDisk) {
        menu.addSeparator();
        menu.addAction(QString::fromUtf8(protectText), [&state, item] { protect(state, item); });
    }
}

} // namespace havlorn::DiskItemMenu
