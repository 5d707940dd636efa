// Runs an action once in the next event-loop turn however often it is asked
// for in this one, so several model changes in a row cost one rebuild.
// Thread-safety: the owner's thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace havlorn {

class OncePerTurn {
  public:
    // `owner` outlives this (it is a member of the owner); a turn that comes
    // after the owner is gone runs nothing.
    OncePerTurn(QObject* owner, std::function<void()> action) : owner_(owner), action_(std::move(action)) {}

    void ask() {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, owner_, [this] {
            queued_ = false;
            action_();
        });
    }

  private:
    QObject* owner_;
    std::function<void()> action_;
    bool queued_ = false;
};

} // namespace havlorn
