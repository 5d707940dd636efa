// The kit's components as a user sees them: the whole gallery rendered in
// both themes (written as kit-components-<theme>.png when HAVLORN_SHOTS_DIR
// is set), and the behaviours a picture cannot show.
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/KitGallery.h"
#include "Havlorn/Kit/KitStyle.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/StoredDefaults.h"
#include "Havlorn/Model/Typography.h"
#include "support/ImageChecks.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace havlorn;

TEST(KitComponents, galleryRendersInBothThemes) {
    ASSERT_TRUE(Fonts::customFontsAvailable());
    Theme theme;
    const QString out = qEnvironmentVariable("HAVLORN_SHOTS_DIR");
    QRgb backgrounds[2] = {};
    int i = 0;
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        theme.force(a);
        std::unique_ptr<QWidget> gallery(buildKitGallery());
        gallery->show();
        QApplication::processEvents();
        const QImage image = gallery->grab().toImage();
        ASSERT_GE(image.width(), 1000);
        ASSERT_GE(image.height(), 500);
        EXPECT_GT(test::differingShare(image), 0.05) << "the gallery draws its components";
        backgrounds[i++] = image.pixel(2, 2);
        if (!out.isEmpty()) {
            QDir().mkpath(out);
            const QString name =
                QString("%1/kit-components-%2.png").arg(out, a == Appearance::dark ? "dark" : "light");
            EXPECT_TRUE(image.save(name)) << name.toStdString();
        }
    }
    EXPECT_LT(QColor(backgrounds[1]).lightness(), 128);
    EXPECT_GT(QColor(backgrounds[0]).lightness(), 128);
}

TEST(KitComponents, outsideTextIsNeverRichText) {
    const QString hostile = "<b>bold</b><img src=\"/etc/passwd\">";
    std::unique_ptr<Label> label(Kit::plainLabel(hostile));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Shown as typed: as wide as the literal characters, not as the word "bold".
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(hostile));
}

// Wrapped heights are kept between layout passes: every change they depend on gives a new one,
// as a plain QLabel set up the same way measures it.
TEST(KitComponents, wrappedLabelHeightFollowsWhatItDependsOn) {
    const QString longText = "Stopping these frees 1.39 GB and ports 3000, 3001, 5173 and a few more words.";
    const std::vector<std::pair<std::string, std::function<void(QLabel&)>>> changes = {
        {"text", [](QLabel& l) { l.setText(l.text() + " And a second sentence that wraps again."); }},
        {"font", [](QLabel& l) { l.setFont(Fonts::sans(20)); }},
        {"contents margins", [](QLabel& l) { l.setContentsMargins(30, 0, 30, 0); }},
        {"margin", [](QLabel& l) { l.setMargin(12); }},
        {"indent", [](QLabel& l) { l.setIndent(60); }},
    };
    for (const auto& [name, change] : changes) {
        std::unique_ptr<Label> label(Kit::plainLabel(longText, Fonts::sans(12), ColorRole::primary));
        label->setWordWrap(true);
        QLabel reference(longText);
        reference.setTextFormat(Qt::PlainText);
        reference.setFont(Fonts::sans(12));
        reference.setWordWrap(true);
        for (int width : {120, 200, 300})
            ASSERT_EQ(label->heightForWidth(width), reference.heightForWidth(width)) << name;
        const int before = reference.heightForWidth(200);
        change(*label);
        change(reference);
        for (int width : {120, 200, 300})
            EXPECT_EQ(label->heightForWidth(width), reference.heightForWidth(width))
                << name << " at " << width;
        EXPECT_NE(reference.heightForWidth(200), before) << name << " changes the height";
    }
}

// A path held to two lines keeps its start and its end and cuts the middle
// (a cut at the end would hide the folder it names); at any width the whole
// text stays what it holds, and a wider box shows it whole again.
TEST(KitComponents, aSelectableTextHeldToTwoLinesCutsItsMiddle) {
    const QString path =
        "~/code/acme-web-platform/apps/storefront/packages/design-system-legacy/node_modules";
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* text = new SelectableText(path, Fonts::mono(13), ColorRole::primary, &host);
    text->setMaxLines(2);
    column->addWidget(text);
    column->addStretch(1);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    const int twoLines = SelectableText("a\nb", Fonts::mono(13), ColorRole::primary).heightForWidth(400);
    for (const int width : {180, 320}) {
        host.resize(width, 300);
        QApplication::processEvents();
        const QString shown = text->shownText();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << width;
        EXPECT_TRUE(shown.startsWith("~/code/")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("/node_modules")) << shown.toStdString();
        EXPECT_EQ(text->heightForWidth(text->width()), twoLines) << width;
        EXPECT_EQ(text->height(), twoLines) << width;
        EXPECT_EQ(text->text(), path);
    }
    host.resize(1400, 300);
    QApplication::processEvents();
    EXPECT_EQ(text->shownText(), path);
    EXPECT_LT(text->height(), twoLines);
}

// A new figure of the same width lays nothing out again; one of another
// width does, and the label takes its new size.
TEST(KitComponents, aLabelAsksForALayoutOnlyWhenItsSizeChanges) {
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest) ++count;
            return false;
        }
    };
    // Another figure as wide as "12%" in this font.
    QString same;
    Label probe("12%");
    probe.setFont(Fonts::figure(24));
    const QSize twelve = probe.sizeHint();
    for (int v = 13; v < 100 && same.isEmpty(); ++v) {
        probe.setText(QString("%1%").arg(v));
        if (probe.sizeHint() == twelve) same = probe.text();
    }
    ASSERT_FALSE(same.isEmpty());
    struct Case {
        QString text;
        bool elided;
        bool laidOut;
        bool onCard = false;
    };
    const std::vector<Case> cases{
        {same, false, false},       {same, true, false},          {"100.0%", false, true},
        {"100.0%", true, true},     {"1%", false, true},          {same, true, false, true},
        {same, false, false, true}, {"100.0%", true, true, true}, {"1%", false, true, true},
    };
    for (const auto& c : cases) {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* label = Kit::plainLabel("12%", Fonts::figure(24), ColorRole::primary, &window);
        if (c.elided) label->setElide(Qt::ElideRight);
        label->setOnCardGround(c.onCard);
        row->addWidget(label);
        row->addStretch(1);
        window.resize(300, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        LayoutRequests requests;
        window.installEventFilter(&requests);
        label->setText(c.text);
        QApplication::processEvents();
        window.removeEventFilter(&requests);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_EQ(requests.count > 0, c.laidOut) << c.text.toStdString() << (c.elided ? " elided" : "");
        EXPECT_EQ(label->width(), label->sizeHint().width())
            << c.text.toStdString() << (c.elided ? " elided" : "");
        EXPECT_FALSE(label->isHidden());
    }
}

TEST(KitComponents, themeChangeRecoloursKitText) {
    Theme theme;
    theme.force(Appearance::light);
    QWidget window;
    auto* label = Kit::plainLabel("x", Fonts::sans(12), ColorRole::secondary, &window);
    const QColor light = label->palette().color(QPalette::WindowText);
    EXPECT_EQ(light, Kit::color(ColorRole::secondary, Theme::palette(Appearance::light)));
    theme.force(Appearance::dark);
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              Kit::color(ColorRole::secondary, Theme::palette(Appearance::dark)));
    EXPECT_NE(label->palette().color(QPalette::WindowText), light);
    theme.force(Appearance::light);
}

// A symbol set on a label or a button is tinted again for the new theme, and
// a later symbol on the same widget is the one kept.
TEST(KitComponents, themeChangeRetintsKeptSymbols) {
    Theme theme;
    theme.force(Appearance::light);
    QWidget window;
    auto* label = new QLabel(&window);
    SymbolIcon::setPixmap(label, "info.circle", 16, ColorRole::accent);
    SymbolIcon::setPixmap(label, "trash", 16, ColorRole::accent);
    auto* button = new QToolButton(&window);
    SymbolIcon::setIcon(button, "lock", 16, ColorRole::primary);
    window.show();
    for (const Appearance a : {Appearance::dark, Appearance::light}) {
        theme.force(a);
        const QPalette palette = Theme::palette(a);
        const auto drawn = [](const QPixmap& pixmap) {
            return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        };
        EXPECT_EQ(drawn(label->pixmap()),
                  drawn(SymbolIcon::pixmap("trash", 16, Kit::color(ColorRole::accent, palette), 1.0)));
        EXPECT_EQ(drawn(button->icon().pixmap(QSize(16, 16))),
                  drawn(SymbolIcon::pixmap("lock", 16, Kit::color(ColorRole::primary, palette), 1.0)));
    }
}

// A button gives its children the button's background role, whose text is
// the primary colour: a label's own colour must win inside one too.
TEST(KitComponents, aLabelInsideAButtonKeepsItsColour) {
    Theme theme;
    theme.force(Appearance::light);
    const auto darkest = [](QWidget& parent) {
        auto* label = Kit::plainLabel("Docker", Fonts::sans(40, QFont::Bold), ColorRole::secondary, &parent);
        label->adjustSize();
        const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QColor out(Qt::white);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)).lightness() < out.lightness()) out = QColor(image.pixel(x, y));
        return out;
    };
    QWidget plain;
    QPushButton button;
    const QColor outside = darkest(plain);
    EXPECT_GT(outside.lightness(), Kit::color(ColorRole::primary, &plain).lightness() + 40);
    EXPECT_EQ(darkest(button).name().toStdString(), outside.name().toStdString());
}

// Flat series as drawn: equal positive values lie 3 px under the top with the faint area
// under them; all zeros lie 2 px over the bottom with nothing above; one value or none
// is only the 2-px bar on the bottom edge.
TEST(KitComponents, sparklineDrawsFlatSeriesWhereTheyLie) {
    Theme theme;
    theme.force(Appearance::light);
    struct Case {
        std::vector<double> values;
        int lineY;   // the row the line (or the bottom bar) darkens most
        int clearTo; // rows above this are bare
    };
    const std::vector<Case> cases = {
        {{7, 7}, 3, 2}, {{5, 5, 5, 5}, 3, 2}, {{0, 0, 0}, 38, 36}, {{4}, 39, 37}, {{}, 39, 37},
    };
    for (const auto& c : cases) {
        Sparkline spark(c.values, ColorRole::accent);
        const QImage image = test::render(spark, QSize(100, 40));
        const auto alphaAt = [&](int y) { return qAlpha(image.pixel(50, y)); };
        int darkest = 0;
        for (int y = 1; y < 40; ++y)
            if (alphaAt(y) > alphaAt(darkest)) darkest = y;
        EXPECT_NEAR(darkest, c.lineY, 1) << c.values.size() << " values";
        for (int y = 0; y < c.clearTo; ++y)
            EXPECT_EQ(alphaAt(y), 0) << c.values.size() << " values, row " << y;
    }
}

TEST(KitComponents, layoutsTheSpecCallsFor) {
    Theme theme;
    theme.force(Appearance::light);

    // A long banner detail wraps and grows the banner; nothing is cut.
    Banner banner(
        "info.circle", ColorRole::accent, "Title",
        "A detail long enough to need several lines once the banner is narrow, and every word stays.");
    ASSERT_TRUE(banner.layout()->hasHeightForWidth());
    EXPECT_GT(banner.layout()->totalHeightForWidth(220), banner.layout()->totalHeightForWidth(700));

    // The bar is 5 px thick on the bottom edge of a taller container, filled to the fraction.
    ProgressBar bar(0.25, ColorRole::danger);
    const QImage image = test::render(bar, QSize(200, 30));
    auto alphaAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    EXPECT_EQ(alphaAt(100, 20), 0) << "nothing above the bar";
    const QColor fill = QColor::fromRgba(image.pixel(25, 27));
    EXPECT_GT(fill.red(), 200) << "filled part";
    const QColor track = QColor::fromRgba(image.pixel(120, 27));
    EXPECT_LT(track.alpha(), 40) << "the track beyond 50 px";

    // MoreLink shows only for a positive count.
    MoreLink none(0, {});
    EXPECT_FALSE(none.isVisibleTo(nullptr));
    EXPECT_TRUE(none.isHidden());
    MoreLink one(1, {});
    EXPECT_FALSE(one.isHidden());
    EXPECT_EQ(one.text(), "and 1 more in Havlorn");
    int clicks = 0;
    MoreLink link(2, [&] { ++clicks; });
    link.resize(link.sizeHint());
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The tile reads as one element, and a side note too long stays on one line.
    Tile tile("cpu", ColorRole::accent, "CPU", "42", "",
              "a side note that is much too long for this narrow tile");
    EXPECT_EQ(tile.accessibleName(), "CPU, 42 , a side note that is much too long for this narrow tile");
    const int oneLine = tile.sizeHint().height();
    tile.resize(160, oneLine);
    tile.layout()->activate();
    EXPECT_EQ(tile.heightForWidth(160), -1) << "no wrapping: the note is cut short";

    // Toast: icon and text share the colour of success or error.
    ToastView toast("Stopped", false);
    EXPECT_FALSE(toast.isError());
    toast.setToast("", true);
    const QImage empty = test::render(toast, toast.sizeHint());
    EXPECT_GT(test::drawnShare(empty), 0.5) << "an empty message keeps the icon, padding and background";

    // Tiles and section headers never take keyboard focus (Space belongs to the popover).
    ActionTile kill("xmark", ActionTileStyle::danger, {});
    EXPECT_EQ(kill.focusPolicy(), Qt::NoFocus);
    PopSectionHeader header("Memory", {});
    EXPECT_EQ(header.toolTip(), "Open Memory in Havlorn");
    LockTile lock(ProtectionReason::otherUser());
    EXPECT_EQ(lock.toolTip(), "Can't be killed: Owned by another user");
}

// Tall rounded shapes are put together from pieces (corners and edges of a
// small drawing, the middle in bands); they must look like the shape drawn
// whole: the same pixels over a clear image, within two steps of a channel's
// 255 over a solid one (the corners are composited before they land).
TEST(KitComponents, aLabelOnTheCardGroundLooksAsOverTheCardAndRepaintsAlone) {
    struct Case {
        QString text;
        QFont font;
        bool elided;
        int width;
    };
    const std::vector<Case> cases{
        {"37", Fonts::figure(24), true, 120},
        {"4.91", Fonts::figure(24), true, 120},
        {"53", Fonts::figure(52), true, 150},
        {"Fans at 2180 rpm", Fonts::sans(11), true, 140},
        {"across 16 cores and more", Fonts::sans(11), true, 90},
        {"%", Fonts::sans(12, QFont::DemiBold), false, 30},
        {"°C", Fonts::sans(20, QFont::DemiBold), false, 40},
    };
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    };
    for (const auto& c : cases)
        for (const int taller : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(c.text.toStdString() + " taller by " + std::to_string(taller));
            QImage looks[2];
            for (const bool onCard : {false, true}) {
                Card card(14);
                card.resize(200, 120);
                auto* label = Kit::plainLabel(c.text, c.font, ColorRole::primary, &card);
                if (c.elided) label->setElide(Qt::ElideRight);
                label->setOnCardGround(onCard);
                label->setGeometry(16, 20, c.width, label->sizeHint().height() + taller);
                card.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
                looks[onCard] = card.grab().toImage();
                // A new text: the card behind is painted again only when the label lets it show through.
                Paints paints;
                card.installEventFilter(&paints);
                label->setText(c.text + "1");
                QApplication::processEvents();
                card.removeEventFilter(&paints);
                EXPECT_EQ(paints.count > 0, !onCard);
            }
            EXPECT_EQ(looks[1], looks[0]);
        }
}

TEST(KitComponents, aBarOnTheCardGroundLooksAsOverTheCardAndRepaintsAlone) {
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            return false;
        }
    };
    // Fills of whole pixels, where the kept drawing and a drawing anew agree.
    for (const double fraction : {0.0, 0.05, 0.5, 1.0}) {
        SCOPED_TRACE(fraction);
        QImage looks[2];
        for (const bool onCard : {false, true}) {
            Card card(14);
            card.resize(200, 80);
            auto* bar = new ProgressBar(fraction, ColorRole::brand, &card);
            bar->setOnCardGround(onCard);
            bar->setGeometry(16, 30, 60, 9);
            card.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
            looks[onCard] = card.grab().toImage();
            Paints paints;
            card.installEventFilter(&paints);
            bar->setFraction(fraction > 0.5 ? 0.25 : 0.75);
            QApplication::processEvents();
            card.removeEventFilter(&paints);
            EXPECT_EQ(paints.count > 0, !onCard);
        }
        EXPECT_EQ(looks[1], looks[0]);
    }
}

TEST(KitComponents, tallCardsAndRoundedFillsLookLikeOneDrawnWhole) {
    const QColor fill = Kit::color(ColorRole::cardFill, static_cast<const QWidget*>(nullptr));
    const QColor stroke = Kit::color(ColorRole::cardStroke, static_cast<const QWidget*>(nullptr));
    const QColor chip(212, 98, 43, 60);
    auto whole = [&](QPainter& p, const QRectF& r, qreal radius, bool card) {
        p.setRenderHint(QPainter::Antialiasing);
        if (!card) {
            p.setPen(Qt::NoPen);
            p.setBrush(chip);
            p.drawRoundedRect(r, radius, radius);
            return;
        }
        QPainterPath shape;
        shape.addRoundedRect(r, radius, radius);
        p.fillPath(shape, fill);
        QPen pen(stroke, 0.5);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), radius - 0.25, radius - 0.25);
    };
    struct Case {
        QRectF rect;
        qreal radius;
        bool card;
    };
    const Case cases[] = {
        {QRectF(0, 0, 320, 420), 14, true},           // a card at whole points
        {QRectF(0.5, 0.5, 319, 419), 12, true},       // inset by half a point, as list cards are
        {QRectF(10, 6, 600, 90), 16, true},           // wide and short: few middle rows
        {QRectF(3, 4, 37.5, 18), 5, false},           // a port chip
        {QRectF(2, 2, 260, 300), 8, false},           // a group's rounded fill
        {QRectF(1.25, 2.75, 140.5, 161.5), 6, false}, // off the pixel grid
    };
    for (const qreal ratio : {1.0, 2.0})
        for (const QColor under : {QColor(Qt::transparent), QColor(0xEC, 0xEC, 0xEE)})
            for (const Case& c : cases) {
                SCOPED_TRACE(QString("ratio %1, %2 at %3,%4 %5x%6")
                                 .arg(ratio)
                                 .arg(c.card ? "card" : "fill")
                                 .arg(c.rect.x())
                                 .arg(c.rect.y())
                                 .arg(c.rect.width())
                                 .arg(c.rect.height())
                                 .toStdString());
                const QSize size = (QSizeF(660, 460) * ratio).toSize();
                QImage expected(size, QImage::Format_ARGB32_Premultiplied);
                expected.setDevicePixelRatio(ratio);
                expected.fill(under);
                QImage pieces = expected;
                {
                    QPainter p(&expected);
                    whole(p, c.rect, c.radius, c.card);
                }
                {
                    QPainter p(&pieces);
                    if (c.card)
                        Kit::paintCard(p, c.rect, c.radius, nullptr);
                    else
                        Kit::paintRounded(p, c.rect, c.radius, chip);
                }
                EXPECT_LE(test::largestStep(expected, pieces), under.alpha() == 0 ? 0 : 2);
            }
}

// The kit's style draws a tall scroll bar in bands of rows: it must come out
// as Fusion draws it whole, slider and all, in either theme.
TEST(KitComponents, tallScrollBarsLookAsFusionDrawsThem) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const std::unique_ptr<QStyle> kit(Kit::makeStyle());
    Theme theme;
    QScrollBar bar(Qt::Vertical);
    for (const Appearance appearance : {Appearance::light, Appearance::dark})
        for (const qreal ratio : {1.0, 2.0})
            for (const bool hovered : {false, true})
                for (const auto& [height, position] : std::vector<std::pair<int, int>>{
                         {40, 300}, {80, 300}, {650, 300}, {650, 0}, {650, 1000}}) {
                    SCOPED_TRACE(QString("%1, ratio %2, %3 px, at %4%5")
                                     .arg(appearance == Appearance::dark ? "dark" : "light")
                                     .arg(ratio)
                                     .arg(height)
                                     .arg(position)
                                     .arg(hovered ? ", hovered" : "")
                                     .toStdString());
                    theme.force(appearance);
                    QStyleOptionSlider option;
                    option.initFrom(&bar);
                    option.rect = QRect(0, 0, 14, height);
                    option.orientation = Qt::Vertical;
                    option.maximum = 1000;
                    option.pageStep = 200;
                    option.singleStep = 10;
                    option.sliderPosition = option.sliderValue = position;
                    option.subControls = QStyle::SC_All;
                    if (hovered) {
                        option.activeSubControls = QStyle::SC_ScrollBarSlider;
                        option.state |= QStyle::State_MouseOver;
                    }
                    auto draw = [&](const QStyle& style) {
                        QImage image((QSizeF(14, height) * ratio).toSize(),
                                     QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(ratio);
                        image.fill(option.palette.window().color());
                        QPainter p(&image);
                        style.drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar);
                        return image;
                    };
                    EXPECT_TRUE(draw(*kit) == draw(*fusion));
                }
}

// The kit's style copies a tick box it drew before: each state must come out
// as Fusion draws it in place, wherever the box stands (a disabled one as
// Fusion's dimmed).
TEST(KitComponents, tickBoxesLookAsFusionDrawsThem) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    const std::unique_ptr<QStyle> kit(Kit::makeStyle());
    Theme theme;
    theme.force(Appearance::light);
    for (const qreal ratio : {1.0, 2.0})
        for (const QStyle::State state :
             {QStyle::State_On | QStyle::State_Enabled, QStyle::State_Off | QStyle::State_Enabled,
              QStyle::State_On | QStyle::State_None, QStyle::State_Off | QStyle::State_None})
            for (const QPoint at : {QPoint(3, 5), QPoint(20, 11)}) {
                SCOPED_TRACE(QString("ratio %1, state %2, at %3,%4")
                                 .arg(ratio)
                                 .arg(uint(state), 0, 16)
                                 .arg(at.x())
                                 .arg(at.y())
                                 .toStdString());
                QStyleOptionButton box;
                box.rect = QRect(at, QSize(16, 16));
                box.state = state;
                auto draw = [&](const QStyle& style, qreal opacity) {
                    QImage image((QSizeF(40, 32) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(box.palette.base().color());
                    QPainter p(&image);
                    p.setRenderHint(QPainter::Antialiasing);
                    p.setOpacity(opacity);
                    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, nullptr);
                    return image;
                };
                const qreal dimmed = state & QStyle::State_Enabled ? 1.0 : 0.45;
                // Copied pixels blend once where Fusion's strokes blend one by one.
                EXPECT_LE(test::largestStep(draw(*kit, 1.0), draw(*fusion, dimmed)), 1);
            }
}

// A button that opens a menu (Scan Options, More) draws its chevron just
// after its text and on the text's line, with room for it in the button's
// size, not in the corner under the text.
TEST(KitComponents, aMenuButtonDrawsItsChevronBesideItsText) {
    const std::unique_ptr<QStyle> kit(Kit::makeStyle());
    Theme theme;
    theme.force(Appearance::light);
    QMenu menu;
    for (const auto style : {Qt::ToolButtonTextOnly, Qt::ToolButtonTextBesideIcon}) {
        SCOPED_TRACE(style == Qt::ToolButtonTextOnly ? "text only" : "text beside a symbol");
        QToolButton button;
        button.setStyle(kit.get());
        button.setText(QStringLiteral("More"));
        button.setIcon(QIcon(SymbolIcon::pixmap("slider.horizontal.3", 16, Qt::black, 1)));
        button.setToolButtonStyle(style);
        button.setPopupMode(QToolButton::InstantPopup);
        button.setMenu(&menu);
        button.resize(button.sizeHint());
        const QImage image = button.grab().toImage();
        // Ink: the text's and the chevron's dark pixels, not the bevel's greys.
        const auto ink = [&](int x, int y) { return qGray(image.pixel(x, y)) < 110; };
        const auto inkInColumn = [&](int x) {
            for (int y = 0; y < image.height(); ++y)
                if (ink(x, y)) return true;
            return false;
        };
        const auto rows = [&](int from, int to) {
            int top = image.height(), bottom = -1;
            for (int x = from; x < to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (ink(x, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return std::pair{top, bottom};
        };
        int right = image.width() - 1;
        while (right > 0 && !inkInColumn(right))
            --right;
        int left = right;
        while (left > 0 && inkInColumn(left - 1))
            --left;
        ASSERT_GT(left, 0) << "the chevron stands apart from the text";
        EXPECT_LE(right - left, 10) << "the rightmost ink is the chevron";
        const auto [arrowTop, arrowBottom] = rows(left, right + 1);
        const auto [textTop, textBottom] = rows(0, left);
        ASSERT_GE(textBottom, textTop) << "the text is drawn";
        EXPECT_NEAR((arrowTop + arrowBottom) / 2.0, (textTop + textBottom) / 2.0, 2.5)
            << "chevron rows " << arrowTop << "-" << arrowBottom << ", text rows " << textTop << "-"
            << textBottom;
        EXPECT_LE(image.width() - 1 - right, 6) << "the chevron ends the button";
    }
}

// A hero's figure takes the face the user picks for numbers at its next
// refresh, with digits of one width in each face.
TEST(KitComponents, aHeroFigureFollowsTheChosenFaceWithDigitsOfOneWidth) {
    std::string stored;
    storedDefaults::setReader([&](std::string_view key) -> std::optional<std::string> {
        if (key == figureDesignKey && !stored.empty()) return stored;
        return std::nullopt;
    });
    HeroCard card("memorychip", ColorRole::accent, "Memory");
    const auto faceAfter = [&](const std::string& design) {
        stored = design;
        card.set("11.2", "GB", {{"App", "10 GB"}}, {});
        return QFontInfo(card.findChild<QLabel*>("heroValue")->font()).family();
    };
    EXPECT_EQ(faceAfter(""), "Geist Tabular");
    EXPECT_EQ(faceAfter("monospaced"), "Geist Mono");
    EXPECT_EQ(faceAfter("default"), "Geist Tabular");
    storedDefaults::setReader({});
}
