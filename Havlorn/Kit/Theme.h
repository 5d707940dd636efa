// Light or dark for the whole application, decided in this order: the
// HAVLORN_THEME variable ("light" or "dark": tests and shots); the desktop
// portal's org.freedesktop.appearance color-scheme (1 = dark), followed while
// it changes; else the platform window colour's lightness below 128. Always
// the Fusion style with the application's own light and dark palettes, so
// every desktop and CI draw alike; kit widgets resolve colours from the
// palette at paint time.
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
    Source source() const { return source_; }

    static QPalette palette(Appearance appearance);
    // HAVLORN_THEME as an appearance; nullopt for anything but "light" or "dark".
    static std::optional<Appearance> fromEnvironment();
    // A portal color-scheme value, however deeply wrapped in variants; nullopt when not a number.
    static std::optional<Appearance> fromColorScheme(const QVariant& value);

  Q_SIGNALS:
    void changed(havlorn::Appearance appearance);

  private Q_SLOTS:
    void portalSettingChanged(const QDBusMessage& message);

  private:
    void apply(Appearance appearance, Source source);

    Appearance appearance_ = Appearance::light;
    Source source_ = Source::windowColour;
    bool started_ = false;
};

} // namespace havlorn
