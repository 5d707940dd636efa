// The storage pictures, for a scenario with a "storage" block: the empty,
// scanning and nothing-left states; a sample scan of every category, context
// folders and every not-scanned reason shown in the storage state, then the
// overview pane (header, path bar, treemap, legend, selection bar) at the top
// level, drilled into a category, in the cleanup view, hovered, under all four
// banners; the selection bar alone and while planning; the bar with increased
// contrast; the cleanup sheet in each phase; and the Disk tab's find-space
// row before and after a scan.
// Thread-safety: GUI thread.
#pragma once

#include <QImage>

#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class AppState;
struct ShotScenario;
struct DiskScanResult;

// A scan of every category, with context folders and every not-scanned reason.
DiskScanResult sampleScan(const std::string& home);

std::vector<std::pair<std::string, QImage>> storageShots(AppState& state, const ShotScenario& scenario);

} // namespace havlorn
