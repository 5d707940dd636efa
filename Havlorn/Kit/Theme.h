// Light or dark for the whole application, decided in this order: the
// HAVLORN_THEME variable ("light" or "dark": tests and shots); the desktop
// portal's org.freedesktop.appearance color-scheme (1 = dark), followed while
// it changes; else the platform window colour's lightness below 128. Always
// the Fusion style with the application's own light and dark palettes, so
// every desktop and CI draw alike; kit widgets resolve colours from the
// palette at paint time. Increased contrast and animations are read and
// followed the same way from the GNOME keys the portal passes on
// (org.gnome.desktop.a11y.interface high-contrast, org.gnome.desktop.interface
// enable-animations); HAVLORN_CONTRAST=1 forces increased contrast.
// Thread-safety: GUI thread only; one instance for the process.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>

#include <optional>

namespace havlorn {

class Theme : public QObject {
    Q_OBJECT

  public:
    enum class Source { environment, portal, windowColour, forced };

    // The application's one theme. Tests make their own.
    static Theme& instance();
    Theme() = default;

    // Sets Fusion and the palette; asks and then follows the portal on `bus`
    // unless HAVLORN_THEME decides. Needs a QApplication. Call once.
    void start(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Applies an appearance whatever decided before (the gallery, shots).
    void force(Appearance appearance);

    Appearance appearance() const { return appearance_; }
    bool increasedContrast() const { return contrast_; }
    // False when the desktop turned animations off: kit animations jump to their end.
    bool animationsEnabled() const { return animations_; }
    // Tests and shots.
    void setIncreasedContrast(bool on);
    void setAnimationsEnabled(bool on);
    Source source() const { return source_; }

    static QPalette palette(Appearance appearance);
    // HAVLORN_THEME as an appearance; nullopt for anything but "light" or "dark".
    static std::optional<Appearance> fromEnvironment();
    // A portal color-scheme value, however deeply wrapped in variants; nullopt when not a number.
    static std::optional<Appearance> fromColorScheme(const QVariant& value);

  Q_SIGNALS:
    void changed(havlorn::Appearance appearance);
    void contrastChanged(bool increased);
    void animationsChanged(bool enabled);

  private Q_SLOTS:
    void portalSettingChanged(const QDBusMessage& message);

  private:
    void apply(Appearance appearance, Source source);
    void readAccessibility(QDBusConnection& connection);
    // One portal key: true when it answered with a boolean.
    void applySetting(const QString& group, const QString& key, const QVariant& value);

    Appearance appearance_ = Appearance::light;
    Source source_ = Source::windowColour;
    bool started_ = false;
    bool contrast_ = false;
    bool contrastForced_ = false;
    bool animations_ = true;
};

} // namespace havlorn
