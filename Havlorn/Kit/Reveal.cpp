/*
 * Turns a list of paths into file URIs and sends them in one asynchronous D-Bus call; the reply
 * handler either reports success or starts xdg-open. The free functions forward to one shared
 * port, which is created on first use unless setPort has already put another in place.
 */
#include "Havlorn/Kit/Reveal.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace havlorn {

namespace {

constexpr int fileManagerTimeoutMs = 5000;

std::shared_ptr<RevealPort>& installed() {
    static std::shared_ptr<RevealPort> port;
    return port;
}

} // namespace

QString DesktopReveal::folderToOpen(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return info.absoluteFilePath();
    return info.absolutePath();
}

void DesktopReveal::showItems(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList uris;
    for (const QString& p : paths)
        uris << QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
    auto call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, fileManagerTimeoutMs), QCoreApplication::instance());
    const QString folder = folderToOpen(paths.constFirst());
    // The handler works on copies of the folder and the callback, never on this object, because
    // setPort may replace the port before the reply arrives.
    auto done = onDone;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, done] {
        watcher->deleteLater();
        if (!watcher->isError()) {
            if (done) done("FileManager1");
            return;
        }
        // An argv, never a shell: the folder name is outside text.
        QProcess::startDetached("xdg-open", {folder});
        if (done) done("xdg-open " + folder);
    });
}

void Reveal::showItems(const QStringList& paths) {
    if (!installed()) installed() = std::make_shared<DesktopReveal>();
    installed()->showItems(paths);
}

void Reveal::setPort(std::shared_ptr<RevealPort> port) { installed() = std::move(port); }

} // namespace havlorn
