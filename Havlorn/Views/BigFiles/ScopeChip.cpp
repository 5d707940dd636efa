/*
 * Paints on/off chips and arranges a set of them in rows that wrap when the width runs short. A
 * click on a folder chip doesn't switch it directly: it goes to the shared state's toggleScope,
 * and refresh() copies the state's scopes back to the chips on settingsChanged. Measuring and
 * placing both split rows through BigFilesTexts::chipRows with the same fit test, so the height
 * reported for a width matches what place() lays out. chips_ runs parallel to scopes_, and both
 * keep their order after construction.
 */
#include "Havlorn/Views/BigFiles/ScopeChip.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"
#include "Havlorn/State/BigFilesState.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace havlorn {
namespace {

QFont chipFont(bool on) { return Fonts::sans(12, on ? QFont::DemiBold : QFont::Normal); }

} // namespace

ScopeChip::ScopeChip(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    Kit::addFocusRing(this, 6);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    // A button a screen reader hears as selected while on; not a toggle, as
    // clicking the only chip on leaves it on.
    Kit::setAccessibleSelected(this, false);
}

void ScopeChip::setOn(bool on) {
    // refresh() calls this for every chip on each settings change, so unchanged chips skip the
    // accessibility update and repaint.
    if (on == on_) return;
    on_ = on;
    Kit::setAccessibleSelected(this, on);
    updateGeometry();
    update();
}

QSize ScopeChip::sizeHint() const {
    // As wide as the bold title, so turning a chip on never moves its neighbours.
    const QFontMetrics bold(chipFont(true));
    // A bold title 60 px wide and 15 px high gives an 80 by 23 chip.
    return {bold.horizontalAdvance(text()) + 20, bold.height() + 8};
}

void ScopeChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels, keeping its straight edges
    // sharp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor accent = Kit::color(ColorRole::accent, this);
    if (on_) {
        QColor fill = accent;
        fill.setAlphaF(0.16);
        Kit::paintRounded(p, r, 7, fill);
    } else {
        QPainterPath path;
        path.addRoundedRect(r, 7, 7);
        p.setPen(QPen(Kit::color(ColorRole::cardStroke, this), 1));
        p.drawPath(path);
    }
    p.setFont(chipFont(on_));
    p.setPen(on_ ? Kit::textColor(ColorRole::accent, this) : Kit::color(ColorRole::primary, this));
    p.drawText(rect(), Qt::AlignCenter, text());
}

FlowChips::FlowChips(BigFilesState& state, std::vector<BigFileScope> scopes, QWidget* parent)
    : QWidget(parent), state_(state), scopes_(std::move(scopes)) {
    setObjectName("bigFilesScopes");
    for (const BigFileScope scope : scopes_) {
        auto* chip =
            new ScopeChip(QString::fromUtf8(title(scope).data(), qsizetype(title(scope).size())), this);
        chip->setObjectName(QStringLiteral("scope-") + QString::fromUtf8(toString(scope).data()));
        connect(chip, &QAbstractButton::clicked, this, [this, scope] { state_.toggleScope(scope); });
        chips_.push_back(chip);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&state_, &BigFilesState::settingsChanged, this, &FlowChips::refresh);
    // The signal reports later changes, so the state's current scopes have to be read once here.
    refresh();
}

// Returns null for a scope that wasn't passed to the constructor; the layout code dereferences the
// result unchecked, so rows may hold only scopes from scopes_.
ScopeChip* FlowChips::chip(BigFileScope scope) const {
    const auto it = std::find(scopes_.begin(), scopes_.end(), scope);
    return it == scopes_.end() ? nullptr : chips_[std::size_t(it - scopes_.begin())];
}

void FlowChips::refresh() {
    for (std::size_t i = 0; i < scopes_.size(); ++i)
        chips_[i]->setOn(state_.scopes().contains(scopes_[i]));
}

// Uses the bold-based size hints, so the answer depends on titles and width, not on which chips
// are on.
bool FlowChips::fits(int width) const {
    std::vector<int> widths;
    for (const ScopeChip* chip : chips_)
        widths.push_back(chip->sizeHint().width());
    return BigFilesTexts::fitsOneLine(widths, spacing, width);
}

QSize FlowChips::sizeHint() const {
    int width = 0;
    for (const ScopeChip* chip : chips_)
        width += chip->sizeHint().width();
    // Gaps lie between chips: five chips add 4 * 6 = 24 px. The max keeps an empty set at 0
    // instead of -6.
    width += spacing * std::max(0, int(chips_.size()) - 1);
    return {width, heightForWidth(width)};
}

QSize FlowChips::minimumSizeHint() const {
    // The two-line form: the wider of its rows.
    int widest = 0;
    for (const auto& row : BigFilesTexts::chipRows(scopes_, false).rows) {
        int width = 0;
        for (const BigFileScope scope : row)
            width += chip(scope)->sizeHint().width();
        // A row of chips 60, 70 and 80 px wide needs 210 + 12 = 222 px.
        widest = std::max(widest, width + spacing * std::max(0, int(row.size()) - 1));
    }
    return {widest, heightForWidth(0)};
}

int FlowChips::heightForWidth(int width) const {
    const int line = chips_.empty() ? 0 : chips_.front()->sizeHint().height();
    const auto rows = BigFilesTexts::chipRows(scopes_, fits(width)).rows;
    // Empty rows take neither height nor gap: with 23 px chips, one filled row is 23 px high and
    // two are 23 + 6 + 23 = 52.
    const auto filled = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return !row.empty(); });
    return int(filled) * line + spacing * std::max(0, int(filled) - 1);
}

void FlowChips::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void FlowChips::place() {
    // Recorded at each resize, so oneLine() describes the last layout made.
    oneLine_ = fits(width());
    int y = 0;
    for (const auto& row : BigFilesTexts::chipRows(scopes_, oneLine_).rows) {
        if (row.empty()) continue;
        int x = 0;
        int height = 0;
        for (const BigFileScope scope : row) {
            ScopeChip* c = chip(scope);
            const QSize size = c->sizeHint();
            c->setGeometry(x, y, size.width(), size.height());
            x += size.width() + spacing;
            height = std::max(height, size.height());
        }
        y += height + spacing;
    }
}

} // namespace havlorn
