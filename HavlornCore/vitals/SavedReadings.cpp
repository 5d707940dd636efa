/*
 * Gathers the monitor's figures tick by tick and thins them out to the points the metrics store
 * keeps. sample() flattens one set of live figures into a MetricPoint, and record() queues it in
 * pending and decides whether the queue is due to be condensed. The queue is emptied after an
 * append and at no other point here, so samples taken while the store loads or before the period
 * is up go into the next point.
 */
#include "HavlornCore/vitals/SavedReadings.h"

#include "HavlornCore/vitals/VitalsNumbers.h"

#include <algorithm>
#include <map>

namespace havlorn {

void SavedReadings::addCPUSeconds(MetricPoint& sample, const std::string& app, double seconds) {
    // Drops near-idle applications per sample, so one that stays at or under 0.01 s in every
    // sample never reaches the tally, however many samples there are.
    if (seconds > 0.01) sample.topCPU[app] = seconds;
}

MetricPoint SavedReadings::sample(const Live& live) {
    MetricPoint s;
    s.cpu = live.cpu;
    s.memoryUsed = live.memoryUsed;
    s.memoryTotal = live.memoryTotal;
    s.down = live.down;
    s.up = live.up;
    for (const auto& app : live.apps) {
        s.power += app.power;
        s.diskWrite += app.diskWrite;
        s.diskRead += app.diskRead;
        addCPUSeconds(s, app.name, app.cpuSeconds);
    }
    s.temperature = live.temperature;
    s.gpu = live.gpu;
    return s;
}

bool SavedReadings::record(MetricPoint sample, std::uint64_t memoryTotal, MetricStore& store, Timestamp now) {
    sample.time = now;
    pending.push_back(std::move(sample));
    if (!store.loaded()) return false;
    const auto& points = store.points();
    // A clock set back makes this difference negative, so nothing is due until the time is 300 s
    // past the newest point again.
    if (!points.empty() && now - points.back().time < period) return false;
    if (pending.size() < 2) return false;

    const double n = static_cast<double>(pending.size());
    MetricPoint point;
    point.time = now;
    point.memoryTotal = memoryTotal;
    double memory = 0, gpu = 0;
    std::map<std::string, double> tally;
    for (const auto& s : pending) {
        point.cpu += s.cpu;
        point.down += s.down;
        point.up += s.up;
        point.power += s.power;
        point.diskWrite += s.diskWrite;
        point.diskRead += s.diskRead;
        memory += static_cast<double>(s.memoryUsed);
        // A sample without a GPU figure still counts in n: 40 and none average to 20.
        if (s.gpu) gpu += *s.gpu;
        if (s.temperature && (!point.temperature || *s.temperature > *point.temperature))
            point.temperature = s.temperature;
        for (const auto& [name, seconds] : s.topCPU)
            tally[name] += seconds;
    }
    for (double* v : {&point.cpu, &point.down, &point.up, &point.power, &point.diskWrite, &point.diskRead})
        *v /= n;
    point.memoryUsed = vitals::wholeUInt64(memory / n);
    point.gpu = gpu / n;

    std::vector<std::pair<std::string, double>> ranked(tally.begin(), tally.end());
    // Equal totals keep name order, so the twelfth place is decided the same way every time.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // Sorted busiest first, so the cut drops the smallest totals; the map then holds the rest by
    // name.
    if (ranked.size() > topApps) ranked.resize(topApps);
    point.topCPU.insert(ranked.begin(), ranked.end());

    store.append(point);
    pending.clear();
    return true;
}

} // namespace havlorn
