// A value per pid, kept as one vector sorted by pid: a pass builds one for
// thousands of processes at every tick, where a node-based map cost an
// allocation per process to build and another to free. Lookups halve the
// range; iteration runs in pid order, as a std::map's did.
// Thread-safe: plain value.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace havlorn {

template <typename T> class PidTable {
  public:
    using value_type = std::pair<std::int32_t, T>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    PidTable() = default;
    // Any order; of entries with the same pid the first is kept, as a map's
    // insert would.
    explicit PidTable(std::vector<value_type> entries) : entries_(std::move(entries)) { order(); }
    PidTable(std::initializer_list<value_type> entries) : entries_(entries) { order(); }

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const_iterator find(std::int32_t pid) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), pid,
                                         [](const value_type& e, std::int32_t p) { return e.first < p; });
        return it != entries_.end() && it->first == pid ? it : entries_.end();
    }
    bool contains(std::int32_t pid) const { return find(pid) != end(); }
    const T& at(std::int32_t pid) const {
        const auto it = find(pid);
        if (it == end()) throw std::out_of_range("no entry for this pid");
        return it->second;
    }

    bool operator==(const PidTable&) const = default;

  private:
    void order() {
        const auto byPid = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        // A pass lists pids in ascending order already.
        if (std::adjacent_find(entries_.begin(), entries_.end(),
                               [&](const value_type& a, const value_type& b) { return !byPid(a, b); }) ==
            entries_.end())
            return;
        std::stable_sort(entries_.begin(), entries_.end(), byPid);
        entries_.erase(
            std::unique(entries_.begin(), entries_.end(),
                        [](const value_type& a, const value_type& b) { return a.first == b.first; }),
            entries_.end());
    }

    std::vector<value_type> entries_;
};

} // namespace havlorn
