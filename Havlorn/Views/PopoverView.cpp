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
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PromptKeys.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/TabSectionView.h"

#include <QApplication>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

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

QMargins toastMargins(Qt::Edge edge) {
    return edge == Qt::TopEdge ? QMargins(12, 12, 12, 0) : QMargins(12, 0, 12, 12);
}

// Lays the scroll content out at the popover's width and reports its height.
class ScrollContent : public QWidget {
  public:
    explicit ScrollContent(QWidget* parent) : QWidget(parent) {}
};

} // namespace

PopoverView::PopoverView(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("popoverView");
    setFixedWidth(width);
    setFocusPolicy(Qt::StrongFocus);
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
    // The view takes the keys as it opens: arrows, Space, Return and Delete
    // act without a click inside first.
    setFocus(Qt::PopupFocusReason);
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
    const bool prompt = slot_->update();
    section_->setVisible(!prompt);
    if (!prompt) section_->update(selection_);
    footer_->setAvailable(ops_.canOpenMain(), ops_.canOpenSettings());
    updateHeight();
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

PopoverController::Rows PopoverView::drawnRows() const {
    if (slot_->prompt()) return {};
    return section_->drawnRows();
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
    const auto action = PopoverController::keyAction(key, drawnRows(), selection_);
    namespace A = PopoverController::Action;
    if (const auto* select = std::get_if<A::Select>(&action)) {
        setSelection(select->key);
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

void PopoverView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool PopoverView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollContent_ && event->type() == QEvent::LayoutRequest) updateHeight();
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
