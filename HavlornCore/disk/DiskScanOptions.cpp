/*
 * Moves the caller's strings and maps into the options and bounds the rules on the way in: a
 * discovery depth of 50 arrives as 12. Assigning to `rules` afterwards bypasses this.
 */
#include "HavlornCore/disk/DiskScanOptions.h"

#include <utility>

namespace havlorn {

DiskScanOptions::DiskScanOptions(std::string home_, DiskRules rules_, bool allowLookups_,
                                 std::map<std::string, std::string> environment_,
                                 std::uint64_t minimumProjectItemBytes_, Timestamp now_,
                                 std::map<std::string, Timestamp> killedRepos_)
    : home(std::move(home_)), rules(rules_.normalized()), allowLookups(allowLookups_),
      environment(std::move(environment_)), minimumProjectItemBytes(minimumProjectItemBytes_), now(now_),
      killedRepos(std::move(killedRepos_)) {}

} // namespace havlorn
