#include "Havlorn/Kit/Colors.h"

#include "Havlorn/Kit/CardGround.h"

#include <QAbstractButton>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace havlorn::Kit {

Appearance appearanceOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget) {
    return appearanceOf(widget ? widget->palette() : QPalette());
}

QColor toQColor(const Rgba& c) {
    QColor q(c.r, c.g, c.b);
    q.setAlphaF(static_cast<float>(std::clamp(c.alpha, 0.0, 1.0)));
    return q;
}

namespace {

QColor textColor(Appearance a) {
    return a == Appearance::dark ? QColor(0xEC, 0xEC, 0xF0) : QColor(0x1D, 0x1D, 0x1F);
}

} // namespace

QPalette kitPalette(Appearance a) {
    const bool dark = a == Appearance::dark;
    const QColor window = dark ? QColor(0x2A, 0x2A, 0x2D) : QColor(0xEC, 0xEC, 0xEE);
    const QColor base = dark ? QColor(0x1E, 0x1E, 0x20) : QColor(0xFF, 0xFF, 0xFF);
    const QColor alternate = dark ? QColor(0x26, 0x26, 0x29) : QColor(0xF5, 0xF5, 0xF7);
    const QColor text = textColor(a);
    const QColor button = dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xF8, 0xF8, 0xFA);
    const QColor accent = toQColor(*fixedColor(ColorRole::accent, a));
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternate);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xFF, 0xFF, 0xF2));
    p.setColor(QPalette::ToolTipText, text);
    // Reads at 4.5:1 on the plain text grounds, a field on a card included.
    p.setColor(QPalette::PlaceholderText, dark ? QColor(0x9E, 0x9E, 0xA3) : QColor(0x63, 0x63, 0x68));
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, inkOn(accent));
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::Light, dark ? QColor(0x50, 0x50, 0x55) : Qt::white);
    p.setColor(QPalette::Midlight, dark ? QColor(0x44, 0x44, 0x48) : QColor(0xE3, 0xE3, 0xE6));
    p.setColor(QPalette::Mid, dark ? QColor(0x38, 0x38, 0x3C) : QColor(0xC8, 0xC8, 0xCC));
    p.setColor(QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1A) : QColor(0xA0, 0xA0, 0xA5));
    p.setColor(QPalette::Shadow, Qt::black);
    const QColor disabled = dark ? QColor(0x6E, 0x6E, 0x73) : QColor(0xA8, 0xA8, 0xAD);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QColor color(ColorRole role, const QPalette& palette) {
    const Appearance a = appearanceOf(palette);
    if (auto fixed = fixedColor(role, a)) return toQColor(*fixed);
    // The text colour of the appearance, not the palette's own WindowText:
    // a kit label sets that role itself. (Not read from a whole kitPalette:
    // colours are resolved many times per paint.)
    QColor text = textColor(a);
    const bool dark = a == Appearance::dark;
    switch (role) {
    case ColorRole::primary:
        return text;
    // The two quieter levels still read at 4.5:1 on every text ground (a
    // track or a selected row on a card in a card is the nearest to the text
    // in both appearances), the secondary one also on a pill of its own tint.
    case ColorRole::secondary:
        text.setAlphaF(dark ? 0.76f : 0.72f);
        return text;
    case ColorRole::tertiary:
        text.setAlphaF(dark ? 0.7f : 0.68f);
        return text;
    case ColorRole::quaternary:
        text.setAlphaF(dark ? 0.1f : 0.1f);
        return text;
    case ColorRole::windowBackground:
        return palette.color(QPalette::Window);
    default:
        return text;
    }
}

QColor color(ColorRole role, const QWidget* widget) {
    return color(role, widget ? widget->palette() : QPalette());
}

QColor resolve(const ColorRef& ref, const QPalette& palette) {
    QColor c = std::holds_alternative<ColorRole>(ref.base) ? color(std::get<ColorRole>(ref.base), palette)
                                                           : toQColor(std::get<Rgba>(ref.base));
    c.setAlphaF(static_cast<float>(c.alphaF() * std::clamp(ref.opacity, 0.0, 1.0)));
    return c;
}

QColor resolve(const ColorRef& ref, const QWidget* widget) {
    return resolve(ref, widget ? widget->palette() : QPalette());
}

namespace {
Rgba toRgba(const QColor& c) {
    const auto channel = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    return Rgba{channel(c.red()), channel(c.green()), channel(c.blue()), c.alphaF()};
}

bool paletteText(const ColorRef& ref) {
    if (!std::holds_alternative<ColorRole>(ref.base)) return false;
    switch (std::get<ColorRole>(ref.base)) {
    case ColorRole::primary:
    case ColorRole::secondary:
    case ColorRole::tertiary:
        return ref.opacity >= 1.0;
    default:
        return false;
    }
}
} // namespace

QColor inkOn(const QColor& fill) { return toQColor(havlorn::inkOn(toRgba(fill))); }

std::vector<QColor> textGrounds(Appearance a) {
    const QPalette palette = kitPalette(a);
    const QColor window = palette.color(QPalette::Window), base = palette.color(QPalette::Base);
    const QColor card = toQColor(*fixedColor(ColorRole::cardFill, a));
    const QColor track = toQColor(*fixedColor(ColorRole::track, a));
    QColor selected = toQColor(*fixedColor(ColorRole::accent, a));
    selected.setAlphaF(0.14f);
    std::vector<QColor> grounds{window, base, solidOver(card, window), solidOver(card, base)};
    // A box filled on a card, a stripe or hovered row (the track's grey) and
    // a selected row (the accent's tint), over each of those.
    for (const QColor plain : std::vector<QColor>(grounds)) {
        grounds.push_back(solidOver(card, plain));
        grounds.push_back(solidOver(track, plain));
        grounds.push_back(solidOver(selected, plain));
    }
    return grounds;
}

QColor textColor(const ColorRef& ref, const QPalette& palette) {
    const QColor resolved = resolve(ref, palette);
    if (paletteText(ref)) return resolved;
    const Appearance a = appearanceOf(palette);
    // Resolved at every paint of a text: each colour is made readable once.
    static std::map<std::pair<QRgb, int>, QRgb> made;
    const auto key = std::pair{resolved.rgba(), int(a)};
    if (const auto it = made.find(key); it != made.end()) return QColor::fromRgba(it->second);
    const std::vector<QColor> kitGrounds = textGrounds(a);
    std::vector<Rgba> grounds;
    QColor tint = resolved;
    tint.setAlphaF(tint.alphaF() * 0.16f);
    for (std::size_t i = 0; i < kitGrounds.size(); ++i) {
        grounds.push_back(toRgba(kitGrounds[i]));
        if (i < plainTextGrounds) grounds.push_back(toRgba(solidOver(tint, kitGrounds[i])));
    }
    // A translucent colour reads as it blends over the lightest (or darkest) ground.
    const QColor opaque = solidOver(resolved, kitGrounds.front());
    const QColor text = toQColor(readableOn(toRgba(opaque), grounds));
    if (made.size() > 512) made.clear();
    made.emplace(key, text.rgba());
    return text;
}

QColor textColor(const ColorRef& ref, const QWidget* widget) {
    return textColor(ref, widget ? widget->palette() : QPalette());
}

FilledLook filledLook(const QColor& tint) {
    const FillAndInk look = havlorn::filledLook(toRgba(tint));
    QColor fill = toQColor(look.fill);
    fill.setAlphaF(tint.alphaF());
    return {fill, toQColor(look.ink)};
}

namespace {

// The widget whose palette tells another's appearance: itself, unless it has a
// style sheet of its own, whose background replaces its window colour.
const QWidget* appearanceSource(const QWidget* widget) {
    while (!widget->styleSheet().isEmpty() && widget->parentWidget())
        widget = widget->parentWidget();
    return widget;
}

class AppearanceFollower : public QObject {
  public:
    AppearanceFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)),
          shown_(appearanceOf(appearanceSource(widget))) {
        widget->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Once the widget holds its new palette (not yet when the
        // application's change reaches it). A style sheet or palette that
        // `apply` sets sends another palette change: only a change of
        // appearance calls it again.
        if (watched == widget_ && event->type() == QEvent::PaletteChange) {
            const Appearance now = appearanceOf(appearanceSource(widget_));
            if (now != shown_) {
                shown_ = now;
                apply_();
            }
        }
        return QObject::eventFilter(watched, event);
    }

  protected:
    QWidget* widget_;
    std::function<void()> apply_;
    Appearance shown_;
};

// The one drawing a widget keeps for drawForAppearance.
class KeptDrawing : public AppearanceFollower {
  public:
    using AppearanceFollower::AppearanceFollower;
    void replace(std::function<void()> draw) { apply_ = std::move(draw); }
};

} // namespace

void followAppearance(QWidget* widget, std::function<void()> apply) {
    new AppearanceFollower(widget, std::move(apply));
}

void drawForAppearance(QWidget* widget, std::function<void()> draw) {
    draw();
    for (QObject* child : widget->children())
        if (auto* kept = dynamic_cast<KeptDrawing*>(child)) {
            kept->replace(std::move(draw));
            return;
        }
    new KeptDrawing(widget, std::move(draw));
}

void tintButtonText(QAbstractButton* button, ColorRole role) {
    const auto tint = [button, role] {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, textColor(role, button));
        button->setPalette(palette);
    };
    tint();
    followAppearance(button, tint);
}

} // namespace havlorn::Kit
