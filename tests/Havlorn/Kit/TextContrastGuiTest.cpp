// Text the kit draws stands out from what it is drawn on by 4.5:1 (WCAG 2)
// in both appearances: every colour role and every chart colour of every set
// as text on each ground (the window, the content base, a card over either,
// a filled box, stripe or selected row over those, and the colour's own pill
// tint over the plain ones), the placeholder on the plain grounds, a
// filled button's ink on its fill for every tint; and as drawn, a blocked
// item's amber note and the Stop All button, measured in their pixels.
#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/ChartTheme.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace havlorn;

namespace {

const char* nameOf(Appearance a) { return a == Appearance::dark ? "dark" : "light"; }

double contrast(const QColor& a, const QColor& b) {
    const auto rgba = [](const QColor& c) {
        return Rgba{std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue())};
    };
    return contrastRatio(rgba(a), rgba(b));
}

// Every role a view may hand the kit as a text colour, by name; the
// quaternary level and the window colour are grounds only.
std::vector<std::pair<std::string, ColorRef>> textColours() {
    std::vector<std::pair<std::string, ColorRef>> out;
    for (int r = 0; r <= int(ColorRole::storageFree); ++r) {
        const auto role = ColorRole(r);
        if (role == ColorRole::quaternary || role == ColorRole::windowBackground) continue;
        out.emplace_back(std::string(toString(role)), ColorRef(role));
    }
    for (const auto set : ChartTheme::allSets)
        for (const auto role : ChartTheme::allRoles)
            out.emplace_back(std::string(ChartTheme::toString(set)) + " " +
                                 std::string(ChartTheme::toString(role)),
                             ColorRef(ChartTheme::color(role, set)));
    return out;
}

// The widget drawn at twice its size over `ground`.
QImage drawn(QWidget& widget, const QColor& ground) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(ground);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The pixel that stands out most from `ground` in `area`: the core of the glyphs.
QColor inkOver(const QImage& image, const QColor& ground, const QRect& area) {
    QColor ink = ground;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = image.pixelColor(x, y); contrast(c, ground) > contrast(ink, ground)) ink = c;
    return ink;
}

} // namespace

TEST(TextContrast, everyTextColourReadsOnEveryGroundTheKitDrawsItOn) {
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(nameOf(appearance));
        const QPalette palette = Kit::kitPalette(appearance);
        const auto grounds = Kit::textGrounds(appearance);
        for (const auto& [name, ref] : textColours()) {
            const QColor text = Kit::textColor(ref, palette);
            QColor tint = Kit::resolve(ref, palette);
            tint.setAlphaF(tint.alphaF() * 0.16f);
            for (std::size_t g = 0; g < grounds.size(); ++g) {
                const QColor& ground = grounds[g];
                EXPECT_GE(contrast(Kit::solidOver(text, ground), ground), textContrast)
                    << name << " on " << ground.name().toStdString();
                // A pill stands on a plain ground, not on a stripe or a selected row.
                if (g >= Kit::plainTextGrounds) continue;
                // The tertiary level is never set on a pill of its own; the
                // secondary one is (a neutral pill, an unknown agent's origin badge).
                if (std::holds_alternative<ColorRole>(ref.base) &&
                    std::get<ColorRole>(ref.base) == ColorRole::tertiary)
                    continue;
                const QColor pill = Kit::solidOver(tint, ground);
                EXPECT_GE(contrast(Kit::solidOver(text, pill), pill), textContrast)
                    << name << " on its pill over " << ground.name().toStdString();
            }
            const Kit::FilledLook filled = Kit::filledLook(Kit::resolve(ref, palette));
            EXPECT_GE(contrast(filled.ink, filled.fill), textContrast) << name << " as a button's fill";
        }
        for (std::size_t g = 0; g < Kit::plainTextGrounds; ++g)
            EXPECT_GE(contrast(palette.color(QPalette::PlaceholderText), grounds[g]), textContrast)
                << "placeholder on " << grounds[g].name().toStdString();
    }
}

// The pixels themselves: the amber of "pip3 is running" on a pane and the
// label of Stop All on its orange, in both appearances.
TEST(TextContrast, anAmberNoteAndAFilledButtonReadAsDrawn) {
    Theme theme;
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        theme.force(appearance);
        SCOPED_TRACE(nameOf(appearance));
        const QColor window = Kit::kitPalette(appearance).color(QPalette::Window);

        Label* note = Kit::plainLabel(QStringLiteral("pip3 is running"), Fonts::sans(TextStyle::caption),
                                      ColorRole::statusAmber);
        note->resize(note->sizeHint());
        const QImage noteImage = drawn(*note, window);
        EXPECT_GE(contrast(inkOver(noteImage, window, noteImage.rect()), window), textContrast)
            << "amber note";
        delete note;

        KitButton* stop = Kit::prominentButton(QStringLiteral("Stop All\u2026"), ColorRole::warn);
        stop->resize(stop->sizeHint());
        const QImage stopImage = drawn(*stop, window);
        const QColor fill = stopImage.pixelColor(8, stopImage.height() / 2);
        const QColor ink = inkOver(stopImage, fill, stopImage.rect().adjusted(16, 8, -16, -8));
        EXPECT_GE(contrast(ink, fill), textContrast) << "Stop All";
        delete stop;
    }
    theme.force(Appearance::light);
}
