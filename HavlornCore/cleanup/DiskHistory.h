// The disk history disk-history.csv (with disk-history.csv.lock) beside the
// cleanup log: one row per measured item and one "_total" summary row per
// completed scan, at most maxRows rows younger than maxAge. The storage
// window lists past scans, shows growth since the previous one and exports
// the file. Appends decide on the header, and rotation reads the rows, while
// holding the lock, so concurrent writers lose nothing; readers take no lock.
// Times are ISO 8601 with whole seconds and "Z" or an offset; appends write
// the local offset, rotation rewrites in UTC.
// Thread-safe: holds only its location.
#pragma once

#include "HavlornCore/cleanup/LockedFile.h"
#include "HavlornCore/disk/DiskScanResult.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class DiskHistory {
  public:
    static constexpr std::string_view file = "disk-history.csv";
    static constexpr std::string_view header =
        "scan_id,time,rule_id,category,safety,path,bytes,unique_bytes,items";
    static constexpr std::int64_t maxRows = 50000;
    static constexpr double maxAge = 31536000; // 365 days
    static constexpr std::string_view totalRule = "_total";

    struct Row {
        std::string scanID;
        Timestamp time;
        std::string ruleID;
        std::string category;
        std::string safety;
        std::string path;
        std::uint64_t bytes = 0;
        std::uint64_t uniqueBytes = 0;
        std::int64_t items = 0;
        bool operator==(const Row&) const = default;
    };

    struct Growth {
        Timestamp since;
        std::int64_t delta = 0;
        std::map<std::string, std::int64_t> grown; // "ruleID|~path" -> bytes grown
        bool operator==(const Growth&) const = default;
        std::optional<std::int64_t> grew(const DiskItem& item, std::string_view home) const;
    };

    explicit DiskHistory(const std::filesystem::path& directory) : file_(directory / file) {}

    const std::filesystem::path& url() const { return file_.url(); }

    // A complete scan's rows; an incomplete scan writes nothing. Throws HavlornError.
    void append(const DiskScanResult& result) const;
    std::vector<Row> rows() const;
    std::vector<Row> scans() const;
    std::optional<Growth> growth(const DiskScanResult& result) const;
    // Drops rows aged maxAge or more, keeps the last maxRows; rewrites only
    // when something was dropped. Throws HavlornError.
    void rotate(Timestamp now) const;
    std::string exportData() const;
    void clear() const;

    // Exposed for tests: the time forms and the field rule.
    static std::optional<Timestamp> parseTime(std::string_view text);
    static std::string localTime(Timestamp time);
    static std::vector<std::string> splitFields(std::string_view line);

  private:
    LockedFile file_;
};

} // namespace havlorn
