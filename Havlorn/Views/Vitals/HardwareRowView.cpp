/*
 * Shows three tiles that each sum up one hardware tab and open it. The constructor builds the
 * widgets once, from tile specs made without readings; refresh() later computes the specs anew
 * from the monitor and writes just their values and captions into the existing labels. One index
 * ties tiles_, values_, captions_ and shown_ together, so the tiles must keep their order. A click
 * arrives through the event filter, and both it and the accessible action end in the open_
 * callback.
 */
#include "Havlorn/Views/Vitals/HardwareRowView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/ShownUnits.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// The tile's symbol on a rounded square of its tint at 14 %.
class Badge : public QWidget {
  public:
    Badge(const std::string& symbol, ColorRef tint, QWidget* parent) : QWidget(parent), tint_(tint) {
        setFixedSize(34, 34);
        auto* inside = new QHBoxLayout(this);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(new SymbolView(symbol, 16, tint, this, QSize(34, 34)));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint is resolved at each paint instead of being kept from construction. Its own
        // alpha is scaled, not replaced: a tint at 0.5 is filled at 0.07.
        auto fill = Kit::resolve(tint_, this);
        fill.setAlphaF(fill.alphaF() * 0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }

  private:
    ColorRef tint_;
};

// The changes that lead to refresh(). The CPU temperature has no entry of its own, so it is
// brought up to date with the next listed change, such as a tick.
constexpr std::array<MonitorField, 6> watched = {MonitorField::sensors,      MonitorField::fans,
                                                 MonitorField::audioOutputs, MonitorField::audioClients,
                                                 MonitorField::bluetooth,    MonitorField::tickCount};

} // namespace

HardwareRowView::HardwareRowView(SystemMonitor& monitor, const Preferences& preferences,
                                 std::function<void(MainTab)> open, QWidget* parent)
    : QWidget(parent), monitor_(monitor), preferences_(preferences), open_(std::move(open)) {
    setObjectName("hardwareRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Empty input is enough for the tab, title, symbol and tint, which are read here and not
    // written again by refresh(); one that varied with the readings would stay as first built.
    shown_ = hardwareTiles({});
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const auto& spec = shown_[i];
        auto* tile = new Card(16, this);
        tile->setObjectName(QStringLiteral("hardware-") + QString::fromUtf8(toString(spec.tab)));
        tile->setCursor(Qt::PointingHandCursor);
        // The tab is captured by value, since spec refers into shown_, which refresh() assigns
        // anew.
        Kit::makeAccessibleButton(tile, [this, tab = spec.tab] {
            if (open_) open_(tab);
        });
        // Mouse releases on the tile are handled in eventFilter().
        tile->installEventFilter(this);
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(14, 14, 14, 14);
        line->setSpacing(12);
        line->addWidget(new Badge(spec.symbol, spec.tint, tile));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(Kit::plainLabel(Kit::qs(spec.title), Fonts::sans(12, QFont::DemiBold),
                                         ColorRole::secondary, tile));
        // Left empty here; the refresh() that ends the constructor fills it.
        values_[i] =
            Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::figure(20)), ColorRole::primary, tile);
        values_[i]->setObjectName("value");
        texts->addWidget(values_[i]);
        captions_[i] = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, tile);
        captions_[i]->setObjectName("caption");
        captions_[i]->setElide(Qt::ElideRight);
        texts->addWidget(captions_[i]);
        line->addLayout(texts, 1);
        line->addWidget(new SymbolView("chevron.right", 11, ColorRole::tertiary, tile));
        tiles_[i] = tile;
        row->addWidget(tile, 1);
    }
    connect(&monitor_, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (std::find(watched.begin(), watched.end(), field) != watched.end()) refresh();
    });
    refresh();
}

void HardwareRowView::refresh() {
    // The readings are given by position, so their order must match the input type of
    // hardwareTiles().
    shown_ = hardwareTiles({monitor_.cpuTemperature(), monitor_.sensors(), monitor_.fans(),
                            monitor_.audioOutputs(), monitor_.audioClients(), monitor_.bluetooth(),
                            shownUnits(preferences_).temperature});
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        values_[i]->setText(Kit::qs(shown_[i].value));
        captions_[i]->setText(Kit::qs(shown_[i].caption));
        // The label cuts a long caption short, so the tooltip carries all of it.
        captions_[i]->setToolTip(Kit::qs(shown_[i].caption));
    }
}

void HardwareRowView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    monitor_.refreshBluetooth(false);
}

// Opens the tab of the tile under a left button release and takes the event. The parameter hides
// the field list of the same name above. The type is tested before the cast, which is valid for
// mouse events alone.
bool HardwareRowView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            if (watched == tiles_[i] && open_) {
                open_(shown_[i].tab);
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
