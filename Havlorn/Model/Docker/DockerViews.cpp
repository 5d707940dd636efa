/*
 * Turns container groups and live readings into finished texts, fractions and rows for the
 * section, the main tab, the table and the popover. The make functions and DockerTable::rows take
 * their input by const reference and build a new value on each call; the only shared state is two
 * constant empty fallbacks in DockerReadings. Figures are looked up by container id, and names
 * pass through text::terminalSafe on their way to the screen. Summary and popover rank containers
 * through byMemory, while the table keeps the order of the groups and filters with a query
 * prepared by DockerTable::query.
 */
#include "Havlorn/Model/Docker/DockerViews.h"

#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

// Copies the containers in group order, which later settles ties in the stable sort and in the
// search for the busiest one.
std::vector<DockerContainer> allContainers(const std::vector<DockerGroup>& groups) {
    std::vector<DockerContainer> all;
    for (const auto& g : groups)
        all.insert(all.end(), g.containers.begin(), g.containers.end());
    return all;
}

VitalsTile tile(std::string symbol, std::string title, std::string value, std::string unit,
                std::string caption) {
    VitalsTile t;
    t.symbol = std::move(symbol);
    t.tint = DockerText::teal;
    t.title = std::move(title);
    t.value = std::move(value);
    t.unit = std::move(unit);
    t.caption = std::move(caption);
    return t;
}

// Goes through QString so that letters beyond ASCII are lower-cased too.
std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

} // namespace

const DockerFigures& DockerReadings::of(const std::string& id) const {
    // The result is a reference, so a missing id needs an object that outlives the call. A lookup
    // with find also leaves the const map without a new entry.
    static const DockerFigures none;
    const auto it = live.find(id);
    return it == live.end() ? none : it->second;
}

const std::vector<double>& DockerReadings::historyOf(const std::string& id) const {
    static const std::vector<double> none;
    const auto it = history.find(id);
    return it == history.end() ? none : it->second;
}

// --- texts

std::string DockerText::bytes(std::uint64_t count) { return ByteCountFormatter::fileString(count); }

std::string DockerText::percent(double value) { return text::formatFixed(value, 1) + "%"; }

std::string DockerText::megabyteLabel(double megabytes) {
    if (!std::isfinite(megabytes)) return "0 MB";
    const double whole = std::trunc(megabytes);
    // Truncating -0.4 gives negative zero, which would print with a minus sign; it compares equal
    // to 0 and is replaced by plain 0.0. 12.9 becomes "12 MB".
    return text::formatFixed(whole == 0 ? 0.0 : whole, 0) + " MB";
}

std::string DockerText::localhostURL(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port);
}

std::string DockerText::projectKey(const DockerGroup& group) { return "project-" + group.id(); }

std::string DockerText::confirmTitle(const DockerGroup& group) {
    return "Stop all " + text::counted(std::int64_t(group.containers.size()), "container") + " in " +
           text::terminalSafe(group.project.value_or("(no project)")) + "?";
}

std::string DockerText::sectionSummary(std::optional<bool> running, const std::vector<DockerGroup>& groups) {
    if (!running) return {};
    if (!*running) return "not running";
    std::size_t projects = 0, containers = 0;
    for (const auto& g : groups) {
        // A group without a project adds its containers but no project: groups of 2 and 1 with a
        // project and 3 without make 2 projects and 6 containers.
        if (g.project) ++projects;
        containers += g.containers.size();
    }
    return text::counted(std::int64_t(projects), "compose project") + " \u00B7 " +
           text::counted(std::int64_t(containers), "container");
}

std::string DockerText::displayName(const DockerContainer& container) {
    return text::terminalSafe(container.composeService.value_or(container.name));
}

std::string DockerText::shownProject(const DockerGroup& group, std::string_view none) {
    return group.project ? text::terminalSafe(*group.project) : std::string(none);
}

// --- section

DockerSectionModel DockerSectionModel::make(std::optional<bool> running,
                                            const std::vector<DockerGroup>& groups,
                                            const std::set<std::string>& busy,
                                            const std::set<std::uint16_t>& serverPorts,
                                            const std::set<std::string>& stopping) {
    DockerSectionModel m;
    m.summary = DockerText::sectionSummary(running, groups);
    // Comparing the optional with false matches only a known "not running"; an unset value goes on
    // to the next test.
    if (running == false) {
        m.sentence = "Docker isn't running.";
        return m;
    }
    if (groups.empty()) {
        // False has already returned, so this tests whether the state is known at all: set means
        // running with nothing in it, unset means no answer yet.
        m.sentence = running ? "No running containers." : "Checking Docker\u2026";
        return m;
    }
    for (const auto& g : groups) {
        Card card;
        card.key = g.id();
        card.title = DockerText::shownProject(g, "Other containers");
        card.project = g.project;
        // The busy set holds project keys beside container ids; the "project-" prefix tells the
        // two apart.
        card.stopBusy = busy.contains(DockerText::projectKey(g));
        for (const auto& c : g.containers) {
            Row row;
            row.id = c.id;
            row.name = DockerText::displayName(c);
            for (const auto port : c.publishedPorts())
                row.ports.push_back({port, serverPorts.contains(port)});
            // A stop under way replaces the engine's status and also marks the row busy, even if
            // its id is not in the busy set.
            const bool goes = stopping.contains(c.id);
            row.status = goes ? std::string(DockerText::stoppingStatus) : text::terminalSafe(c.status);
            row.busy = goes || busy.contains(c.id);
            card.rows.push_back(std::move(row));
        }
        m.cards.push_back(std::move(card));
    }
    return m;
}

// --- main tab summary

std::vector<DockerContainer> DockerSummary::byMemory(std::vector<DockerContainer> containers,
                                                     const DockerReadings& readings) {
    // The sort is stable, so containers with equal memory don't swap places between calls. Those
    // without figures count as 0 and end up behind any that use memory.
    std::stable_sort(containers.begin(), containers.end(),
                     [&](const DockerContainer& a, const DockerContainer& b) {
                         return readings.of(a.id).memory > readings.of(b.id).memory;
                     });
    return containers;
}

std::vector<double>
DockerSummary::totalMemoryHistory(const std::vector<const std::vector<double>*>& histories) {
    std::size_t n = 0;
    for (const auto* h : histories)
        n = std::max(n, h->size());
    std::vector<double> sum(n, 0.0);
    for (const auto* h : histories) {
        // Shorter histories are shifted right so their last samples line up: {1, 2, 3} and {10,
        // 20} give n = 3 and an offset of 1 for the second, and the sum is {1, 12, 23}.
        const std::size_t offset = n - h->size();
        for (std::size_t i = 0; i < h->size(); ++i)
            sum[offset + i] += (*h)[i];
    }
    return sum;
}

DockerSummary DockerSummary::make(const std::vector<DockerGroup>& groups, const DockerReadings& readings,
                                  bool inBits) {
    DockerSummary s;
    // Two orders are kept: group order for the totals and the busiest container, memory order for
    // the chart, legend and largest tile.
    const auto all = allContainers(groups);
    const auto ordered = byMemory(all, readings);
    std::uint64_t totalMemory = 0;
    for (const auto& c : ordered)
        totalMemory += readings.of(c.id).memory;
    const ColorRef palette[topCount] = {ChartTheme::color(ChartTheme::Role::cpu), DockerText::orange,
                                        ChartTheme::color(ChartTheme::Role::network)};
    // Bounds the index into both ordered and palette, which has topCount entries.
    const std::size_t top = std::min(topCount, ordered.size());

    s.hero.symbol = "shippingbox";
    s.hero.tint = DockerText::teal;
    s.hero.title = "Containers";
    const auto split = splitValueAndUnit(DockerText::bytes(totalMemory));
    s.hero.value = split.value;
    s.hero.unit = split.unit;
    s.hero.subtitle = text::counted(std::int64_t(all.size()), "container") + " running";
    s.hero.legend = true;
    // Takes the values by copy, so the histories in the readings stay in bytes. 1,500,000 bytes
    // become 1.5.
    const auto megabytes = [](std::vector<double> values) {
        for (auto& v : values)
            v /= 1'000'000.0;
        return values;
    };
    // Series and legend entries are added in step with the same name and colour, so each line of
    // the chart matches its legend part.
    for (std::size_t i = 0; i < top; ++i) {
        const auto& c = ordered[i];
        const auto& history = readings.historyOf(c.id);
        const std::string name = text::terminalSafe(c.name);
        s.hero.series.push_back({name, palette[i], megabytes(history)});
        const std::uint64_t memory = readings.of(c.id).memory;
        s.legend.push_back({name, palette[i], double(memory), DockerText::bytes(memory)});
    }
    // Everything below the top three is merged into one grey series: with 7 containers the first 3
    // get their own and the last 4 become "4 others".
    if (ordered.size() > top) {
        std::vector<const std::vector<double>*> histories;
        std::uint64_t rest = 0;
        for (std::size_t i = top; i < ordered.size(); ++i) {
            // The pointers refer to vectors owned by readings or to the static empty one, so they
            // hold until the sum is taken below.
            histories.push_back(&readings.historyOf(ordered[i].id));
            rest += readings.of(ordered[i].id).memory;
        }
        const std::string name = std::to_string(ordered.size() - top) + " others";
        s.hero.series.push_back({name, DockerText::gray, megabytes(totalMemoryHistory(histories))});
        s.legend.push_back({name, DockerText::gray, double(rest), DockerText::bytes(rest)});
    }

    double cpu = 0, received = 0, sent = 0;
    // Null only when there are no containers, and then the loop that dereferences it doesn't run.
    // It points into all, which must stay unchanged until the tile is built.
    const DockerContainer* busiest = all.empty() ? nullptr : &all.front();
    std::set<std::uint16_t> ports;
    for (const auto& c : all) {
        const auto& f = readings.of(c.id);
        cpu += f.cpu;
        received += f.down;
        sent += f.up;
        // The strict comparison leaves the first container in group order as the busiest when
        // figures tie.
        if (readings.of(busiest->id).cpu < f.cpu) busiest = &c;
        // The set drops a port that several containers publish and sorts the rest ascending.
        for (const auto p : c.publishedPorts())
            ports.insert(p);
    }
    s.cpu = tile("cpu", "CPU", DockerText::percent(cpu), "",
                 busiest ? "most in " + text::terminalSafe(busiest->name) : std::string());
    if (ordered.empty()) {
        s.largest = tile("crown", "Largest Container", "n/a", "", "");
    } else {
        // The front of the memory order is the largest container; without figures it is simply the
        // first one listed.
        const auto& first = ordered.front();
        s.largest = tile("crown", "Largest Container", text::terminalSafe(first.name), "",
                         DockerText::bytes(readings.of(first.id).memory) + " \u00B7 " +
                             text::terminalSafe(first.image));
    }
    const auto rate = splitValueAndUnit(networkRateText(received + sent, inBits));
    s.network = tile("arrow.up.arrow.down", "Network", rate.value, rate.unit,
                     "\u2193 " + networkRateText(received, inBits) + " \u00B7 \u2191 " +
                         networkRateText(sent, inBits));
    s.ports.assign(ports.begin(), ports.end());
    // The smaller of the two counts keeps the end iterator inside ports when there are fewer than
    // six.
    s.chips.assign(s.ports.begin(), s.ports.begin() + std::ptrdiff_t(std::min(chipCount, s.ports.size())));
    return s;
}

// --- table

std::string_view DockerTable::title(Column column) {
    switch (column) {
    case name:
        return "Container";
    case ports:
        return "Ports";
    case status:
        return "Status";
    case cpu:
        return "CPU";
    case memory:
        return "Memory";
    case network:
        return "Network";
    case disk:
        return "Disk";
    default:
        return "";
    }
}

// Relies on the order of the Column enum: the figure columns start at cpu, so a new text column
// has to go before it.
bool DockerTable::trailing(Column column) { return column >= cpu; }

std::string DockerTable::query(std::string_view filter) {
    QString q = QString::fromUtf8(filter.data(), qsizetype(filter.size())).toLower();
    // The category covers no-break and other wide or narrow spaces; line breaks are not part of it
    // and stay.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0, end = q.size();
    while (start < end && blank(q[start]))
        ++start;
    while (end > start && blank(q[end - 1]))
        --end;
    // A filter of blanks alone moves start up to end and gives an empty query, which shown takes
    // as no filter.
    return q.mid(start, end - start).toStdString();
}

std::vector<DockerContainer> DockerTable::shown(const DockerGroup& group, const std::string& query) {
    if (query.empty()) return group.containers;
    // The query must already be lower-cased, since only the searched text is lowered here. A hit
    // in the project name keeps the whole group, whatever its containers are called.
    if (lower(group.project.value_or("")).find(query) != std::string::npos) return group.containers;
    std::vector<DockerContainer> kept;
    for (const auto& c : group.containers)
        if (lower(c.name).find(query) != std::string::npos) kept.push_back(c);
    return kept;
}

std::vector<DockerTableRow> DockerTable::rows(const std::vector<DockerGroup>& groups,
                                              const DockerReadings& readings, const std::string& query,
                                              const std::set<std::string>& collapsed, bool inBits,
                                              const std::set<std::string>& stopping) {
    std::vector<DockerTableRow> rows;
    for (const auto& g : groups) {
        auto shownContainers = shown(g, query);
        // A group without a match gets no header either.
        if (shownContainers.empty()) continue;
        const std::string key = g.id();
        DockerTableRow header;
        header.kind = DockerTableRow::Kind::group;
        header.key = key;
        header.groupKey = key;
        header.expanded = !collapsed.contains(key);
        header.title = DockerText::shownProject(g, "Other containers");
        header.detail = text::counted(std::int64_t(shownContainers.size()), "container");
        std::size_t portCount = 0;
        double cpu = 0, net = 0, disk = 0;
        std::uint64_t memory = 0, scale = 0;
        // Totals cover the shown containers, so a filter changes the header's figures. scale ends
        // as the largest memory among them and sizes the bars below.
        for (const auto& c : shownContainers) {
            const auto& f = readings.of(c.id);
            // Ports are added up per container, so one published by two containers counts twice
            // here.
            portCount += c.publishedPorts().size();
            cpu += f.cpu;
            memory += f.memory;
            net += f.netRate;
            disk += f.diskRate;
            scale = std::max(scale, f.memory);
        }
        header.ports = text::counted(std::int64_t(portCount), "port");
        header.status = std::to_string(shownContainers.size()) + " running";
        header.cpu = DockerText::percent(cpu);
        header.memory = DockerText::bytes(memory);
        header.network = networkRateText(net, inBits);
        header.disk = networkRateText(disk, inBits);
        header.stopTitle = "Stop all in " + DockerText::shownProject(g, "group");
        header.stopKey = key;
        // Copied, not moved, because the container rows below still read the list.
        header.stopped = shownContainers;
        // Taken before the header is moved into the list.
        const bool expanded = header.expanded;
        rows.push_back(std::move(header));
        if (!expanded) continue;
        for (const auto& c : shownContainers) {
            const auto& f = readings.of(c.id);
            DockerTableRow row;
            row.kind = DockerTableRow::Kind::container;
            row.key = c.id;
            row.groupKey = key;
            row.title = DockerText::displayName(c);
            row.detail = text::terminalSafe(c.image);
            row.portList = c.publishedPorts();
            row.status = stopping.contains(c.id) ? std::string(DockerText::stoppingStatus)
                                                 : text::terminalSafe(c.status);
            row.cpu = DockerText::percent(f.cpu);
            // Percent of one core as a fraction, not capped here: 250% gives 2.5.
            row.cpuFraction = f.cpu / 100.0;
            row.memory = DockerText::bytes(f.memory);
            // Relative to the group's largest shown container: 300 MB beside 600 MB gives 0.5. The
            // floor of 1 avoids dividing zero by zero when the group has no figures.
            row.memoryFraction = double(f.memory) / std::max(double(scale), 1.0);
            row.network = networkRateText(f.netRate, inBits);
            row.disk = networkRateText(f.diskRate, inBits);
            row.stopTitle = "Stop " + text::terminalSafe(c.name);
            row.stopKey = c.id;
            row.stopped = {c};
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// --- popover

DockerPopoverModel DockerPopoverModel::make(const std::vector<DockerGroup>& groups,
                                            const DockerReadings& readings) {
    DockerPopoverModel m;
    // The totals run over all containers, while the rows below stop at rowLimit, so the order
    // matters for the rows and the scale only.
    const auto ordered = DockerSummary::byMemory(allContainers(groups), readings);
    std::uint64_t memory = 0;
    double cpu = 0;
    for (const auto& c : ordered) {
        memory += readings.of(c.id).memory;
        cpu += readings.of(c.id).cpu;
    }
    m.value = std::to_string(ordered.size());
    m.unit = "containers";
    m.caption = DockerText::bytes(memory) + " \u00B7 " + text::formatFixed(cpu, 1) + "% CPU";
    // The front holds the largest memory, so the first row's bar is full and the others are
    // measured against it. An empty list or a zero there falls back to 1, which leaves every bar
    // at 0.
    const double scale = ordered.empty() || readings.of(ordered.front().id).memory == 0
                             ? 1.0
                             : double(readings.of(ordered.front().id).memory);
    for (std::size_t i = 0; i < std::min(rowLimit, ordered.size()); ++i) {
        const auto& c = ordered[i];
        const std::uint64_t used = readings.of(c.id).memory;
        Row row;
        row.key = c.id;
        row.title = DockerText::displayName(c);
        const std::string image = text::terminalSafe(c.image);
        row.subtitle = c.composeProject ? text::terminalSafe(*c.composeProject) + " \u00B7 " + image : image;
        row.value = DockerText::bytes(used);
        row.fraction = double(used) / std::max(scale, 1.0);
        m.rows.push_back(std::move(row));
    }
    // Compared before subtracting because the sizes are unsigned and would wrap below zero: 11
    // containers leave 3 more, 5 leave 0.
    m.more = ordered.size() > rowLimit ? std::int64_t(ordered.size() - rowLimit) : 0;
    return m;
}

} // namespace havlorn
