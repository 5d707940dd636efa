/*
 * Lays out the overview card once, in the constructor, and refills it on each `set`. That call
 * builds two models from the same inputs: one is kept in `model_` and shown, the other only
 * supplies the sizes in words for the accessible names. The safe total alone may be animated:
 * `count_` sends its steps to `showFigure`, while the other texts, the pills and the bar change at
 * once. `model_` has to hold the new total before the count starts, because the handler that ends
 * the count reads it from there.
 */
#include "Havlorn/Views/Storage/SummaryHeader.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "HavlornCore/disk/DiskSize.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

#include <cmath>

namespace havlorn {

namespace {

QFont medium(TextStyle style) {
    QFont f = Fonts::sans(style);
    f.setWeight(QFont::Medium);
    return Fonts::monospacedDigits(f);
}

// Day and short month in the order the user's locale writes dates.
std::string dayOf(Timestamp when) {
    // Microseconds become whole milliseconds, then a day in the system's time zone, so one instant
    // can fall on different dates. 1,700,000,000,000,000 µs is 22:13 UTC on 14 November 2023, and
    // already the 15th two hours further east.
    const QDate date =
        QDateTime::fromMSecsSinceEpoch(when.microsSince1970() / 1000, QTimeZone::systemTimeZone()).date();
    const QLocale locale;
    // Only a leading month is looked for: a short format of "M/d/yy" gives "Nov 15", while
    // "dd/MM/yyyy" or any other start gives "15 Nov".
    const bool monthFirst = locale.dateFormat(QLocale::ShortFormat).trimmed().startsWith(QLatin1Char('M'));
    return locale.toString(date, monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"))
        .toStdString();
}

constexpr int pillSymbol = 11;

} // namespace

HeaderPill::HeaderPill(QWidget* parent) : QWidget(parent) {
    setFont(medium(TextStyle::caption));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeaderPill::set(const std::string& symbol, const QString& text) {
    symbol_ = symbol;
    text_ = text;
    // The width depends on the text and the size policy is fixed, so the layout must ask for
    // `sizeHint` again. A repaint alone would draw a longer text into the old width.
    updateGeometry();
    update();
}

QSize HeaderPill::sizeHint() const {
    const QFontMetrics fm(font());
    // 8 px at each end and 4 px between symbol and text, the same numbers `paintEvent` uses, so
    // change them together. With a symbol side of 14 and a text 60 wide the pill is 94 wide;
    // painting then starts the text at 26 and gives it 94 - 14 - 20 = 60.
    return {8 + SymbolIcon::sideForPoints(pillSymbol) + 4 + fm.horizontalAdvance(text_) + 8, fm.height() + 8};
}

void HeaderPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    Kit::paintRounded(p, r, r.height() / 2, Kit::resolve(ColorRef(ColorRole::quaternary, 0.6), this));
    const int side = SymbolIcon::sideForPoints(pillSymbol);
    const QColor ink = Kit::color(ColorRole::primary, this);
    SymbolIcon::paint(p, QRectF(8, (height() - side) / 2.0, side, side), symbol_, ink);
    p.setPen(ink);
    p.drawText(QRectF(8 + side + 4, 0, width() - side - 20, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text_);
}

SummaryHeader::SummaryHeader(QWidget* parent) : Card(14, parent) {
    setObjectName("summaryHeader");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    // Read as one: the figure, its caption and the pills, sizes spoken.
    headline_ = new QWidget(this);
    headline_->setObjectName("summaryHeadline");
    Kit::combineAccessibleTexts(headline_);
    auto* headline = new QHBoxLayout(headline_);
    headline->setContentsMargins(0, 0, 0, 0);
    headline->setSpacing(8);
    figure_ = new QLabel(headline_);
    figure_->setFont(Fonts::monospacedDigits(Fonts::figure(34)));
    figure_->setTextFormat(Qt::PlainText);
    headline->addWidget(figure_);
    QFont captionFont = Fonts::sans(15, QFont::DemiBold);
    caption_ = Kit::plainLabel(QString(), captionFont, ColorRole::secondary, headline_);
    headline->addWidget(caption_);
    Kit::alignOnBaseline(headline, {figure_, caption_});
    // Takes up the spare width, which keeps the pills at the right edge however long the figure
    // gets.
    headline->addStretch(1);
    growth_ = new HeaderPill(headline_);
    trash_ = new HeaderPill(headline_);
    headline->addWidget(growth_, 0, Qt::AlignVCenter);
    headline->addWidget(trash_, 0, Qt::AlignVCenter);
    column->addWidget(headline_);

    // Its sizes change as scans come and go: digits of one width, as the figure's.
    sentence_ = Kit::plainLabel(QString(), Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                                ColorRole::secondary, this);
    sentence_->setWordWrap(true);
    column->addWidget(sentence_);
    bar_ = new CapacityBar(this, 18);
    column->addWidget(bar_);
    capacityLine_ = Kit::plainLabel(QString(), Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                                    ColorRole::secondary, this);
    column->addWidget(capacityLine_);

    // The count runs on doubles, since QVariantAnimation has no built-in interpolation for 64-bit
    // integers; each step is rounded to whole bytes before it is shown.
    count_.setDuration(countMilliseconds);
    count_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&count_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        showFigure(static_cast<std::uint64_t>(std::llround(v.toDouble())));
    });
    // Ends on the exact total, not on one that went through a double, which is exact for whole
    // numbers only up to 2^53. Stopping a count midway does not emit `finished`, so an interrupted
    // count never gets here.
    connect(&count_, &QVariantAnimation::finished, this, [this] { showFigure(model_.safe); });
}

void SummaryHeader::set(const DiskScanResult& result, const std::optional<DiskHistory::Growth>& growth,
                        const std::optional<HostVitals::Disk>& volume) {
    SummaryHeaderModel next = SummaryHeaderModel::of(result, growth, volume, dayOf);
    const SummaryHeaderModel spoken = SummaryHeaderModel::of(result, growth, volume, dayOf, DiskSize::spoken);
    // The total last set, not the number on screen: if a count from 2 to 5 GB is interrupted by a
    // total of 6 GB, the next one starts at 5. It must be read before `model_` is replaced below.
    const std::uint64_t from = hasModel_ ? model_.safe : 0;
    // A new reading of the volume leaves a count that runs to the same total alone.
    const bool newFigure = !hasModel_ || next.safe != from;
    // Only growth is counted. The first total, a smaller one (8 to 3 GB) and any change with
    // animations off are shown at once.
    const bool countUp = hasModel_ && next.safe > from && Theme::instance().animationsEnabled();
    model_ = std::move(next);
    hasModel_ = true;

    if (newFigure) {
        // A count still running would go on writing its old values over the new figure.
        count_.stop();
        if (countUp) {
            count_.setStartValue(static_cast<double>(from));
            count_.setEndValue(static_cast<double>(model_.safe));
            count_.start();
        } else {
            showFigure(model_.safe);
        }
    }
    caption_->setText(Kit::qs(model_.caption));
    // The pill is filled only when there is a growth to show; without one it is hidden and keeps
    // its earlier text.
    growth_->setVisible(model_.growth.has_value());
    if (model_.growth)
        growth_->set(model_.grew ? "arrow.up.right" : "arrow.down.right", Kit::qs(*model_.growth));
    trash_->setVisible(model_.trash.has_value());
    if (model_.trash) trash_->set("trash", Kit::qs(*model_.trash));
    sentence_->setText(Kit::qs(model_.sentence));
    bar_->setSegments(CapacitySegment::segments(result, volume));
    capacityLine_->setVisible(model_.capacityLine.has_value());
    // Without a volume line the text and the accessible name are emptied as well as hidden, so no
    // earlier sizes stay behind in the label.
    capacityLine_->setText(Kit::qs(model_.capacityLine.value_or(std::string())));
    headline_->setAccessibleName(Kit::qs(spoken.headline()));
    sentence_->setAccessibleName(Kit::qs(spoken.sentence));
    capacityLine_->setAccessibleName(Kit::qs(spoken.capacityLine.value_or(std::string())));
}

void SummaryHeader::showFigure(std::uint64_t bytes) {
    // A count starts above zero, so "Nothing" only ever shows for an empty total.
    figure_->setText(Kit::qs(SummaryHeaderModel::figureText(bytes)));
}

QString SummaryHeader::figureText() const { return figure_->text(); }

} // namespace havlorn
