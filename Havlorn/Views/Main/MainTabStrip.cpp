#include "Havlorn/Views/Main/MainTabStrip.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace havlorn {

namespace {

QFont titleFont() { return Fonts::sans(11.5, QFont::Medium); }
int symbolSide() { return SymbolIcon::sideForPoints(11); }
QString titleOf(MainTab tab) { return QString::fromUtf8(title(tab).data(), qsizetype(title(tab).size())); }

class Rule : public QWidget {
  public:
    // A separator to a screen reader, so the tabs count as one run.
    explicit Rule(QWidget* parent) : QWidget(parent) {
        setFixedSize(9, 16);
        Kit::setAccessibleRole(this, QAccessible::Separator);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(4, 0, 1, 16), Kit::color(ColorRole::cardStroke, this));
    }
};

// Width of an edge arrow: a fade from the header into a solid patch under the chevron.
constexpr int arrowWidth = 30;
constexpr int fadeWidth = 10;

class StripArrow : public QAbstractButton {
  public:
    StripArrow(bool forward, QWidget* parent) : QAbstractButton(parent), forward_(forward) {
        setObjectName(forward ? "tabsForward" : "tabsBack");
        setAccessibleName(forward ? "More tabs" : "Earlier tabs");
        setToolTip(accessibleName());
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ground = Kit::color(ColorRole::windowBackground, this);
        QColor clear = ground;
        clear.setAlpha(0);
        // The fade lies on the side that faces the tabs.
        const qreal fadeFrom = forward_ ? 0 : width();
        const qreal fadeTo = forward_ ? fadeWidth : width() - fadeWidth;
        QLinearGradient fade(fadeFrom, 0, fadeTo, 0);
        fade.setColorAt(0, clear);
        fade.setColorAt(1, ground);
        p.fillRect(rect(), fade);
        const QRectF knob = forward_ ? QRectF(fadeWidth, 2, width() - fadeWidth, height() - 4)
                                     : QRectF(0, 2, width() - fadeWidth, height() - 4);
        if (underMouse() || isDown()) Kit::paintRounded(p, knob, 6, Kit::color(ColorRole::hoverFill, this));
        const int side = SymbolIcon::sideForPoints(11);
        SymbolIcon::paint(
            p, QRectF(knob.center().x() - side / 2.0, knob.center().y() - side / 2.0, side, side),
            forward_ ? "chevron.right" : "chevron.backward", Kit::color(ColorRole::secondary, this));
    }

  private:
    bool forward_;
};

} // namespace

MainTabButton::MainTabButton(MainTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setCheckable(true);
    setAutoExclusive(false);
    // Only the shown tab is a stop; the arrows move between them.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(titleOf(tab));
    setAccessibleName(text());
    // A tab, marked selected while it is the shown one.
    Kit::setAccessibleRole(this, QAccessible::PageTab);
    Kit::setAccessibleSelected(this, false);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        Kit::setAccessibleSelected(this, on);
        setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
    });
    setObjectName(QString::fromUtf8(toString(tab).data(), qsizetype(toString(tab).size())));
}

void MainTabButton::setDot(bool dot) {
    if (dot == dot_) return;
    dot_ = dot;
    updateGeometry();
    update();
}

QSize MainTabButton::sizeHint() const {
    const int textWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    const int w = 8 + symbolSide() + 4 + textWidth + (dot_ ? 4 + 6 : 0) + 8;
    return {w, std::max(symbolSide(), QFontMetrics(titleFont()).height()) + 10};
}

void MainTabButton::setCut(bool cut) {
    if (cut == cut_) return;
    cut_ = cut;
    setAttribute(Qt::WA_TransparentForMouseEvents, cut);
    update();
}

void MainTabButton::paintEvent(QPaintEvent*) {
    if (cut_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    // The ring goes round the tab on the strip's ground: the accent fill of
    // the selected tab, which the ring's colour would not stand out from, draws
    // inside it while it shows.
    const bool ringed = Kit::showsFocusRing(this);
    const qreal inset = ringed ? Kit::focusRingWidth + 1 : 0;
    const QRectF fill = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Selected: the accent (the palette's highlight) with the ink that reads on it.
    if (selected)
        Kit::paintRounded(p, fill, 6 - inset / 2, palette().color(QPalette::Highlight));
    else if (underMouse())
        Kit::paintRounded(p, fill, 6 - inset / 2, Kit::color(ColorRole::hoverFill, this));
    const QColor ink =
        selected ? palette().color(QPalette::HighlightedText) : Kit::color(ColorRole::secondary, this);
    const int side = symbolSide();
    qreal x = 8;
    SymbolIcon::paint(p, QRectF(x, (height() - side) / 2.0, side, side), std::string(symbol(tab_)), ink);
    x += side + 4;
    p.setFont(titleFont());
    p.setPen(ink);
    const int text = QFontMetrics(titleFont()).horizontalAdvance(this->text());
    p.drawText(QRectF(x, 0, text + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, this->text());
    x += text + 4;
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Kit::color(ColorRole::warn, this));
        p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
    }
    if (ringed) Kit::paintFocusRing(p, QRectF(rect()), 6, palette());
}

MainTabStrip::MainTabStrip(std::function<void(MainTab)> chosen, QWidget* parent)
    : QWidget(parent), chosen_(chosen) {
    setObjectName("tabStrip");
    setAccessibleName(QStringLiteral("Pages"));
    Kit::setAccessibleRole(this, QAccessible::PageTabList);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(3, 3, 3, 3);
    row_->setSpacing(2);
    for (const auto tab : allMainTabs) {
        auto* button = new MainTabButton(tab, this);
        buttons_.emplace(tab, button);
        connect(button, &QAbstractButton::clicked, this, [tab, chosen] { chosen(tab); });
        button->installEventFilter(this);
    }
    rule_ = new Rule(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOrder(MainTabs::systemTabs, MainTabs::toolTabs);
}

void MainTabStrip::setOrder(const std::vector<MainTab>& system, const std::vector<MainTab>& tools) {
    if (system == system_ && tools == tools_ && row_->count() > 0) return;
    system_ = system;
    tools_ = tools;
    while (row_->count() > 0)
        delete row_->takeAt(0);
    for (const auto tab : system_)
        row_->addWidget(buttons_.at(tab));
    row_->addWidget(rule_);
    for (const auto tab : tools_)
        row_->addWidget(buttons_.at(tab));
    // Where each tab stands, said after its name (a reader counts the run
    // only when asked to).
    const auto tabs = order();
    for (std::size_t i = 0; i < tabs.size(); ++i)
        buttons_.at(tabs[i])->setAccessibleDescription(
            QStringLiteral("%1 of %2").arg(i + 1).arg(tabs.size()));
    fitContent();
}

std::vector<MainTab> MainTabStrip::order() const {
    std::vector<MainTab> tabs;
    for (int i = 0; i < row_->count(); ++i)
        if (auto* b = dynamic_cast<MainTabButton*>(row_->itemAt(i)->widget())) tabs.push_back(b->tab());
    return tabs;
}

void MainTabStrip::setCurrent(MainTab tab) {
    for (auto& [t, button] : buttons_)
        button->setChecked(t == tab);
}

bool MainTabStrip::eventFilter(QObject* watched, QEvent* event) {
    auto* button = dynamic_cast<MainTabButton*>(watched);
    if (!button || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // As a tab bar: Left and Right go to the tab beside, Home and End to the
    // first and last, each shown as the keyboard reaches it.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QWidget::eventFilter(watched, event);
    const auto tabs = order();
    const auto at = std::find(tabs.begin(), tabs.end(), button->tab());
    if (at == tabs.end()) return false;
    const auto i = static_cast<std::size_t>(at - tabs.begin());
    std::size_t to = i;
    switch (key->key()) {
    case Qt::Key_Left:
        to = i == 0 ? 0 : i - 1;
        break;
    case Qt::Key_Right:
        to = std::min(i + 1, tabs.size() - 1);
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = tabs.size() - 1;
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    if (to != i) {
        auto* next = buttons_.at(tabs[to]);
        // Focus first: it stays with the new tab as its page comes in.
        next->setFocusPolicy(Qt::TabFocus);
        next->setFocus(Qt::TabFocusReason);
        chosen_(tabs[to]);
    }
    return true;
}

void MainTabStrip::setGhostDot(bool dot) {
    if (buttons_.at(MainTab::leftBehind)->dot() == dot) return;
    buttons_.at(MainTab::leftBehind)->setDot(dot);
    fitContent();
}

void MainTabStrip::fitContent() {
    // The strip sits in a scroll area that does not resize it: it keeps its
    // natural width, which a dot or a new order changes.
    row_->invalidate();
    row_->activate();
    adjustSize();
}

void MainTabStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Kit::paintCard(p, QRectF(rect()), 9, this);
}

MainTabStripScroll::MainTabStripScroll(MainTabStrip* strip, QWidget* parent)
    : QScrollArea(parent), strip_(strip) {
    setObjectName("tabStripScroll");
    // No stop of its own: Tab reaches what it holds, and it scrolls to it.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    strip_->setParent(this);
    setWidget(strip_);
    setFixedHeight(strip_->sizeHint().height());
    back_ = new StripArrow(false, this);
    forward_ = new StripArrow(true, this);
    back_->hide();
    forward_->hide();
    connect(back_, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(forward_, &QAbstractButton::clicked, this, [this] { step(1); });
    // Tab may come round from the page to a tab scrolled out of the strip or
    // cut by an arrow: it comes into view, clear of the arrows, so its ring
    // shows. (A window's first focus leaves the strip on the shown tab.)
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* was, QWidget* now) {
        if (was && now && was->window() == now->window() && now->parentWidget() == strip_)
            ensureWidgetVisible(now, arrowWidth + 4, 0);
    });
    auto* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { updateArrows(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { updateArrows(); });
}

void MainTabStripScroll::keepInView(QWidget* current) {
    current_ = current;
    horizontalScrollBar()->setValue(0);
    // Clear of the arrow that may cover the edge.
    if (current_) ensureWidgetVisible(current_, arrowWidth + 4, 0);
}

QRect MainTabStripScroll::reachable() const {
    QRect r = viewport()->geometry();
    if (back_->isVisible()) r.setLeft(back_->geometry().right() + 1);
    if (forward_->isVisible()) r.setRight(forward_->geometry().left() - 1);
    return r;
}

void MainTabStripScroll::step(int direction) {
    // The first tab past the reachable part on that side comes wholly in, clear of the arrow.
    const int value = horizontalScrollBar()->value();
    const QRect shown(value, 0, viewport()->width(), strip_->height());
    const int left = shown.left() + (value > 0 ? arrowWidth : 0);
    const int right = shown.right() - arrowWidth;
    QWidget* next = nullptr;
    const auto order = strip_->order();
    if (direction > 0) {
        for (const auto tab : order) {
            auto* b = strip_->button(tab);
            if (b->geometry().right() > right) {
                next = b;
                break;
            }
        }
    } else {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            auto* b = strip_->button(*it);
            if (b->geometry().left() < left) {
                next = b;
                break;
            }
        }
    }
    if (!next) return;
    ensureWidgetVisible(next, arrowWidth + 4, 0);
}

void MainTabStripScroll::updateArrows() {
    const auto* bar = horizontalScrollBar();
    const int h = viewport()->height();
    back_->setGeometry(0, 0, arrowWidth, h);
    forward_->setGeometry(viewport()->width() - arrowWidth, 0, arrowWidth, h);
    back_->setVisible(bar->value() > bar->minimum());
    forward_->setVisible(bar->value() < bar->maximum());
    back_->raise();
    forward_->raise();
    // A tab an arrow would cut is left out whole, so no label shows in part.
    const QRect open = reachable();
    for (const auto tab : strip_->order()) {
        auto* button = strip_->button(tab);
        const QRect at(button->mapTo(this, QPoint(0, 0)), button->size());
        button->setCut(at.intersects(viewport()->geometry()) && !open.contains(at));
    }
}

bool MainTabStripScroll::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    // The strip grows or shrinks with a dot or a new order, often after the
    // tab was scrolled into view: its buttons have moved, so scroll again.
    if (watched == strip_ && event->type() == QEvent::Resize) {
        keepInView(current_);
        updateArrows();
    }
    return handled;
}

void MainTabStripScroll::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    keepInView(current_);
    updateArrows();
}

void MainTabStripScroll::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    auto* bar = horizontalScrollBar();
    bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
    event->accept();
}

} // namespace havlorn
