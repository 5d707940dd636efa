#include "Havlorn/Kit/Theme.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/KitStyle.h"

#include <QApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <vector>

namespace havlorn {

namespace {

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";
// Debian 12's portal has no contrast key of its own; its GTK backend passes
// these GNOME settings on.
constexpr const char* a11yGroup = "org.gnome.desktop.a11y.interface";
constexpr const char* contrastKey = "high-contrast";
constexpr const char* interfaceGroup = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

std::optional<bool> boolOf(const QVariant& value) {
    QVariant v = value;
    for (int depth = 0;
         depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    if (v.typeId() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}
// The portal is D-Bus activated on first use; a missing one answers at once.
constexpr int portalTimeoutMs = 2000;
// What SLOT() makes, written out: QtDBus matches the text as it stands, without normalising spaces.
constexpr const char* settingChangedSlot = "1portalSettingChanged(QDBusMessage)";

} // namespace

Theme& Theme::instance() {
    static Theme* theme = new Theme; // lives as long as the process, past QApplication
    return *theme;
}

std::optional<Appearance> Theme::fromEnvironment() {
    const char* v = std::getenv("HAVLORN_THEME");
    if (!v) return std::nullopt;
    const std::string_view text(v);
    if (text == "dark") return Appearance::dark;
    if (text == "light") return Appearance::light;
    return std::nullopt;
}

std::optional<Appearance> Theme::fromColorScheme(const QVariant& value) {
    QVariant v = value;
    for (int depth = 0;
         depth < 4 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme == 1 ? Appearance::dark : Appearance::light;
}

QPalette Theme::palette(Appearance a) { return Kit::kitPalette(a); }

void Theme::start(const QDBusConnection& bus) {
    if (started_) return;
    started_ = true;
    // The platform's own window colour, read before Fusion's palette replaces it.
    const Appearance platform = Kit::appearanceOf(QGuiApplication::palette());
    QApplication::setStyle(Kit::makeStyle());

    if (const char* c = std::getenv("HAVLORN_CONTRAST"); c && std::string_view(c) == "1") {
        contrastForced_ = true;
        contrast_ = true;
    }
    QDBusConnection connection(bus);
    if (auto env = fromEnvironment()) {
        apply(*env, Source::environment);
        // Shots and tests decide everything themselves.
        return;
    }
    if (!connection.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                            settingChangedSlot))
        qWarning("Theme: cannot follow the portal's settings: %s",
                 qPrintable(connection.lastError().message()));
    readAccessibility(connection);
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
    call << QString(appearanceGroup) << QString(colorSchemeKey);
    const QDBusMessage reply = connection.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        if (auto a = fromColorScheme(reply.arguments().constFirst())) {
            apply(*a, Source::portal);
            return;
        }
    apply(platform, Source::windowColour);
}

void Theme::force(Appearance appearance) { apply(appearance, Source::forced); }

void Theme::readAccessibility(QDBusConnection& connection) {
    for (const auto& [group, key] :
         {std::pair{a11yGroup, contrastKey}, std::pair{interfaceGroup, animationsKey}}) {
        auto call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
        call << QString(group) << QString(key);
        const QDBusMessage reply = connection.call(call, QDBus::Block, portalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            applySetting(group, key, reply.arguments().constFirst());
    }
}

void Theme::applySetting(const QString& group, const QString& key, const QVariant& value) {
    const auto on = boolOf(value);
    if (!on) return;
    if (group == a11yGroup && key == contrastKey && !contrastForced_)
        setIncreasedContrast(*on);
    else if (group == interfaceGroup && key == animationsKey)
        setAnimationsEnabled(*on);
}

void Theme::setIncreasedContrast(bool on) {
    if (on == contrast_) return;
    contrast_ = on;
    for (QWidget* window : QApplication::topLevelWidgets())
        window->update();
    Q_EMIT contrastChanged(on);
}

void Theme::setAnimationsEnabled(bool on) {
    if (on == animations_) return;
    animations_ = on;
    Q_EMIT animationsChanged(on);
}

void Theme::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    if (args.size() != 3) return;
    applySetting(args[0].toString(), args[1].toString(), args[2]);
    if (args[0].toString() != appearanceGroup || args[1].toString() != colorSchemeKey) return;
    if (source_ == Source::environment || source_ == Source::forced) return;
    if (auto a = fromColorScheme(args[2])) apply(*a, Source::portal);
}

void Theme::apply(Appearance appearance, Source source) {
    source_ = source;
    const bool change = appearance != appearance_ || QApplication::palette() != palette(appearance);
    appearance_ = appearance;
    if (!change) return;
    QApplication::setPalette(palette(appearance));
    // Qt 6.4 leaves existing widgets on the old palette here; each window,
    // told of the change, resolves its palette again and passes it on to its
    // children, except to those a style sheet styles: they are told after
    // the windows, so their parents have the new palette by then.
    std::vector<QPointer<QWidget>> told;
    const QWidgetList all = QApplication::allWidgets();
    for (QWidget* widget : all)
        if (widget->isWindow()) told.emplace_back(widget);
    for (QWidget* widget : all)
        if (!widget->isWindow() && widget->testAttribute(Qt::WA_StyleSheet)) told.emplace_back(widget);
    for (const auto& widget : told) {
        // A widget told before may have deleted this one.
        if (!widget) continue;
        QEvent event(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(widget, &event);
    }
    Q_EMIT changed(appearance);
}

} // namespace havlorn
