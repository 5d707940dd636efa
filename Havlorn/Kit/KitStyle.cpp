#include "Havlorn/Kit/KitStyle.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FieldFocus.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/PickerAccessible.h"

#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace havlorn::Kit {

namespace {

class KitStyle : public QProxyStyle {
  public:
    KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        // A scrolled page is no stop of its own (a reader heard a nameless
        // pane at the first Tab): Tab goes to its controls, and it scrolls
        // to the one Tab reaches.
        if (auto* area = qobject_cast<QScrollArea*>(widget)) area->setFocusPolicy(Qt::NoFocus);
    }

    // A list paints a tick box on every row, each as costly as a row's
    // texts: the box is drawn once per look and size, and copied.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect) {
            // Fusion's is a faint tint of the highlight; the kit's ring reads 3:1.
            if (option->state & State_KeyboardFocusChange)
                paintFocusRing(*painter, QRectF(option->rect), 4, option->palette);
            return;
        }
        const Dimmed dimmed(*painter, option->state, dimmedPrimitive(element));
        drawPrimitiveAsIs(element, option, painter, widget);
        if (ringedPrimitive(element) && keyboardFocus(option->state))
            paintFocusRing(*painter, QRectF(option->rect), 4, option->palette);
    }

  private:
    // A disabled control is drawn at this opacity; its texts take the
    // palette's disabled colour instead, which is dim enough on its own.
    static constexpr qreal disabledOpacity = 0.45;
    class Dimmed {
      public:
        Dimmed(QPainter& p, State state, bool applies)
            : p_(applies && !(state & State_Enabled) ? &p : nullptr) {
            if (!p_) return;
            p_->save();
            p_->setOpacity(p_->opacity() * disabledOpacity);
        }
        ~Dimmed() {
            if (p_) p_->restore();
        }
        Dimmed(const Dimmed&) = delete;
        Dimmed& operator=(const Dimmed&) = delete;

      private:
        QPainter* p_;
    };
    static bool dimmedPrimitive(PrimitiveElement element) {
        switch (element) {
        case PE_IndicatorCheckBox:
        case PE_IndicatorRadioButton:
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel:
        case PE_PanelButtonTool:
        case PE_FrameButtonTool:
        case PE_FrameLineEdit:
        case PE_PanelLineEdit:
        case PE_IndicatorSpinUp:
        case PE_IndicatorSpinDown:
        case PE_IndicatorSpinPlus:
        case PE_IndicatorSpinMinus:
            return true;
        default:
            return false;
        }
    }
    // The controls Fusion marks with the highlight alone; tool buttons, tick
    // boxes and list items ask for PE_FrameFocusRect themselves.
    static bool ringedPrimitive(PrimitiveElement element) {
        return element == PE_PanelButtonCommand || element == PE_PanelLineEdit;
    }
    static bool ringedComplex(ComplexControl control) {
        return control == CC_ComboBox || control == CC_SpinBox || control == CC_Slider;
    }
    static bool keyboardFocus(State state) {
        return (state & State_HasFocus) && (state & State_KeyboardFocusChange);
    }

    void drawPrimitiveAsIs(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
        const qreal s = element == PE_IndicatorCheckBox ? wholeScale(*painter) : 0;
        if (s == 0 || option->rect.isEmpty()) {
            drawBox(element, option, painter, widget);
            return;
        }
        const TickKey key{option->rect.width(), option->rect.height(),      s,
                          uint(option->state),  option->palette.cacheKey(), int(option->direction),
                          widget != nullptr};
        auto it = ticks_.find(key);
        if (it == ticks_.end()) {
            if (ticks_.size() >= kTickLimit) ticks_.clear();
            QImage box(option->rect.size() * s, QImage::Format_ARGB32_Premultiplied);
            box.setDevicePixelRatio(s);
            box.fill(Qt::transparent);
            {
                QPainter b(&box);
                b.setRenderHints(painter->renderHints());
                b.translate(-option->rect.topLeft());
                drawBox(element, option, &b, widget);
            }
            it = ticks_.emplace(key, std::move(box)).first;
        }
        painter->drawImage(option->rect.topLeft(), it->second);
    }

  private:
    void drawBox(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                 const QWidget* widget) const {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || appearanceOf(option->palette) != Appearance::dark) return;
        // Fusion's edge is the window colour darkened, lost on the dark base: draw it again.
        QColor edge = color(ColorRole::primary, option->palette);
        edge.setAlphaF(option->state & State_Enabled ? 0.45f : 0.25f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5), 2, 2);
        painter->restore();
    }

  public:
    // Qt's raster engine hands every blended fill of 96 rows or more (the
    // groove's gradient, its edge lines) to the global thread pool and waits
    // for it: a tall scroll bar cost more in waking threads than in pixels.
    // So it is drawn a band of rows at a time into a small image, and each
    // band blitted. (A clip per band would not do: Fusion sets its own clip
    // for the groove's edge, which then was drawn once per band.) Each band
    // costs a whole bar's drawing, so the groove's plain rows are copied.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (control == CC_ToolButton) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
                // The ring round the whole button, not Fusion's inset one that crosses its text.
                QStyleOptionToolButton unfocused = *button;
                unfocused.state &= ~State_HasFocus;
                if (arrowBeside(*button))
                    drawMenuButton(unfocused, painter, widget);
                else
                    QProxyStyle::drawComplexControl(control, &unfocused, painter, widget);
                if (keyboardFocus(button->state))
                    paintFocusRing(*painter, QRectF(button->rect), 4, button->palette);
                return;
            }
        }
        const qreal s = wholeScale(*painter);
        const QRect r = option->rect;
        if (control != CC_ScrollBar || s == 0 || r.height() * s < kBandRows) {
            {
                const Dimmed dimmed(*painter, option->state, ringedComplex(control));
                QProxyStyle::drawComplexControl(control, option, painter, widget);
            }
            if (ringedComplex(control) && keyboardFocus(option->state))
                paintFocusRing(*painter, QRectF(r), 4, option->palette);
            return;
        }
        const int rows = std::max(1, int(kBandRows / s));
        QImage band(QSize(r.width(), rows) * s, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(s);
        // The bar drawn into the band with row y at its top.
        const auto drawBand = [&](int y) {
            band.fill(Qt::transparent);
            QPainter b(&band);
            b.setRenderHints(painter->renderHints());
            b.translate(-r.left(), -y);
            QProxyStyle::drawComplexControl(control, option, &b, widget);
        };
        // Between the arrows, the groove's ends and the slider, every row of
        // a vertical bar is the same: one is drawn and copied down those rows.
        const auto plain = plainRows(option, widget);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (int y = r.top(); y <= r.bottom();) {
            const auto next = std::find_if(plain.begin(), plain.end(),
                                           [&](const std::pair<int, int>& p) { return p.second > y; });
            if (next != plain.end() && next->first <= y) {
                drawBand(y);
                // One device row, stretched: each copy is a row of the same pixels.
                for (int from = y; from < next->second; from += rows) {
                    const int h = std::min(rows, next->second - from);
                    painter->drawImage(QRect(r.left(), from, r.width(), h), band,
                                       QRect(0, 0, int(r.width() * s), 1));
                }
                y = next->second;
                continue;
            }
            int h = std::min(rows, r.bottom() + 1 - y);
            if (next != plain.end()) h = std::min(h, next->first - y);
            drawBand(y);
            painter->drawImage(QRect(r.left(), y, r.width(), h), band,
                               QRect(0, 0, int(r.width() * s), int(h * s)));
            y += h;
        }
        painter->restore();
    }

    // A tick box's or radio button's ring goes round its box and its text, a
    // little clear of both, where Fusion's hugged the text alone (it asks
    // itself, not this style, where the ring goes).
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button || (element != CE_CheckBox && element != CE_RadioButton)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionButton unfocused = *button;
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &unfocused, painter, widget);
        if (!keyboardFocus(button->state)) return;
        const bool tick = element == CE_CheckBox;
        const QRect box =
            subElementRect(tick ? SE_CheckBoxIndicator : SE_RadioButtonIndicator, button, widget);
        const QRect text =
            subElementRect(tick ? SE_CheckBoxFocusRect : SE_RadioButtonFocusRect, button, widget);
        const QRect ring = box.united(text).adjusted(-2, -2, 2, 2).intersected(button->rect);
        paintFocusRing(*painter, QRectF(ring), 4, button->palette);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_ToolButton)
            if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
                button && arrowBeside(*button))
                size.rwidth() += arrowRoom;
        return size;
    }

  private:
    // A button that opens its menu as a whole (not one with a separate
    // arrow part): Fusion puts a small arrow in its lower right corner, apart
    // from the text; the kit draws a chevron just after the text instead.
    static bool arrowBeside(const QStyleOptionToolButton& button) {
        return (button.features & QStyleOptionToolButton::HasMenu) &&
               !(button.features & QStyleOptionToolButton::MenuButtonPopup);
    }

    void drawMenuButton(const QStyleOptionToolButton& button, QPainter* painter,
                        const QWidget* widget) const {
        QStyleOptionToolButton bevel = button;
        bevel.features &= ~QStyleOptionToolButton::HasMenu;
        bevel.text.clear();
        bevel.icon = QIcon();
        QProxyStyle::drawComplexControl(CC_ToolButton, &bevel, painter, widget);
        QStyleOptionToolButton label = button;
        label.features &= ~QStyleOptionToolButton::HasMenu;
        const int frame = proxy()->pixelMetric(PM_DefaultFrameWidth, &button, widget);
        label.rect = button.rect.adjusted(frame, frame, -frame - arrowRoom, -frame);
        proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
        // A chevron in the text's colour, stroked about as bold as the text, on the text's middle.
        const QPalette::ColorGroup group =
            button.state & State_Enabled ? QPalette::Active : QPalette::Disabled;
        const qreal left = label.rect.right() + 1 + arrowGap, middle = label.rect.center().y() + 0.5;
        const qreal half = arrowWidth / 2.0;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(button.palette.color(group, QPalette::ButtonText), 1.4, Qt::SolidLine,
                             Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(QPolygonF{QPointF(left, middle - half / 2),
                                        QPointF(left + half, middle + half / 2),
                                        QPointF(left + arrowWidth, middle - half / 2)});
        painter->restore();
    }

    // The chevron's width and the room it takes after the label, its gap before it included.
    static constexpr int arrowWidth = 7;
    static constexpr int arrowGap = 2;
    static constexpr int arrowRoom = arrowGap + arrowWidth + 4;

    // The runs of rows [first, last) of a vertical scroll bar that only its
    // groove crosses, clear of the arrows, the slider and the groove's ends;
    // none for another bar.
    std::vector<std::pair<int, int>> plainRows(const QStyleOptionComplex* option,
                                               const QWidget* widget) const {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (!bar || bar->orientation != Qt::Vertical) return {};
        const auto part = [&](SubControl sc) { return subControlRect(CC_ScrollBar, bar, sc, widget); };
        const QRect groove = part(SC_ScrollBarGroove), slider = part(SC_ScrollBarSlider);
        const QRect up = part(SC_ScrollBarSubLine), down = part(SC_ScrollBarAddLine);
        // Rows near an edge may hold its antialiasing.
        constexpr int clear = 4;
        const int top = std::max({groove.top(), up.isValid() ? up.bottom() + 1 : 0}) + clear;
        const int bottom =
            std::min({groove.bottom() + 1, down.isValid() ? down.top() : option->rect.bottom() + 1}) - clear;
        std::vector<std::pair<int, int>> runs;
        const auto add = [&](int first, int last) {
            first = std::max(first, top);
            last = std::min(last, bottom);
            if (last - first >= 2 * clear) runs.emplace_back(first, last);
        };
        if (slider.isValid() && slider.height() > 0) {
            add(top, slider.top() - clear);
            add(slider.bottom() + 1 + clear, bottom);
        } else {
            add(top, bottom);
        }
        return runs;
    }

    // The painter's scale when it maps whole pixels onto whole device pixels
    // at full opacity, drawing over; else 0 (a drawing copied there would not
    // match one drawn in place).
    static qreal wholeScale(const QPainter& painter) {
        const QTransform t = painter.deviceTransform();
        const qreal s = t.m22();
        if (t.type() > QTransform::TxScale || t.m11() != s || (s != 1 && s != 2 && s != 4) ||
            t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) || painter.opacity() != 1.0 ||
            painter.compositionMode() != QPainter::CompositionMode_SourceOver)
            return 0;
        return s;
    }

    // Qt threads a fill of 96 rows or more; a band stays just under that.
    static constexpr int kBandRows = 95;
    static constexpr std::size_t kTickLimit = 64;
    // Size, scale, state, palette, direction, and whether a widget was given.
    using TickKey = std::tuple<int, int, qreal, uint, qint64, int, bool>;
    mutable std::map<TickKey, QImage> ticks_;
};

} // namespace

QStyle* makeStyle() {
    // The kit's look includes how its pickers read.
    installPickerAccessibility();
    installFieldFocusAnnouncement();
    return new KitStyle;
}

} // namespace havlorn::Kit
