// A paint device that keeps the texts drawn on it with their fonts, for
// painted rows and figures whose font a test checks: paint a delegate or
// render a widget onto it, then look the text up.
#pragma once

#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QTextItem>

#include <optional>
#include <vector>

namespace havlorn::test {

class TextRecorder : public QPaintDevice {
  public:
    struct Drawn {
        QString text;
        QFont font;
    };

    explicit TextRecorder(QSize size = {800, 200}) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

    const std::vector<Drawn>& drawn() const { return drawn_; }
    // The font of the first text drawn that is exactly `text`.
    std::optional<QFont> fontOf(const QString& text) const {
        for (const auto& d : drawn_)
            if (d.text == text) return d.font;
        return std::nullopt;
    }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

  private:
    class Engine : public QPaintEngine {
      public:
        explicit Engine(std::vector<Drawn>& out) : QPaintEngine(AllFeatures), out_(out) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        // Shapes and pictures are not kept; the base's defaults would call each other.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            out_.push_back({item.text(), item.font()});
        }
        Type type() const override { return User; }

      private:
        std::vector<Drawn>& out_;
    };

    QSize size_;
    std::vector<Drawn> drawn_;
    mutable Engine engine_{drawn_};
};

} // namespace havlorn::test
