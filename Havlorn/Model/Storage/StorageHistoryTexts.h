// Texts of the disk history lists (the storage workspace's History pane and
// the settings window's History section): one line per saved scan and the
// detail of an item in the Trash.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/cleanup/DiskHistory.h"

#include <QLocale>

#include <string>

namespace havlorn::StorageHistoryTexts {

// "3 items, about 1.2 GB, 120 GB free" (always "items").
std::string paneSummary(const DiskHistory::Row& scan);
// "3 items · about 1.2 GB · 120 GB free".
std::string sectionSummary(const DiskHistory::Row& scan);
// The locale's abbreviated date and short time: "Dec 14, 2026 9:30 AM".
std::string dateTime(Timestamp time, const QLocale& locale = QLocale());
// The date and time, then the size: "Dec 14, 2026 9:30 AM, 1.2 MB".
std::string trashDetail(const CleanupLogEntry& entry, const QLocale& locale = QLocale());

inline constexpr const char* noScans = "No scans saved yet.";
inline constexpr const char* nothingTrashed = "Nothing Havlorn moved is in the Trash.";
inline constexpr const char* exportName = "havlorn-disk-history.csv";
inline constexpr const char* privacyLine =
    "The history holds folder paths and sizes. It never leaves this computer unless you export it.";
inline constexpr const char* clearQuestion = "Clear the disk history, the cleanup log and the last scan?";

} // namespace havlorn::StorageHistoryTexts
