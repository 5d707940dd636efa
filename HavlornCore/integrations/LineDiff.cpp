#include "HavlornCore/integrations/LineDiff.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

namespace havlorn::LineDiff {

namespace {

using Index = std::ptrdiff_t;

// One box of the edit graph still to be solved: lines [xoff, xlim) of the
// old text against [yoff, ylim) of the new one.
struct Box {
    Index xoff, xlim, yoff, ylim;
    bool minimal; // no cost cut-off: this part is known to be cheap
};

struct Split {
    Index x, y;
    bool loMinimal = true, hiMinimal = true;
};

class Comparer {
  public:
    Comparer(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
        : a_(a), b_(b), keptA_(a.size(), false), keptB_(b.size(), false) {
        const auto n = static_cast<Index>(a.size());
        const auto m = static_cast<Index>(b.size());
        // Every diagonal k = x - y of any box lies in [-m, n]; one more on
        // each side is read at the edges.
        offset_ = m + 1;
        forward_.assign(static_cast<std::size_t>(n + m + 3), 0);
        backward_.assign(static_cast<std::size_t>(n + m + 3), 0);
        // Past about twice the square root of the lines, a box is cut at the
        // furthest point reached instead of at its true middle.
        tooExpensive_ = 1;
        for (auto diagonals = static_cast<std::uint64_t>(n + m + 3); diagonals != 0; diagonals >>= 2)
            tooExpensive_ <<= 1;
        tooExpensive_ = std::max<Index>(4096, tooExpensive_);
    }

    void run() {
        std::vector<Box> boxes{{0, static_cast<Index>(a_.size()), 0, static_cast<Index>(b_.size()), false}};
        while (!boxes.empty()) {
            Box box = boxes.back();
            boxes.pop_back();
            while (box.xoff < box.xlim && box.yoff < box.ylim && a_[at(box.xoff)] == b_[at(box.yoff)])
                keep(box.xoff++, box.yoff++);
            while (box.xoff < box.xlim && box.yoff < box.ylim && a_[at(box.xlim - 1)] == b_[at(box.ylim - 1)])
                keep(--box.xlim, --box.ylim);
            if (box.xoff == box.xlim || box.yoff == box.ylim) continue;
            const Split split = middle(box);
            // A cut at a corner would not make the box smaller: leave it all
            // changed rather than loop.
            if ((split.x == box.xoff && split.y == box.yoff) || (split.x == box.xlim && split.y == box.ylim))
                continue;
            boxes.push_back({box.xoff, split.x, box.yoff, split.y, split.loMinimal});
            boxes.push_back({split.x, box.xlim, split.y, box.ylim, split.hiMinimal});
        }
    }

    const std::vector<bool>& keptA() const { return keptA_; }
    const std::vector<bool>& keptB() const { return keptB_; }

  private:
    static std::size_t at(Index i) { return static_cast<std::size_t>(i); }
    Index& fd(Index k) { return forward_[at(k + offset_)]; }
    Index& bd(Index k) { return backward_[at(k + offset_)]; }
    void keep(Index x, Index y) {
        keptA_[at(x)] = true;
        keptB_[at(y)] = true;
    }

    // The middle of a shortest edit script through the box, found by
    // running the forward and backward searches until they meet.
    Split middle(const Box& box) {
        const Index xoff = box.xoff, xlim = box.xlim, yoff = box.yoff, ylim = box.ylim;
        const Index dmin = xoff - ylim, dmax = xlim - yoff;
        const Index fmid = xoff - yoff, bmid = xlim - ylim;
        Index fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
        const bool odd = ((fmid - bmid) & 1) != 0;
        constexpr Index kNone = std::numeric_limits<Index>::max();
        fd(fmid) = xoff;
        bd(bmid) = xlim;
        for (Index cost = 1;; ++cost) {
            if (fmin > dmin)
                fd(--fmin - 1) = -1;
            else
                ++fmin;
            if (fmax < dmax)
                fd(++fmax + 1) = -1;
            else
                --fmax;
            for (Index k = fmax; k >= fmin; k -= 2) {
                const Index lo = fd(k - 1), hi = fd(k + 1);
                Index x = lo >= hi ? lo + 1 : hi;
                Index y = x - k;
                while (x < xlim && y < ylim && a_[at(x)] == b_[at(y)])
                    ++x, ++y;
                fd(k) = x;
                if (odd && bmin <= k && k <= bmax && bd(k) <= x) return {x, y};
            }
            if (bmin > dmin)
                bd(--bmin - 1) = kNone;
            else
                ++bmin;
            if (bmax < dmax)
                bd(++bmax + 1) = kNone;
            else
                --bmax;
            for (Index k = bmax; k >= bmin; k -= 2) {
                const Index lo = bd(k - 1), hi = bd(k + 1);
                Index x = lo < hi ? lo : hi - 1;
                Index y = x - k;
                while (xoff < x && yoff < y && a_[at(x - 1)] == b_[at(y - 1)])
                    --x, --y;
                bd(k) = x;
                if (!odd && fmin <= k && k <= fmax && x <= fd(k)) return {x, y};
            }
            if (!box.minimal && cost >= tooExpensive_) return furthest(box, fmin, fmax, bmin, bmax);
        }
    }

    // The point either search has pushed furthest from its own corner.
    Split furthest(const Box& box, Index fmin, Index fmax, Index bmin, Index bmax) {
        Index forwardBest = -1, forwardX = 0;
        for (Index k = fmax; k >= fmin; k -= 2) {
            Index x = std::min(fd(k), box.xlim);
            Index y = x - k;
            if (box.ylim < y) x = box.ylim + k, y = box.ylim;
            if (forwardBest < x + y) forwardBest = x + y, forwardX = x;
        }
        Index backwardBest = std::numeric_limits<Index>::max(), backwardX = 0;
        for (Index k = bmax; k >= bmin; k -= 2) {
            Index x = std::max(box.xoff, bd(k));
            Index y = x - k;
            if (y < box.yoff) x = box.yoff + k, y = box.yoff;
            if (x + y < backwardBest) backwardBest = x + y, backwardX = x;
        }
        if ((box.xlim + box.ylim) - backwardBest < forwardBest - (box.xoff + box.yoff))
            return {forwardX, forwardBest - forwardX, true, false};
        return {backwardX, backwardBest - backwardX, false, true};
    }

    const std::vector<std::uint32_t>& a_;
    const std::vector<std::uint32_t>& b_;
    std::vector<bool> keptA_, keptB_;
    std::vector<Index> forward_, backward_;
    Index offset_ = 0;
    Index tooExpensive_ = 0;
};

} // namespace

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string text(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> a = before.empty() ? std::vector<std::string_view>{} : lines(before);
    const std::vector<std::string_view> b = lines(after);

    std::vector<bool> keptA(a.size(), false), keptB(b.size(), false);
    // The common start and end, compared as text: in a preview that is
    // nearly the whole file.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        keptA[head] = keptB[head] = true;
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        keptA[a.size() - 1 - tail] = keptB[b.size() - 1 - tail] = true;
        ++tail;
    }

    // The rest compared by number: one hash per line instead of one string
    // comparison per step of the search.
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    numbers.reserve(a.size() + b.size() - 2 * (head + tail));
    std::vector<std::uint32_t> inA, inB; // how often each number occurs on each side
    const auto numbered = [&](const std::vector<std::string_view>& lines,
                              std::vector<std::uint32_t>& counts) {
        std::vector<std::uint32_t> out;
        out.reserve(lines.size() - head - tail);
        for (std::size_t i = head; i < lines.size() - tail; ++i) {
            const auto n =
                numbers.emplace(lines[i], static_cast<std::uint32_t>(numbers.size())).first->second;
            if (n >= inA.size()) {
                inA.resize(n + 1, 0);
                inB.resize(n + 1, 0);
            }
            ++counts[n];
            out.push_back(n);
        }
        return out;
    };
    const std::vector<std::uint32_t> aNumbers = numbered(a, inA);
    const std::vector<std::uint32_t> bNumbers = numbered(b, inB);
    numbers = {};

    // A line found on one side only is never kept: leaving it out of the
    // search changes no shortest script, and makes two unrelated texts cheap.
    std::vector<std::uint32_t> aSearched, bSearched;
    std::vector<std::size_t> aAt, bAt;
    for (std::size_t k = 0; k < aNumbers.size(); ++k)
        if (inB[aNumbers[k]] > 0) aSearched.push_back(aNumbers[k]), aAt.push_back(head + k);
    for (std::size_t k = 0; k < bNumbers.size(); ++k)
        if (inA[bNumbers[k]] > 0) bSearched.push_back(bNumbers[k]), bAt.push_back(head + k);

    Comparer comparer(aSearched, bSearched);
    comparer.run();
    for (std::size_t k = 0; k < aAt.size(); ++k)
        if (comparer.keptA()[k]) keptA[aAt[k]] = true;
    for (std::size_t k = 0; k < bAt.size(); ++k)
        if (comparer.keptB()[k]) keptB[bAt[k]] = true;

    std::string out;
    out.reserve(before.size() + after.size() + 2 * (a.size() + b.size()));
    bool first = true;
    const auto line = [&](std::string_view mark, std::string_view text) {
        if (!first) out += '\n';
        first = false;
        out += mark;
        out += text;
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && keptA[i] && keptB[j]) {
            line("  ", a[i++]);
            ++j;
            continue;
        }
        for (; j < b.size() && !keptB[j]; ++j)
            line("+ ", b[j]);
        for (; i < a.size() && !keptA[i]; ++i)
            line("- ", a[i]);
    }
    return out;
}

} // namespace havlorn::LineDiff
