// The main window's History tab (what Havlorn freed this week, the vitals
// history, the kill log; a banner above them while the kill log cannot be
// read) and Battery tab (charge and state, or a notice on a
// computer without a battery).
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

namespace havlorn {

class AppState;
class Banner;
class FileChooser;
class HeroCard;
class LogSettings;
class OverTimeSection;

class HistoryPage : public QWidget {
  public:
    HistoryPage(AppState& state, FileChooser& files, QWidget* parent = nullptr);
    HeroCard* hero() const { return hero_; }
    OverTimeSection* overTime() const { return overTime_; }
    LogSettings* log() const { return log_; }
    Banner* logBanner() const { return logBanner_; }

  private:
    void refresh();
    AppState& state_;
    Banner* logBanner_ = nullptr;
    HeroCard* hero_;
    OverTimeSection* overTime_;
    LogSettings* log_;
};

class BatteryPage : public QWidget {
  public:
    explicit BatteryPage(AppState& state, QWidget* parent = nullptr);
    HeroCard* hero() const { return hero_; }
    Banner* banner() const { return banner_; }

  private:
    void refresh();
    AppState& state_;
    HeroCard* hero_ = nullptr;
    Banner* banner_ = nullptr;
};

} // namespace havlorn
