#include "Havlorn/State/Task.h"

#include <algorithm>

namespace havlorn {

TaskScope::~TaskScope() { stop(); }

void TaskScope::stop() {
    stopped_ = true;
    // Each resumed frame removes its own record (or never had one left).
    while (!pending_.empty()) {
        Pending* next = pending_.back();
        pending_.pop_back();
        next->stopNow();
    }
}

void TaskScope::add(Pending* pending) { pending_.push_back(pending); }

void TaskScope::remove(Pending* pending) {
    const auto it = std::find(pending_.begin(), pending_.end(), pending);
    if (it != pending_.end()) pending_.erase(it);
}

} // namespace havlorn
