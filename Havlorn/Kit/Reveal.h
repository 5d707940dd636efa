// "Show in File Manager": every reveal of the application goes through
// Reveal::showItems, a port so tests record it. The desktop implementation
// asks org.freedesktop.FileManager1.ShowItems for the items' file URIs and,
// when no file manager answers, opens the folder with xdg-open (a folder
// itself, or the folder holding a file).
// Thread-safety: GUI thread.
#pragma once

#include <QDBusConnection>
#include <QStringList>

#include <functional>
#include <memory>

namespace havlorn {

class RevealPort {
  public:
    virtual ~RevealPort() = default;
    virtual void showItems(const QStringList& paths) = 0;
};

class DesktopReveal final : public RevealPort {
  public:
    explicit DesktopReveal(const QDBusConnection& bus = QDBusConnection::sessionBus()) : bus_(bus) {}
    void showItems(const QStringList& paths) override;

    // Called after each request with what was done: "FileManager1" or "xdg-open <folder>".
    std::function<void(const QString&)> onDone;

    static QString folderToOpen(const QString& path);

  private:
    QDBusConnection bus_;
};

namespace Reveal {
// Through the installed port (the desktop's on the session bus by default).
void showItems(const QStringList& paths);
void setPort(std::shared_ptr<RevealPort> port);
} // namespace Reveal

} // namespace havlorn
