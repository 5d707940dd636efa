// Makes the status items' panel icons. The shell's factory makes
// QSystemTrayIcons; tests hand in a fake that records what each icon was given.
// Thread-safety: GUI thread.
#pragma once

#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

namespace havlorn {

// One icon in the panel. It shows from creation until it is destroyed.
class StatusIcon {
  public:
    virtual ~StatusIcon() = default;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& text) = 0;
};

class TrayIconFactory {
  public:
    virtual ~TrayIconFactory() = default;
    // `activated` runs on a click (or a panel's Activate) on the icon.
    virtual std::unique_ptr<StatusIcon> create(const QIcon& icon, const QString& toolTip,
                                               std::function<void()> activated) = 0;
};

// QSystemTrayIcon, which Qt puts on StatusNotifierItem or an XEmbed tray.
class SystemTrayIconFactory final : public TrayIconFactory {
  public:
    std::unique_ptr<StatusIcon> create(const QIcon& icon, const QString& toolTip,
                                       std::function<void()> activated) override;
};

} // namespace havlorn
