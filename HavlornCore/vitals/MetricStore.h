// The vitals history: every saved MetricPoint of the retention period, kept in
// memory and written whole to metrics.json (atomic replace, 0600).
// A year of points is tens of megabytes, so the file is read and written on
// the store's own writer thread: the owner (the system monitor, on the GUI
// thread) only encodes the new point and queues it; the writer keeps one
// encoded text per point and coalesces queued changes into one write.
// The load runs on the writer at creation; loaded() tells when it has ended,
// and until then the owner saves no reading (an append made earlier waits for
// the load, so a save never holds a partial history). An unreadable or
// undecodable file is first copied aside as "<name>.bad-<time>"; when that
// copy fails nothing is written for the rest of the run.
// Thread-safe: all public members are for one owner thread; the writer thread
// is internal. The destructor (or flush) writes what is queued.
#pragma once

#include "HavlornCore/vitals/MetricPoint.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace havlorn {

class MetricStore {
  public:
    static constexpr double defaultKeep = 2'592'000; // 30 days
    static constexpr std::string_view fileName = "metrics.json";
    static constexpr std::string_view csvHeader =
        "time,cpu_percent,memory_used_bytes,memory_total_bytes,download_bytes_per_s,upload_bytes_per_s,"
        "power_watts,disk_read_bytes_per_s,disk_write_bytes_per_s,cpu_temperature_c,gpu_percent";

    // What the writer did, for tests and the benchmark.
    struct WriterStats {
        std::uint64_t writes = 0;       // successful file writes
        std::uint64_t failedWrites = 0; // encode or write failures
        std::uint64_t bytesWritten = 0; // bytes of the successful writes
        double writeSeconds = 0;        // writer time spent building and writing files
        bool keptAside = false;         // the file was unreadable and was copied aside
        bool savingDisabled = false;    // the copy aside failed: no saves this run
    };

    // Loads url on the writer thread. `beforeLoad` (tests only) runs on the
    // writer before it reads the file.
    explicit MetricStore(std::filesystem::path url, std::function<void()> beforeLoad = {});
    // metrics.json in the application-support folder.
    MetricStore();
    ~MetricStore();
    MetricStore(const MetricStore&) = delete;
    MetricStore& operator=(const MetricStore&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // True once the load has ended (successfully or not).
    bool loaded() const;
    // Blocks until the load has ended.
    void waitUntilLoaded();

    // Retention in seconds, used by the next append.
    double keep = defaultKeep;

    // The history, oldest first; empty until the load has ended.
    const std::deque<MetricPoint>& points();
    // Replaces the history in memory (mended); the file follows at the next save.
    void setPoints(std::vector<MetricPoint> points);
    // Points with time >= since, in stored order.
    std::vector<MetricPoint> points(Timestamp since);
    // Adds the mended point, drops points strictly older than its time minus
    // keep, and queues a save. Waits for the load when it has not ended.
    void append(const MetricPoint& point);
    // Queues a write of the whole history.
    void save();
    // Waits until everything queued so far is written (or has failed).
    void flush();
    // The export text: a header line, one line per point since the date, each ending in "\n".
    std::string csv(Timestamp since);
    // The exported figures of the points since the date, read by reference
    // (no per-app map is copied), and their text, built anywhere.
    struct CsvRow {
        Timestamp time;
        double cpu = 0;
        std::uint64_t memoryUsed = 0;
        std::uint64_t memoryTotal = 0;
        double down = 0, up = 0, power = 0, diskRead = 0, diskWrite = 0;
        std::optional<double> temperature, gpu;
    };
    std::vector<CsvRow> csvRows(Timestamp since);
    static std::string csvText(const std::vector<CsvRow>& rows);

    WriterStats stats() const;

  private:
    struct Encoded {
        std::int64_t time; // microseconds, for pruning on the writer's side
        std::string text;
    };
    struct Op {
        enum Kind { Append, Prune, Replace } kind;
        Encoded point;            // Append
        std::int64_t cutoff = 0;  // Prune: drop times strictly below
        std::vector<Encoded> all; // Replace
    };

    void adoptLoad();
    void writerMain(std::function<void()> beforeLoad);
    void load();
    void writeFile(const std::deque<Encoded>& encoded);

    const std::filesystem::path url_;
    std::deque<MetricPoint> points_; // owner thread only
    bool ordered_ = true;            // points_ times ascend

    mutable std::mutex mutex_;
    std::condition_variable wake_;    // to the writer
    std::condition_variable settled_; // to the owner: load ended, queue written
    bool loadDone_ = false;
    bool adopted_ = false; // owner thread only
    std::deque<MetricPoint> loadedPoints_;
    std::vector<Op> queue_;
    bool saveWanted_ = false;
    bool stopping_ = false;
    std::uint64_t requested_ = 0; // saves asked for
    std::uint64_t finished_ = 0;  // saves the writer has dealt with
    WriterStats stats_;
    std::thread writer_;
};

} // namespace havlorn
