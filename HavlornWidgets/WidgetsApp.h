// The desktop-widgets program without its main(): one WidgetWindow per chosen
// widget, fed by one SnapshotFeed. The list of widgets and each window's
// position are kept in the given settings, so the next start shows the same
// widgets where they were left. The right-click menu adds a widget not shown,
// removes the clicked one (removing the last quits) or quits.
// Thread-safety: GUI thread.
#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the standard library's C++20 headers
#include "HavlornWidgets/SnapshotFeed.h"
#endif
#include "HavlornWidgets/WidgetWindow.h"

#include <QObject>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSettings;

namespace havlorn {

struct WidgetsAppOptions {
    std::vector<DesktopWidget> widgets;
    std::optional<std::filesystem::path> folder; // the group folder; none when it could not be had
    ClockSetting clock;
};

class WidgetsApp : public QObject {
    Q_OBJECT

  public:
    // `settings` outlives this.
    WidgetsApp(WidgetsAppOptions options, QSettings& settings, QObject* parent = nullptr);
    ~WidgetsApp() override;

    // The list of the last run (the "widgets" key), as stored.
    static std::vector<std::string> savedWidgets(QSettings& settings);

    void showAll();
    void add(DesktopWidget widget);
    // The last one gone, the program quits.
    void remove(DesktopWidget widget);

    std::vector<DesktopWidget> widgets() const;
    WidgetWindow* window(DesktopWidget widget) const;
    SnapshotFeed& feed() { return feed_; }
    // The right-click menu of one window; the caller owns it.
    QMenu* menuFor(DesktopWidget widget);

  Q_SIGNALS:
    void quitRequested();

  private:
    WidgetWindow* open(DesktopWidget widget);
    QPoint placement(DesktopWidget widget, const QSize& size) const;
    void savePosition(DesktopWidget widget, QPoint topLeft);
    void saveList();

    QSettings& settings_;
    ClockSetting clock_;
    SnapshotFeed feed_;
    std::vector<DesktopWidget> order_;
    std::map<DesktopWidget, std::unique_ptr<WidgetWindow>> windows_;
};

} // namespace havlorn
