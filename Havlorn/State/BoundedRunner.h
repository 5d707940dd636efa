// A command runner that gives every command a time limit and the
// application's stop token unless the caller set its own: the lid helper's
// pkexec calls, the storage area's tool lookups, previews and dry runs, so
// quit never waits one out.
// Thread-safe: as the runner it wraps.
#pragma once

#include "HavlornCore/system/CommandRunning.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace havlorn {

class BoundedRunner final : public CommandRunning {
  public:
    BoundedRunner(std::shared_ptr<CommandRunning> inner, double limit, std::stop_token stop)
        : inner_(std::move(inner)), limit_(limit), stop_(std::move(stop)) {}
    using CommandRunning::run;
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override {
        CommandOptions bounded = options;
        if (!bounded.timeout) bounded.timeout = limit_;
        if (!bounded.stop.stop_possible()) bounded.stop = stop_;
        return inner_->run(argv, bounded);
    }

  private:
    std::shared_ptr<CommandRunning> inner_;
    double limit_;
    std::stop_token stop_;
};

} // namespace havlorn
