// The live inspector the tree killer re-checks processes with right before it
// signals them: reads the table afresh through a ProcessTableReader. The path
// is given only for the reader's own user's processes.
// Thread-safe: stateless apart from the shared, thread-safe reader.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessTableReader.h"

#include <memory>

namespace havlorn {

class SystemProcessInspector final : public ProcessInspecting {
  public:
    explicit SystemProcessInspector(std::shared_ptr<const ProcessTableReader> reader);
    // The system reader for the current user.
    SystemProcessInspector();

    std::optional<LiveProcessState> state(std::int32_t pid) const override;
    std::vector<std::int32_t> members(std::int32_t groupID) const override;

  private:
    std::shared_ptr<const ProcessTableReader> reader_;
};

} // namespace havlorn
