/*
 * Wraps a QSystemTrayIcon as a StatusIcon whose lifetime is its visibility: the constructor shows
 * it and the destructor hides it, so whoever holds the pointer from create() decides how long it
 * stays in the panel.
 */
#include "Havlorn/Shell/TrayIconFactory.h"

#include <QSystemTrayIcon>

namespace havlorn {

namespace {

class SystemStatusIcon final : public StatusIcon {
  public:
    SystemStatusIcon(const QIcon& icon, const QString& toolTip, std::function<void()> activated) {
        // Icon and tooltip before show(), so the host's first fetch already has them.
        icon_.setIcon(icon);
        icon_.setToolTip(toolTip);
        // The lambda owns the callback, and the connection ends with icon_, so no click is
        // delivered once this object is gone. Other reasons, such as Context or MiddleClick, are
        // ignored.
        QObject::connect(&icon_, &QSystemTrayIcon::activated,
                         [activated = std::move(activated)](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 activated();
                         });
        icon_.show();
    }
    ~SystemStatusIcon() override { icon_.hide(); }

    void setIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString& text) override { icon_.setToolTip(text); }

  private:
    QSystemTrayIcon icon_;
};

} // namespace

std::unique_ptr<StatusIcon> SystemTrayIconFactory::create(const QIcon& icon, const QString& toolTip,
                                                          std::function<void()> activated) {
    return std::make_unique<SystemStatusIcon>(icon, toolTip, std::move(activated));
}

} // namespace havlorn
