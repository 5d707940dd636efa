// The storage pictures, for a scenario with a "storage" block: a sample scan
// of every category, context folders and every not-scanned reason shown in
// the storage state, then the overview (capacity bar, legend and treemap) at
// the top level, drilled into a category, in the cleanup view and with a
// hovered not-scanned tile; the bar with increased contrast; and the Disk
// tab's find-space row before and after a scan.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;

std::vector<std::pair<std::string, QImage>> storageShots(AppState& state,
                                                         const std::filesystem::path& scenario);

} // namespace havlorn
