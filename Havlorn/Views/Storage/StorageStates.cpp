/*
 * Builds the centred pages that take the place of storage results: a message page with a picture,
 * title, text and action row, two pages that add a scan button to it, and a progress page for a
 * running scan. The message constructor lays out the whole column and leaves the action row as two
 * stretches; the derived constructors then insert their button between them. Buttons call into
 * AppState or its DiskState. The progress page listens for DiskState's progress change and
 * rewrites its labels from the state.
 */
#include "Havlorn/Views/Storage/StorageStates.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Draws `name` at `points`, centred `offset` away from the middle of `area`.
void paintSymbol(QPainter& p, const QRectF& area, std::string_view name, qreal points, QPointF offset,
                 const QColor& tint) {
    // Half a side is taken off the centre on both axes, so the offset moves the middle of the
    // symbol, not its corner.
    const qreal side = SymbolIcon::sideForPoints(points);
    const QPointF c = area.center() + offset;
    SymbolIcon::paint(p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), name, tint);
}

// A wrapping text that asks for its whole width (at most its maximum) where
// there is room, yet may wrap down to its longest word in a narrow column.
class MessageText : public Label {
  public:
    using Label::Label;
    // The hint is the maximum width and the wrapped height at that width, so the owner has to set
    // a real maximum; with Qt's default limit the hint would be enormous.
    QSize sizeHint() const override {
        const int width = maximumWidth();
        return {width, heightForWidth(width)};
    }
};

} // namespace

// Fixed both ways, so a layout keeps the widget at its hint of 140 by 130 and the disc drawn
// below, 120 across, fits whole.
StorageIllustration::StorageIllustration(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StorageIllustration::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    const QColor violet = Kit::color(ColorRole::accent, this);
    QColor disc = violet;
    disc.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(area.center(), 60, 60);

    // The drive fades from full violet at the top to 60 % at the bottom.
    const qreal dpr = devicePixelRatioF();
    // The image is made in device pixels and tagged with the ratio after the fade, so it covers
    // side logical pixels and stays sharp: at a ratio of 2 it has twice as many pixels along each
    // edge.
    const int side = SymbolIcon::sideForPoints(52);
    QImage drive = SymbolIcon::image("internaldrive.fill", static_cast<int>(side * dpr), violet);
    {
        // This painter has a block of its own because it must have ended before the image is
        // tagged and drawn.
        QPainter fade(&drive);
        // DestinationIn keeps the drive's colour and multiplies its alpha by the gradient's, so
        // the black of the stops never shows; 153 of 255 is the 60 %.
        fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient g(0, 0, 0, drive.height());
        g.setColorAt(0, QColor(0, 0, 0, 255));
        g.setColorAt(1, QColor(0, 0, 0, 153));
        fade.fillRect(drive.rect(), g);
    }
    drive.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(area.center().x() - side / 2.0, area.center().y() - side / 2.0), drive);
    // Drawn after the drive, so they lie on top of it. At 140 by 130 the centre is (70, 65), which
    // puts the middle of the magnifier at (108, 95) and that of the sparkles at (28, 29).
    paintSymbol(p, area, "magnifyingglass", 26, {38, 30}, violet);
    paintSymbol(p, area, "sparkles", 20, {-42, -36},
                Kit::color(StoragePalette::color(DiskCategory::safeToClear), this));
}

StorageMessage::StorageMessage(std::optional<std::string> symbol, const QString& title, const QString& text,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // This stretch and the one added last share the spare height, which keeps the message in the
    // middle.
    column->addStretch(1);
    if (symbol)
        picture_ = new SymbolView(*symbol, 40, ColorRef(ColorRole::secondary), this);
    else
        picture_ = new StorageIllustration(this);
    Kit::hideFromAccessibility(picture_);
    column->addWidget(picture_, 0, Qt::AlignHCenter);
    QFont titleFont = Fonts::sans(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    title_ = Kit::plainLabel(title, titleFont, ColorRole::primary, this);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    text_ = new MessageText(text, this);
    text_->setFont(Fonts::sans(TextStyle::callout));
    text_->setColor(ColorRole::secondary);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter);
    // Centred at its own width, up to textWidth, so a long text wraps within
    // it; a narrow column (the inspector) wraps it narrower still.
    const int natural = text_->fontMetrics().horizontalAdvance(text) + 2;
    // The natural width is the one-line width in the font set above, plus 2 px. A text 300 px long
    // gets a maximum of 302 and stays on one line; one of 900 px is held to 420 and wraps.
    // MessageText::sizeHint reads this maximum.
    text_->setMaximumWidth(std::min(textWidth, natural));
    // Between stretches rather than aligned: an aligned item gets its one-line height.
    auto* textRow = new QHBoxLayout;
    textRow->addStretch(1);
    textRow->addWidget(text_);
    textRow->addStretch(1);
    column->addLayout(textRow);
    actions_ = new QHBoxLayout;
    actions_->setContentsMargins(0, 4, 0, 0);
    actions_->setSpacing(8);
    // Two stretches with nothing between them: a button inserted at index 1 lands in the middle
    // and is centred.
    actions_->addStretch(1);
    actions_->addStretch(1);
    column->addLayout(actions_);
    column->addStretch(1);
}

EmptyStorageState::EmptyStorageState(AppState& state, QWidget* parent)
    : StorageMessage(std::nullopt, QString::fromUtf8(StoragePaneText::emptyTitle),
                     QString::fromUtf8(StoragePaneText::emptyText), parent),
      state_(state) {
    setObjectName("emptyStorageState");
    scan_ = Kit::prominentButton(QStringLiteral("Scan"), ColorRole::accent, this);
    // At least 80 px wide, or wider if the button's own hint asks for more.
    scan_->setMinimumWidth(std::max(80, scan_->sizeHint().width()));
    actions()->insertWidget(1, scan_);
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanDisk(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    // The keys work only while the focus is in this page or one of its children. They click the
    // button instead of starting the scan themselves, so a disabled button ignores them too.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, scan_, &QPushButton::click);
}

NothingLeftState::NothingLeftState(AppState& state, QWidget* parent)
    : StorageMessage(std::string("sparkles"), QString::fromUtf8(StoragePaneText::nothingTitle),
                     QString::fromUtf8(StoragePaneText::nothingText), parent),
      state_(state) {
    setObjectName("nothingLeftState");
    scan_ = Kit::secondaryButton(QStringLiteral("Scan again"), this);
    // Index 1 lies between the two stretches the base class put in the row.
    actions()->insertWidget(1, scan_);
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanDisk(); });
}

ScanningState::ScanningState(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("scanningState");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new Spinner(32, this), 0, Qt::AlignHCenter);
    QFont titleFont = Fonts::sans(TextStyle::title3);
    titleFont.setWeight(QFont::DemiBold);
    title_ = Kit::plainLabel(QString(), titleFont, ColorRole::primary, this);
    title_->setAlignment(Qt::AlignHCenter);
    column->addWidget(title_);
    // Digits of one width keep the centred line from shifting sideways as its numbers change.
    line_ = Kit::plainLabel(QString(), Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)),
                            ColorRole::secondary, this);
    line_->setObjectName("scanningLine");
    line_->setAlignment(Qt::AlignHCenter);
    column->addWidget(line_);
    stop_ = Kit::secondaryButton(QStringLiteral("Stop"), this);
    column->addWidget(stop_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(stop_, &QPushButton::clicked, this, [this] { state_.disk().stopScan(); });
    // Read as one item: where it is, how far, and Stop as what pressing it does.
    Kit::combineAccessibleTexts(this, stop_);
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::progress) refresh();
    });
    // The labels were made empty; this fills them before the first progress change arrives.
    refresh();
}

void ScanningState::refresh() {
    const auto& progress = state_.disk().progress();
    title_->setText(Kit::qs(StoragePaneText::scanningTitle(progress)));
    line_->setText(Kit::qs(StoragePaneText::scanningLine(progress)));
    // The accessible name uses the spoken form of the sizes, so it is built from the progress
    // again and not copied from the visible line.
    setAccessibleName(title_->text() + QStringLiteral(", ") +
                      Kit::qs(StoragePaneText::scanningLine(progress, DiskSize::spoken)) +
                      QStringLiteral(", ") + stop_->text());
}

QString ScanningState::title() const { return title_->text(); }
QString ScanningState::line() const { return line_->text(); }

} // namespace havlorn
