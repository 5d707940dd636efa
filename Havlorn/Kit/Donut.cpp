#include "Havlorn/Kit/Donut.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/VitalsGeometry.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// The legend's marker: the icon at 15 × 15, or an 8-px dot centred in the same 15-px column.
class Marker : public QWidget {
  public:
    Marker(ColorRef color, QIcon icon, QWidget* parent)
        : QWidget(parent), color_(color), icon_(std::move(icon)) {
        setFixedSize(15, 15);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!icon_.isNull()) {
            icon_.paint(&p, rect());
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::resolve(color_, this));
        p.drawEllipse(QRectF(3.5, 3.5, 8, 8));
    }

  private:
    ColorRef color_;
    QIcon icon_;
};

} // namespace

const std::array<ColorRef, 8>& slicePalette() {
    static const std::array<ColorRef, 8> palette = [] {
        const auto theme = [](ChartTheme::Role role) { return ColorRef(ChartTheme::color(role)); };
        return std::array<ColorRef, 8>{ColorRef(ColorRole::brand),       theme(ChartTheme::Role::cpu),
                                       theme(ChartTheme::Role::network), theme(ChartTheme::Role::disk),
                                       ColorRef(Rgba{8, 145, 178}),      ColorRef(Rgba{232, 116, 61}),
                                       ColorRef(Rgba{226, 82, 140}),     ColorRef(Rgba{142, 142, 147})};
    }();
    return palette;
}

Donut::Donut(std::vector<DonutSlice> slices, const QString& center, const QString& centerCaption,
             qreal lineWidth, QWidget* parent)
    : QWidget(parent), slices_(std::move(slices)), center_(center), caption_(centerCaption),
      lineWidth_(lineWidth) {}

void Donut::setSlices(std::vector<DonutSlice> slices) {
    slices_ = std::move(slices);
    update();
}

void Donut::setCenter(const QString& center, const QString& caption) {
    center_ = center;
    caption_ = caption;
    update();
}

void Donut::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const qreal inset = lineWidth_ / 2;
    const QRectF ring((width() - side) / 2 + inset, (height() - side) / 2 + inset, side - 2 * inset,
                      side - 2 * inset);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Kit::color(ColorRole::hoverFill, this), lineWidth_));
    p.drawEllipse(ring);

    std::vector<double> values;
    values.reserve(slices_.size());
    for (const auto& slice : slices_)
        values.push_back(slice.value);
    const auto arcs = DonutGeometry::arcs(values);
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        if (arcs[i].qtSpan == 0) continue;
        QPen pen(Kit::resolve(slices_[i].color, this), lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawArc(ring, arcs[i].qtStart, arcs[i].qtSpan);
    }

    const QFont figure = Fonts::figure(22);
    const QFont captionFont = Fonts::sans(11);
    const QFontMetricsF fm(figure), cm(captionFont);
    const qreal total = fm.height() + (caption_.isEmpty() ? 0 : cm.height());
    qreal top = ring.center().y() - total / 2;
    p.setFont(figure);
    p.setPen(Kit::color(ColorRole::primary, this));
    p.drawText(QRectF(ring.left(), top, ring.width(), fm.height()), Qt::AlignCenter, center_);
    if (!caption_.isEmpty()) {
        top += fm.height();
        p.setFont(captionFont);
        p.setPen(Kit::color(ColorRole::secondary, this));
        p.drawText(QRectF(ring.left(), top, ring.width(), cm.height()), Qt::AlignCenter, caption_);
    }
}

DonutCard::DonutCard(const QString& title, std::vector<DonutSlice> slices, const QString& center,
                     const QString& centerCaption, const QString& empty, QWidget* parent)
    : Card(16, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::secondary, this));
    if (slices.empty()) {
        auto* text = Kit::plainLabel(empty, Fonts::sans(TextStyle::callout), ColorRole::secondary, this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setMinimumHeight(140);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* legend = new QVBoxLayout;
    legend->setSpacing(6);
    const QFont lineFont = Fonts::sans(12);
    for (const auto& slice : slices) {
        if (legendLines_ == legendLimit) break;
        ++legendLines_;
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new Marker(slice.color, slice.icon, this));
        auto* name = Kit::plainLabel(slice.name, lineFont, ColorRole::primary, this);
        name->setElide(Qt::ElideRight);
        line->addWidget(name, 1);
        line->addSpacing(4);
        line->addWidget(Kit::plainLabel(slice.detail, lineFont, ColorRole::secondary, this));
        legend->addLayout(line);
    }
    donut_ = new Donut(std::move(slices), center, centerCaption, 16, this);
    donut_->setFixedSize(128, 128);
    row->addWidget(donut_, 0, Qt::AlignVCenter);
    row->addLayout(legend, 1);
    column->addLayout(row);
    column->addStretch(1);
}

} // namespace havlorn
