/*
 * Turns the text of /proc files into plain values without opening any file. The parsers walk a
 * string_view that they shorten from the front, line by line or field by field, and share number,
 * which accepts a field only as a whole. Missing required fields make a parser return nullopt,
 * while optional ones keep their defaults. The caller joins the results: starttime from parseStat
 * and the value of parseBootTime, for instance, meet in startTimeMicros.
 */
#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/foundation/Text.h"

#include <charconv>
#include <limits>

namespace havlorn::procfs {
namespace {

// Splits the space-separated fields after the comm; returns false when a
// number does not parse.
template <typename T> bool number(std::string_view field, T& out) {
    // from_chars stops at the first character that does not fit, so the pointer check is what
    // makes "12x" fail; out then already holds 12. An empty field fails and leaves out alone.
    auto r = std::from_chars(field.data(), field.data() + field.size(), out);
    return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

// A plain loop: find_first_of calls memchr for every byte it passes, and
// stat's two dozen fields are parsed for every process of every pass.
std::string_view nextField(std::string_view& rest) {
    // Leading separators go first, so an empty result means that the text is used up. The
    // separator that ends a field stays in rest for the next call to skip.
    const auto separator = [](char c) { return c == ' ' || c == '\n'; };
    while (!rest.empty() && separator(rest.front()))
        rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !separator(rest[end]))
        ++end;
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

// The kB figure of a status line's value ("\t   1234 kB").
std::uint64_t kilobytes(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    std::uint64_t v = 0;
    // Parsing stops at the space before "kB"; without digits v stays 0.
    std::from_chars(value.data(), value.data() + value.size(), v);
    return v;
}

} // namespace

std::optional<StatFields> parseStat(std::string_view text) {
    // A comm can hold spaces and parentheses itself, so only the last ')' ends it: "7 (a) b) S 1"
    // has the comm "a) b". Splitting the whole line at spaces would shift every later field.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    StatFields f;
    // A view into text, valid only while the caller's buffer is unchanged.
    f.comm = text.substr(open + 1, close - open - 1);
    std::string_view rest = text.substr(close + 1);
    // Fields 3.. of stat(5); we need 3-9, 14, 15, 20 and 22, and take 24 when there.
    std::string_view fields[20];
    // The comm was field 2, so fields[i] is field i + 3: fields[11] is utime (14) and fields[19]
    // is starttime (22). All twenty must be there.
    for (auto& field : fields) {
        field = nextField(rest);
        if (field.empty()) return std::nullopt;
    }
    if (fields[0].size() != 1) return std::nullopt;
    f.state = fields[0][0];
    if (!number(fields[1], f.ppid) || !number(fields[2], f.pgrp) || !number(fields[3], f.session) ||
        !number(fields[4], f.ttyNr) || !number(fields[11], f.utime) || !number(fields[12], f.stime) ||
        !number(fields[19], f.starttime))
        return std::nullopt;
    // From here on a value that does not parse keeps its default and the line is still accepted.
    if (std::int64_t threads = 0; number(fields[17], threads) && threads > 0) f.numThreads = threads;
    constexpr std::uint64_t kKernelThreadFlag = 0x00200000; // PF_KTHREAD
    if (std::uint64_t flags = 0; number(fields[6], flags)) f.kernelThread = (flags & kKernelThreadFlag) != 0;
    // The loop stopped after field 22, so field 23 has to be passed to reach the resident size in
    // 24.
    nextField(rest); // vsize
    if (std::uint64_t rss = 0; number(nextField(rest), rss)) f.rssPages = rss;
    return f;
}

std::optional<StatmFields> parseStatm(std::string_view text) {
    StatmFields f;
    std::string_view rest = text;
    std::uint64_t size = 0;
    // The total size is parsed only to check it and step past it.
    if (!number(nextField(rest), size) || !number(nextField(rest), f.residentPages) ||
        !number(nextField(rest), f.sharedPages))
        return std::nullopt;
    return f;
}

std::optional<IOFields> parseIO(std::string_view text) {
    IOFields f;
    bool any = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line end, end is npos: substr then takes all that is left and the next
        // statement empties text, which ends the loop.
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        // A value that does not parse counts as a missing line: "read_bytes: x" with "write_bytes:
        // 4096" gives 0 and 4096.
        if (key == "read_bytes")
            any |= number(value, f.readBytes);
        else if (key == "write_bytes")
            any |= number(value, f.writeBytes);
    }
    if (!any) return std::nullopt;
    return f;
}

std::optional<StatusFields> parseStatus(std::string_view text) {
    StatusFields f;
    bool haveUID = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        if (key == "Uid") {
            // real, effective, saved, filesystem
            std::string_view rest = value;
            auto skip = [&] {
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                    rest.remove_prefix(1);
            };
            auto take = [&] {
                skip();
                std::size_t n = 0;
                while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t')
                    ++n;
                std::string_view field = rest.substr(0, n);
                rest.remove_prefix(n);
                return field;
            };
            // Drops the real uid, so "1000 0 0 0" yields the effective uid 0.
            take();
            haveUID = number(take(), f.effectiveUID);
            if (!haveUID) return std::nullopt;
        } else if (key == "VmRSS") {
            f.vmRSSKiB = kilobytes(value);
        } else if (key == "RssAnon") {
            f.rssAnonKiB = kilobytes(value);
        } else if (key == "VmSwap") {
            // This relies on the order of the file: a key that comes after VmSwap is not seen, so
            // reading another one may mean moving the break.
            f.vmSwapKiB = kilobytes(value);
            break; // the last line we need; the rest of the file is long
        }
    }
    if (!haveUID) return std::nullopt;
    return f;
}

ProcessStatus statusFromState(char state) {
    switch (state) {
    case 'R':
    case 'S':
    case 'D':
    case 'I':
        return ProcessStatus::running;
    case 'T':
    case 't':
        return ProcessStatus::stopped;
    case 'Z':
        return ProcessStatus::zombie;
    default:
        return ProcessStatus::other;
    }
}

std::optional<std::vector<std::string>> splitCommandLine(std::string_view bytes) {
    // Only the end is trimmed, because an empty argument in the middle is a real one. With | for
    // NUL, "a||b||" becomes "a||b" and then "a", "" and "b".
    while (!bytes.empty() && bytes.back() == '\0')
        bytes.remove_suffix(1);
    if (bytes.empty()) return std::nullopt;
    std::vector<std::string> out;
    for (;;) {
        std::size_t end = bytes.find('\0');
        out.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string> splitEnvironment(std::string_view bytes) {
    std::vector<std::string> out;
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\0');
        std::string_view entry = bytes.substr(0, end);
        // The bytes are not trimmed first as in splitCommandLine, so this is what stops at NUL
        // padding.
        if (entry.empty()) break;
        out.emplace_back(entry);
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return out;
}

std::string_view stripDeleted(std::string_view target) {
    constexpr std::string_view suffix = " (deleted)";
    // The size is tested first, as the subtraction would otherwise wrap and substr would throw.
    // One suffix at most is removed.
    if (target.size() >= suffix.size() && target.substr(target.size() - suffix.size()) == suffix)
        target.remove_suffix(suffix.size());
    return target;
}

bool isMemfd(std::string_view exe) {
    return exe.starts_with("/memfd:");
}

std::optional<std::uint64_t> parseBootTime(std::string_view procStat) {
    std::size_t pos = 0;
    while (pos < procStat.size()) {
        std::size_t end = procStat.find('\n', pos);
        if (end == std::string_view::npos) end = procStat.size();
        std::string_view line = procStat.substr(pos, end - pos);
        // substr clamps on shorter lines, so they just fail to match.
        if (line.substr(0, 6) == "btime ") {
            std::string_view value = line.substr(6);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\r'))
                value.remove_suffix(1);
            std::uint64_t v = 0;
            // The first btime line decides; a malformed one ends the search without a value.
            if (number(value, v)) return v;
            return std::nullopt;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::vector<CPUTimes> parseCPUTimes(std::string_view procStat) {
    std::vector<CPUTimes> out;
    for (std::string_view rest : text::lines(procStat)) {
        const std::string_view label = nextField(rest);
        // The total line's label is exactly "cpu", three characters, so the length test drops it
        // while "cpu0" passes.
        if (label.size() < 4 || label.substr(0, 3) != "cpu") continue;
        // user nice system idle iowait irq softirq steal; older kernels stop early.
        std::uint64_t f[8] = {};
        int got = 0;
        for (; got < 8; ++got) {
            const std::string_view field = nextField(rest);
            if (field.empty()) break;
            if (!number(field, f[got])) {
                got = -1;
                break;
            }
        }
        // Rejects both a line with a bad number (-1) and one that ends before idle. Later counters
        // that are absent stay 0.
        if (got < 4) continue;
        // "cpu0 10 2 5 80 3 1 1 0" gives user 10, nice 2, system 5 + 1 + 1 + 0 = 7 and idle 80 + 3
        // = 83.
        out.push_back({f[0], f[1], f[2] + f[5] + f[6] + f[7], f[3] + f[4]});
    }
    return out;
}

std::map<std::string, std::uint64_t, std::less<>> parseMeminfo(std::string_view text) {
    std::map<std::string, std::uint64_t, std::less<>> out;
    for (std::string_view line : text::lines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // Cuts off the unit; with digits only this is npos and the whole value is kept. A value
        // that starts with anything else becomes empty and the line is skipped.
        const std::size_t digits = value.find_first_not_of("0123456789");
        std::uint64_t v = 0;
        if (!number(value.substr(0, digits), v)) continue;
        // emplace keeps the first figure if a key comes twice.
        out.emplace(std::string(line.substr(0, colon)), v);
    }
    return out;
}

std::uint64_t startTimeMicros(std::uint64_t btimeSeconds, std::uint64_t startTicks,
                              long clockTicksPerSecond) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t million = 1'000'000;
    const std::uint64_t hz = clockTicksPerSecond > 0 ? static_cast<std::uint64_t>(clockTicksPerSecond) : 100;
    // Split into whole seconds and the remainder so nothing overflows for
    // any real tick count; the result equals floor(ticks × 10⁶ / hz).
    const std::uint64_t seconds = startTicks / hz;
    // With a btime of 1000 and 250 ticks at 100 per second, seconds is 2 and fraction 500,000, so
    // the result is 1,002,500,000.
    const std::uint64_t fraction = (startTicks % hz) * million / hz;
    // Each limit is tested before the multiplication or addition it protects, and in this order,
    // so that max - base and max - total cannot wrap either.
    if (btimeSeconds > max / million) return max;
    const std::uint64_t base = btimeSeconds * million;
    if (seconds > (max - base) / million) return max;
    const std::uint64_t total = base + seconds * million;
    if (fraction > max - total) return max;
    return total + fraction;
}

} // namespace havlorn::procfs
