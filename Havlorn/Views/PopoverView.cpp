#include "Havlorn/Views/PopoverView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/PopoverRoutes.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverFooter.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptKeys.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/TabSectionView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>

namespace havlorn {

namespace {

PopoverController::Key keyOf(int key) {
    using K = PopoverController::Key;
    switch (key) {
    case Qt::Key_Up:
        return K::up;
    case Qt::Key_Down:
        return K::down;
    case Qt::Key_Space:
        return K::space;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return K::enter;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return K::del;
    case Qt::Key_Escape:
        return K::escape;
    default:
        return K::other;
    }
}

// A control that takes this key for itself: text, a value, a list of its
// own; a button presses on Space and Return, as buttons do here (a tab of
// the bar only on Space: Return stays the selected row's). The rows, the
// stand-in and a scroll area (which would scroll on the arrows) leave the
// popover's keys to it.
bool usesKeyItself(const QWidget* widget, int key) {
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
        qobject_cast<const QAbstractSlider*>(widget))
        return true;
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!press) return false;
    if (qobject_cast<const PopoverTabBar*>(widget->parentWidget())) return key == Qt::Key_Space;
    if (qobject_cast<const QAbstractButton*>(widget)) return true;
    const auto* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    return iface && (iface->role() == QAccessible::Button || iface->role() == QAccessible::CheckBox);
}

QMargins toastMargins(Qt::Edge edge) {
    return edge == Qt::TopEdge ? QMargins(12, 12, 12, 0) : QMargins(12, 0, 12, 12);
}

// Lays the scroll content out at the popover's width and reports its height.
class ScrollContent : public QWidget {
  public:
    explicit ScrollContent(QWidget* parent) : QWidget(parent) {}
};

// Holds the focus for a selected row the tab does not draw: it paints
// nothing, reads as that row, and is there only while it has the focus.
class SelectionStandIn : public QWidget {
  public:
    using Spoken = std::function<std::optional<PopoverController::SpokenRow>()>;
    SelectionStandIn(Spoken spoken, QWidget* parent) : QWidget(parent), spoken(std::move(spoken)) {
        setObjectName("selectionStandIn");
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(1, 1);
        hide();
    }
    void take() {
        show();
        setFocus(Qt::ShortcutFocusReason);
    }
    Spoken spoken;

  protected:
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        hide();
    }
};

class SelectionStandInAccessible : public QAccessibleWidget {
  public:
    explicit SelectionStandInAccessible(SelectionStandIn* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
    QString text(QAccessible::Text t) const override {
        const auto row = static_cast<SelectionStandIn*>(widget())->spoken();
        if (!row) return {};
        if (t == QAccessible::Name) return Kit::qs(row->name);
        if (t == QAccessible::Description) return Kit::qs(row->description);
        return {};
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = true;
        return s;
    }
};

QAccessibleInterface* standInFactory(const QString&, QObject* object) {
    if (auto* w = dynamic_cast<SelectionStandIn*>(object)) return new SelectionStandInAccessible(w);
    return nullptr;
}

} // namespace

PopoverView::PopoverView(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    static const bool installed = [] {
        QAccessible::installFactory(standInFactory);
        return true;
    }();
    (void)installed;
    setObjectName("popoverView");
    setFixedWidth(width);
    // No stop of its own: the keys come up from the control that has the focus.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* barBox = new QWidget(this);
    auto* barLayout = new QVBoxLayout(barBox);
    barLayout->setContentsMargins(12, 12, 12, 0);
    tabBar_ = new PopoverTabBar(barBox);
    barLayout->addWidget(tabBar_);
    root->addWidget(barBox);
    connect(tabBar_, &PopoverTabBar::tabChosen, this, [this](PopoverTab tab) { setTab(tab); });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("popoverScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    scrollContent_ = new ScrollContent(scroll_);
    scrollContent_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(scrollContent_);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(10);
    slot_ = new PromptSlotView(state_, ops_, scrollContent_);
    section_ = new TabSectionView(
        state_, ops_, [this] { openMainWindow(); }, [this](std::string key) { setSelection(std::move(key)); },
        scrollContent_);
    column->addWidget(slot_);
    column->addWidget(section_);
    column->addStretch(1);
    scroll_->setWidget(scrollContent_);
    scroll_->setFixedHeight(targetHeight_);
    scrollContent_->installEventFilter(this);
    root->addWidget(scroll_);

    auto* footerBox = new QWidget(this);
    auto* footerLayout = new QVBoxLayout(footerBox);
    footerLayout->setContentsMargins(12, 2, 12, 12);
    // Settings names no pane: an open window stays on the one it shows.
    footer_ = new PopoverFooter({.openMain = [this] { openMainWindow(); },
                                 .openSettings = [this] { ops_.openSettings({}); },
                                 .refresh = [this] { ops_.refresh(); },
                                 .quit = [this] { ops_.quit(); }},
                                this, footerBox);
    footerLayout->addWidget(footer_);
    root->addWidget(footerBox);
    // The toast stands below the footer (or above the tab bar, setToastEdge):
    // the popover grows away from its anchor, so it covers nothing and moves
    // nothing under the pointer, and its room stays until the popover closes.
    toast_ = new ToastRoom(Qt::BottomEdge, toastMargins(Qt::BottomEdge), this);
    root->addWidget(toast_);
    for (auto*& standIn : standIns_)
        standIn = new SelectionStandIn(
            [this]() -> std::optional<PopoverController::SpokenRow> {
                if (!selection_) return std::nullopt;
                return PopoverController::spokenRow(allRows(), *selection_, state_.time().now());
            },
            this);

    heightAnimation_ = new QVariantAnimation(this);
    // About the response of a lightly damped spring of 0.38 s.
    heightAnimation_->setDuration(380);
    heightAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(heightAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        scroll_->setFixedHeight(value.toInt());
        Q_EMIT heightChanged();
    });

    // The release may run while the widget is destroyed: it reaches only the ops.
    PopoverOps* commands = &ops_;
    // Before the focused control: a button takes the arrows as Tab (Qt's
    // way) and a scroll area scrolls on them, where they are the rows' here.
    qApp->installEventFilter(this);
    shown_ = new ShownWatch(
        this, [commands] { commands->popoverShown(); }, [commands] { commands->popoverHidden(); });

    watch(state_,
          {StateField::ghosts,          StateField::servers,         StateField::sessions,
           StateField::keepAwakeStatus, StateField::settings,        StateField::toast,
           StateField::sessionPrompt,   StateField::mcpPrompt,       StateField::treeQuitPrompt,
           StateField::keyboardGhost,   StateField::killAllPlan,     StateField::killAllProgress,
           StateField::killAllRunning,  StateField::killing,         StateField::expandedRowID,
           StateField::rowUsage,        StateField::rulesUnreadable, StateField::signaturesLoaded,
           StateField::protectedGhosts, StateField::freedThisWeek,   StateField::freedProcessesThisWeek,
           StateField::health,          StateField::killLogProblem,  StateField::settingsUnreadable,
           StateField::filesUnwritable},
          this, [this] { rebuild(); });
    PlanViews::watch(state_, this, [this] { rebuild(); });
    rebuild();
}

PopoverView::~PopoverView() {
    // Released now, while the view is whole (a deleted shown view gets no hideEvent).
    delete shown_;
}

void PopoverView::setTab(PopoverTab tab) {
    tab_ = tab;
    tabBar_->setTab(tab);
    section_->setTab(tab);
    rebuild();
}

void PopoverView::setSelection(std::optional<std::string> key) {
    if (selection_ == key) return;
    selection_ = std::move(key);
    section_->update(selection_);
    Q_EMIT selectionChanged();
}

void PopoverView::focusOnOpen() {
    if (slot_->focusPrompt()) return;
    tabBar_->item(tab_)->setFocus(Qt::PopupFocusReason);
}

bool PopoverView::focusInside() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus->isVisible() && isAncestorOf(focus);
}

void PopoverView::focusSelection() {
    if (!selection_ || !isVisible()) return;
    if (QWidget* row = section_->isVisible() ? section_->content()->rowWidget(*selection_) : nullptr;
        row && row->isVisible()) {
        // A key moved it: the ring shows, as after Tab.
        row->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // The next row takes the other stand-in: a reader speaks a focus that
    // moves, not a name that changes under it.
    const bool first = !standIns_[0]->hasFocus();
    static_cast<SelectionStandIn*>(standIns_[first ? 0 : 1])->take();
}

void PopoverView::keepFocus() {
    if (!isVisible() || focusInside()) return;
    const QWidget* window = this->window();
    if (window && !window->isActiveWindow()) return;
    if (slot_->focusPrompt()) return;
    if (selection_ && section_->isVisible()) {
        if (QWidget* row = section_->content()->rowWidget(*selection_); row && row->isVisible()) {
            row->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    tabBar_->item(tab_)->setFocus(Qt::OtherFocusReason);
}

void PopoverView::setToastEdge(Qt::Edge edge) {
    if (edge == toastEdge_) return;
    toastEdge_ = edge;
    auto* root = static_cast<QVBoxLayout*>(layout());
    root->removeWidget(toast_);
    root->insertWidget(edge == Qt::TopEdge ? 0 : root->count(), toast_);
    toast_->setEdge(edge, toastMargins(edge));
}

void PopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view shown on its own (the window focuses it after it says it opened).
    if (!window()->inherits("havlorn::PopoverWindow")) focusOnOpen();
}

void PopoverView::hideEvent(QHideEvent* event) {
    // Closed, the popover gives back the room a toast has left.
    toast_->release();
    QWidget::hideEvent(event);
}

void PopoverView::openMainWindow() { ops_.openMain(PopoverRoutes::mainTab(toString(tab_))); }

void PopoverView::rebuild() {
    // The busiest session window lights the plans tab.
    std::optional<double> planSession;
    if (const auto shown = state_.planUsage().shown()) planSession = shown->reading.session->used;
    tabBar_->setCounts(PopoverController::tabCounts(state_.ghosts().size(), state_.servers().size(),
                                                    state_.sessions().size(),
                                                    state_.keepAwakeStatus().isHolding(), planSession));
    if (const auto& toast = state_.toast())
        toast_->set(Kit::outside(toast->message), toast->isError); // it may name a process or a file
    else
        toast_->clear();
    const bool hadPrompt = slot_->sheet() != nullptr;
    // A new prompt takes the focus before the tab under it hides, so the
    // focus goes from the row to the answer with nothing said between.
    const bool prompt = slot_->updateFollowingFocus(isVisible(), [this] { keepFocus(); });
    section_->setVisible(!prompt);
    if (!prompt) section_->update(selection_);
    footer_->setAvailable(ops_.canOpenMain(), ops_.canOpenSettings());
    updateHeight();
    // Answered, the focus goes back where the keys were once the tab shows again.
    if (!(hadPrompt && !slot_->sheet()) && !focusInside())
        QMetaObject::invokeMethod(
            this, [this] { keepFocus(); }, Qt::QueuedConnection);
}

void PopoverView::updateHeight() {
    scrollContent_->layout()->activate();
    // Wrapped texts are as tall as the popover's width makes them.
    const int width = PopoverView::width;
    const int forWidth = scrollContent_->heightForWidth(width);
    const int content = forWidth >= 0 ? forWidth : scrollContent_->layout()->sizeHint().height();
    const int target = static_cast<int>(PopoverController::scrollHeight(content));
    // Content that fits shows no scroll bar. Left to Qt, a bar shown while the
    // area was shorter (the height animating, a longer tab before) stays when
    // the text wraps onto more lines in the narrower viewport.
    scroll_->setVerticalScrollBarPolicy(content > target ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (target == targetHeight_) return;
    targetHeight_ = target;
    heightAnimation_->stop();
    if (!animations_ || !isVisible()) {
        scroll_->setFixedHeight(target);
        Q_EMIT heightChanged();
        return;
    }
    heightAnimation_->setStartValue(scroll_->height());
    heightAnimation_->setEndValue(target);
    heightAnimation_->start();
}

ToastView* PopoverView::toast() const { return toast_->toast(); }
int PopoverView::scrollHeight() const { return scroll_->height(); }
int PopoverView::targetScrollHeight() const { return targetHeight_; }
void PopoverView::setAnimationsEnabled(bool on) { animations_ = on; }

PopoverController::Rows PopoverView::allRows() const {
    // A prompt on screen owns the keys: the rows wait under it.
    if (slot_->prompt()) return {};
    return {state_.sessions(), state_.ghosts(), state_.servers()};
}

bool PopoverView::handleKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const auto key = keyOf(qtKey);
    using K = PopoverController::Key;
    if (key == K::other) return false;
    if (key == K::escape) {
        if (!answerEscape(state_, ops_)) Q_EMIT escapeUnhandled();
        return true;
    }
    // Return answers the prompt on screen first.
    if (key == K::enter && slot_->triggerDefault()) return true;
    const auto action = PopoverController::keyAction(key, allRows(), selection_);
    namespace A = PopoverController::Action;
    if (const auto* select = std::get_if<A::Select>(&action)) {
        setSelection(select->key);
        // Once the list has scrolled the row into view (and made its widget).
        QMetaObject::invokeMethod(
            this, [this] { focusSelection(); }, Qt::QueuedConnection);
    } else if (const auto* toggle = std::get_if<A::ToggleDetail>(&action)) {
        ops_.toggleRowDetail(toggle->key, toggle->members);
    } else if (const auto* open = std::get_if<A::OpenLocalhost>(&action)) {
        ops_.openLocalhost(open->port);
    } else if (const auto* quit = std::get_if<A::QuitSession>(&action)) {
        ops_.requestSessionQuit(quit->session);
    } else if (const auto* ask = std::get_if<A::AskToKillGhost>(&action)) {
        ops_.askToKillGhost(ask->ghost);
    } else if (const auto* stop = std::get_if<A::StopServer>(&action)) {
        ops_.stopServer(stop->server, false);
    }
    return true;
}

void PopoverView::keyFromWindow(QKeyEvent* event) { keyPressEvent(event); }

bool PopoverView::focusNextPrevChild(bool next) {
    // Tab follows the layout, top to bottom: Qt's own chain puts a tab's
    // content, built after the footer, behind it.
    std::vector<QWidget*> stops;
    const QWidget* focus = QApplication::focusWidget();
    std::optional<std::size_t> at;
    bool onStop = false;
    const std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        for (QObject* o : parent->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child || child->isWindow() || !child->isVisible()) continue;
            const bool stop =
                child->isEnabled() && (child->focusPolicy() & Qt::TabFocus) && !child->focusProxy();
            if (child == focus) {
                at = stops.size();
                onStop = stop;
            }
            if (stop) stops.push_back(child);
            walk(child);
        }
    };
    walk(this);
    if (stops.empty()) return false;
    const auto count = static_cast<long>(stops.size());
    long index = next ? 0 : count - 1;
    if (at) index = next ? static_cast<long>(*at) + (onStop ? 1 : 0) : static_cast<long>(*at) - 1;
    index = ((index % count) + count) % count;
    stops[static_cast<std::size_t>(index)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void PopoverView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool PopoverView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !isAncestorOf(widget)) return QWidget::eventFilter(watched, event);
        // Return presses a focused button, as Space does (Qt's buttons take only Space).
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            usesKeyItself(widget, key->key())) {
            if (!key->isAutoRepeat()) button->click();
            return true;
        }
        // The map's keys are the popover's wherever the focus is inside it,
        // but where the focused control uses them itself.
        if (!usesKeyItself(widget, key->key()) && handleKey(key->key(), key->modifiers())) return true;
        return QWidget::eventFilter(watched, event);
    }
    if (watched == scrollContent_ && event->type() == QEvent::LayoutRequest) updateHeight();
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
