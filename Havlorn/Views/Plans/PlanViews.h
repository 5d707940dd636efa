// The plan-usage views of the popover and the main window: a ring tile per
// account, the orange alert banner, the burn chart and its card, the popover's
// plans tab (header, banner, rings and burn card, or the set-up card) and the
// Agents page's card. They read the one PlanUsage on every change and keep no
// state; their only actions are "Check now" and opening the settings.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Plans/PlanTexts.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/Views/TabContents.h"
#include "HavlornLogic/plan-usage/PlanAccount.h"
#include "HavlornLogic/plan-usage/PlanForecast.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;
class PlanRings;
class Preferences;
class ProgressBar;
class SectionCard;

namespace PlanViews {
std::optional<PlanTexts::Window> planWindow(const std::optional<PlanUsage::Window>& w);
// The user's zone and locale and the time now, for clock texts.
PlanTexts::Clock clockNow(AppState& state);
// Calls `fn` once per event-loop turn after the accounts, the readings or a
// "planUsage.*" preference changed.
void watch(AppState& state, QObject* context, std::function<void()> fn);
} // namespace PlanViews

// One account's 5-hour ring, name and caption on the card look; read as one
// element: the name, the whole percent used and the caption.
class PlanRingTile : public QWidget {
  public:
    PlanRingTile(const PlanAccount& account, const std::optional<PlanTexts::Window>& session,
                 const std::string& status, const PlanTexts::Clock& clock, QWidget* parent = nullptr);
    QString percentText() const { return percent_; }
    double fill() const { return fill_; }
    Label* caption() const { return caption_; }

  private:
    class Ring;
    QString percent_;
    double fill_;
    Label* caption_;
};

// The busiest account's warning: the title and the forecast sentence, read
// as one element.
class PlanAlertBanner : public QWidget {
  public:
    PlanAlertBanner(const PlanTexts::Banner& banner, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The session window's usage line, its projection and the "empty" label.
class BurnChart : public QWidget {
  public:
    BurnChart(PlanForecast::Burn burn, PlanTexts::Clock clock, QWidget* parent = nullptr);
    const PlanForecast::Burn& burn() const { return burn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PlanForecast::Burn burn_;
    PlanTexts::Clock clock_;
};

// The burn chart of one account's session window with the sentence under it,
// or the wait for a reset time.
class BurnCard : public QWidget {
  public:
    BurnCard(const std::optional<PlanTexts::Window>& session, const std::vector<PlanSample>& samples,
             const PlanTexts::Clock& clock, QWidget* parent = nullptr);
    BurnChart* chart() const { return chart_; }

  private:
    BurnChart* chart_ = nullptr;
};

// The popover's plans tab.
class PlanPopoverSection : public TabContentView {
  public:
    PlanPopoverSection(TabContext context, QWidget* parent = nullptr);
    void update(const std::optional<std::string>&) override {}
    void rebuild();
    QWidget* body() const { return body_; }

  private:
    TabContext ctx_;
    QVBoxLayout* column_;
    QWidget* body_ = nullptr;
};

// The Agents page's card: the primary account's windows at a glance.
class PlanUsageCard : public QWidget {
  public:
    // `openSettings` opens the settings window on no pane in particular.
    PlanUsageCard(AppState& state, std::function<void()> openSettings, QWidget* parent = nullptr);
    void rebuild();
    SectionCard* card() const { return card_; }
    QPushButton* checkNow() const { return checkNow_; }

  private:
    AppState& state_;
    std::function<void()> openSettings_;
    SectionCard* card_;
    QPushButton* checkNow_;
    QWidget* body_ = nullptr;
};

} // namespace havlorn
