#include "Havlorn/Model/Docker/DockerViews.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Docker/DockerTableModel.h"
#include "Havlorn/Model/ValueTexts.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

DockerContainer container(std::string name, std::optional<std::string> project = std::nullopt,
                          std::vector<std::uint16_t> ports = {},
                          std::optional<std::string> service = std::nullopt) {
    DockerContainer c;
    c.id = name + "-id";
    c.name = std::move(name);
    c.image = "img/" + c.name;
    c.status = "Up 5 minutes";
    c.composeProject = std::move(project);
    c.composeService = std::move(service);
    for (const auto p : ports)
        c.ports.push_back({p, p, "tcp"});
    return c;
}

DockerGroup group(std::optional<std::string> project, std::vector<DockerContainer> containers) {
    for (auto& c : containers)
        c.composeProject = project;
    return {std::move(project), std::move(containers)};
}

DockerReadings memory(const std::vector<std::pair<std::string, std::uint64_t>>& figures) {
    DockerReadings r;
    for (const auto& [name, bytes] : figures)
        r.live[name + "-id"].memory = bytes;
    return r;
}

std::vector<std::string> names(const std::vector<DockerContainer>& containers) {
    std::vector<std::string> out;
    for (const auto& c : containers)
        out.push_back(c.name);
    return out;
}

} // namespace

TEST(DockerSummary, ordersByMemoryAndFoldsTheRestIntoOthers) {
    const std::vector<DockerGroup> groups = {
        group(std::nullopt, {container("A"), container("B"), container("C"), container("D")})};
    auto readings = memory({{"A", 100}, {"B", 400}, {"C", 400}, {"D", 50}});
    readings.history["B-id"] = {1'500'000};
    readings.history["A-id"] = {1, 2, 3};
    readings.history["D-id"] = {10};
    const auto s = DockerSummary::make(groups, readings, false);

    EXPECT_EQ(names(DockerSummary::byMemory(groups[0].containers, readings)),
              (std::vector<std::string>{"B", "C", "A", "D"}));
    ASSERT_EQ(s.hero.series.size(), 4u);
    const ColorRef cpu = ChartTheme::color(ChartTheme::Role::cpu);
    const ColorRef network = ChartTheme::color(ChartTheme::Role::network);
    EXPECT_EQ(s.hero.series[0], (TimeSeries{"B", cpu, {1.5}}));
    EXPECT_EQ(s.hero.series[1], (TimeSeries{"C", DockerText::orange, {}}));
    EXPECT_EQ(s.hero.series[2].color, network);
    EXPECT_EQ(s.hero.series[3], (TimeSeries{"1 others", DockerText::gray, {0.00001}}));
    ASSERT_EQ(s.legend.size(), 4u);
    EXPECT_EQ(s.legend[3].label, "1 others");
    EXPECT_EQ(s.legend[3].value, 50);
    EXPECT_EQ(s.largest.value, "B");
    EXPECT_EQ(s.largest.caption, "400 bytes \u00B7 img/B");
    EXPECT_EQ(s.hero.subtitle, "4 containers running");
    EXPECT_EQ(s.hero.value + " " + s.hero.unit, DockerText::bytes(950));
}

TEST(DockerSummary, figuresOfTheTiles) {
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> cpuAndMemory; // per container c0, c1, ...
        const char* cpu;
        const char* caption;
        const char* largest;
    } cases[] = {
        {"no figures yet: group order", {{0, 0}, {0, 0}}, "0.0%", "most in c0", "c0"},
        {"sum and the busier", {{12.5, 0}, {30.2, 0}}, "42.7%", "most in c1", "c0"},
        {"ties keep the first", {{5, 0}, {5, 0}, {1, 9}}, "11.0%", "most in c0", "c2"},
        {"several cores", {{200, 0}, {50, 0}}, "250.0%", "most in c0", "c0"},
    };
    for (const auto& c : cases) {
        DockerGroup g;
        DockerReadings r;
        for (std::size_t i = 0; i < c.cpuAndMemory.size(); ++i) {
            g.containers.push_back(container("c" + std::to_string(i)));
            r.live["c" + std::to_string(i) + "-id"] = {c.cpuAndMemory[i].first,
                                                       std::uint64_t(c.cpuAndMemory[i].second)};
        }
        const auto s = DockerSummary::make({g}, r, false);
        EXPECT_EQ(s.cpu.value, c.cpu) << c.name;
        EXPECT_EQ(s.cpu.caption, c.caption) << c.name;
        EXPECT_EQ(s.largest.value, c.largest) << c.name;
        EXPECT_LE(s.hero.series.size(), 3u) << c.name;
    }

    const auto empty = DockerSummary::make({}, {}, false);
    EXPECT_EQ(empty.cpu.value, "0.0%");
    EXPECT_EQ(empty.cpu.caption, "");
    EXPECT_EQ(empty.largest.value, "n/a");
    EXPECT_EQ(empty.largest.caption, "");
    EXPECT_EQ(empty.hero.subtitle, "0 containers running");
    EXPECT_TRUE(empty.hero.series.empty());
    EXPECT_TRUE(empty.legend.empty());
    EXPECT_TRUE(empty.ports.empty());
}

TEST(DockerSummary, portsAndNetwork) {
    const std::vector<DockerGroup> groups = {group(
        "shop", {container("a", {}, {8080}), container("b", {}, {8080}), container("c", {}, {5432, 3000})})};
    DockerReadings r;
    r.live["a-id"].down = 1000;
    r.live["b-id"].up = 3000;
    for (const bool bits : {false, true}) {
        const auto s = DockerSummary::make(groups, r, bits);
        EXPECT_EQ(s.ports, (std::vector<std::uint16_t>{3000, 5432, 8080}));
        EXPECT_EQ(s.chips, s.ports);
        const auto total = splitValueAndUnit(networkRateText(4000, bits));
        EXPECT_EQ(s.network.value, total.value);
        EXPECT_EQ(s.network.unit, total.unit);
        EXPECT_EQ(s.network.caption,
                  "\u2193 " + networkRateText(1000, bits) + " \u00B7 \u2191 " + networkRateText(3000, bits));
    }

    const auto eight = DockerSummary::make(
        {group(std::nullopt, {container("x", {}, {9, 8, 7, 6}), container("y", {}, {5, 4, 3, 2})})}, {},
        false);
    EXPECT_EQ(eight.ports.size(), 8u);
    EXPECT_EQ(eight.chips, (std::vector<std::uint16_t>{2, 3, 4, 5, 6, 7}));
}

TEST(DockerSummary, totalMemoryHistoryAlignsAtTheNewestEnd) {
    const std::vector<double> a = {1, 2, 3}, b = {10}, none;
    EXPECT_EQ(DockerSummary::totalMemoryHistory({&a, &b}), (std::vector<double>{1, 2, 13}));
    EXPECT_EQ(DockerSummary::totalMemoryHistory({&b, &a}), (std::vector<double>{1, 2, 13}));
    EXPECT_TRUE(DockerSummary::totalMemoryHistory({}).empty());
    EXPECT_TRUE(DockerSummary::totalMemoryHistory({&none, &none}).empty());
}

TEST(DockerText, labelsAndTitles) {
    EXPECT_EQ(DockerText::megabyteLabel(149.9), "149 MB");
    EXPECT_EQ(DockerText::megabyteLabel(0), "0 MB");
    EXPECT_EQ(DockerText::localhostURL(3000), "http://localhost:3000");
    const auto shop = group("shop", {container("web")});
    EXPECT_EQ(DockerText::confirmTitle(shop), "Stop all 1 container in shop?");
    EXPECT_EQ(DockerText::projectKey(shop), "project-shop");
    EXPECT_EQ(DockerText::confirmTitle(group(std::nullopt, {})), "Stop all 0 containers in (no project)?");
}

TEST(DockerSection, summaryAndBody) {
    const auto shop = group("shop", {container("shop-web", {}, {3000, 5432}, "web")});
    const auto loose = group(std::nullopt, {container("x"), container("y")});
    const struct {
        const char* name;
        std::optional<bool> running;
        std::vector<DockerGroup> groups;
        const char* summary;
        std::optional<std::string> sentence;
    } cases[] = {
        {"before the first check", std::nullopt, {}, "", "Checking Docker\u2026"},
        {"no engine", false, {}, "not running", "Docker isn't running."},
        {"no containers", true, {}, "0 compose projects \u00B7 0 containers", "No running containers."},
        {"one of each", true, {shop}, "1 compose project \u00B7 1 container", std::nullopt},
        {"no project only", true, {loose}, "0 compose projects \u00B7 2 containers", std::nullopt},
        {"both", true, {shop, loose}, "1 compose project \u00B7 3 containers", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = DockerSectionModel::make(c.running, c.groups, {}, {});
        EXPECT_EQ(m.summary, c.summary) << c.name;
        EXPECT_EQ(m.sentence, c.sentence) << c.name;
        EXPECT_EQ(m.cards.size(), c.sentence ? 0u : c.groups.size()) << c.name;
    }

    // A project's stop key does not disable its rows, nor a row's the project.
    const auto m = DockerSectionModel::make(true, {shop, loose}, {"project-shop", "x-id"}, {3000});
    ASSERT_EQ(m.cards.size(), 2u);
    EXPECT_EQ(m.cards[0].project, "shop");
    EXPECT_TRUE(m.cards[0].stopBusy);
    EXPECT_FALSE(m.cards[0].rows[0].busy);
    EXPECT_EQ(m.cards[0].rows[0].name, "web");
    EXPECT_EQ(m.cards[0].rows[0].ports, (std::vector<DockerSectionModel::Port>{{3000, true}, {5432, false}}));
    EXPECT_EQ(m.cards[1].title, "Other containers");
    EXPECT_EQ(m.cards[1].project, std::nullopt);
    EXPECT_TRUE(m.cards[1].rows[0].busy);
    EXPECT_FALSE(m.cards[1].rows[1].busy);
    EXPECT_TRUE(m.cards[1].rows[1].ports.empty());

    // A container under a stop says so through the engine's grace, and is not stopped twice.
    const auto going = DockerSectionModel::make(true, {shop, loose}, {}, {}, {"x-id"});
    EXPECT_EQ(going.cards[1].rows[0].status, "Stopping\u2026");
    EXPECT_TRUE(going.cards[1].rows[0].busy);
    EXPECT_EQ(going.cards[1].rows[1].status, m.cards[1].rows[1].status);
    EXPECT_FALSE(going.cards[1].rows[1].busy);
    EXPECT_EQ(going.cards[0].rows[0].status, m.cards[0].rows[0].status);
}

TEST(DockerTable, queryTrimsSpacesAndTabsOnly) {
    const struct {
        const char* filter;
        const char* query;
    } cases[] = {
        {"  WEB\t", "web"}, {"\u3000Web\u00A0", "web"},
        {"\nweb", "\nweb"}, {"shop web", "shop web"},
        {"", ""},           {" \t ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DockerTable::query(c.filter), c.query) << '"' << c.filter << '"';
}

TEST(DockerTable, filterCollapseAndFigures) {
    const std::vector<DockerGroup> groups = {
        group("shop", {container("shop-db-1", {}, {8080}), container("shop-web-1", {}, {8080, 443}, "web")}),
        group(std::nullopt, {container("loner")}),
    };
    DockerReadings r;
    r.live["shop-db-1-id"] = {150.0, 2'000, 10, 1};
    r.live["shop-web-1-id"] = {75.5, 5'000, 20, 2};

    const auto kinds = [](const std::vector<DockerTableRow>& rows) {
        std::string out;
        for (const auto& row : rows)
            out += (row.kind == DockerTableRow::Kind::group ? "G:" : "C:") + row.key + " ";
        return out;
    };
    const struct {
        const char* filter;
        std::set<std::string> collapsed;
        const char* rows;
    } cases[] = {
        {"", {}, "G:shop C:shop-db-1-id C:shop-web-1-id G:(no project) C:loner-id "},
        {" WEB ", {}, "G:shop C:shop-web-1-id "},
        {"shop", {}, "G:shop C:shop-db-1-id C:shop-web-1-id "},
        {"other", {}, ""},
        {"zzz", {"shop"}, ""},
        {"", {"shop"}, "G:shop G:(no project) C:loner-id "},
        {"web", {"shop"}, "G:shop "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kinds(DockerTable::rows(groups, r, DockerTable::query(c.filter), c.collapsed, false)),
                  c.rows)
            << '"' << c.filter << '"';

    const auto all = DockerTable::rows(groups, r, "", {}, false);
    const auto& shop = all[0];
    EXPECT_EQ(shop.title, "shop");
    EXPECT_EQ(shop.detail, "2 containers");
    EXPECT_EQ(shop.ports, "3 ports");
    EXPECT_EQ(shop.status, "2 running");
    EXPECT_EQ(shop.cpu, "225.5%");
    EXPECT_EQ(shop.memory, DockerText::bytes(7'000));
    EXPECT_EQ(shop.network, networkRateText(30, false));
    EXPECT_EQ(shop.stopTitle, "Stop all in shop");
    EXPECT_EQ(shop.stopKey, "shop");
    const auto& web = all[2];
    EXPECT_EQ(web.title, "web");
    EXPECT_EQ(web.stopTitle, "Stop shop-web-1");
    EXPECT_EQ(web.stopKey, "shop-web-1-id");
    EXPECT_EQ(web.portList, (std::vector<std::uint16_t>{443, 8080}));
    EXPECT_EQ(web.memoryFraction, 1.0);
    EXPECT_EQ(all[1].memoryFraction, 0.4);
    EXPECT_EQ(web.cpuFraction, 0.755);
    const auto& other = all[3];
    EXPECT_EQ(other.title, "Other containers");
    EXPECT_EQ(other.stopTitle, "Stop all in group");
    EXPECT_EQ(other.stopKey, "(no project)");
    EXPECT_EQ(other.cpu, "0.0%");
    EXPECT_EQ(all[4].memoryFraction, 0.0);

    // A filtered group stops only what shows.
    const auto filtered = DockerTable::rows(groups, r, "web", {}, false);
    EXPECT_EQ(names(filtered[0].stopped), (std::vector<std::string>{"shop-web-1"}));
    EXPECT_EQ(filtered[0].cpu, "75.5%");
    EXPECT_EQ(filtered[0].detail, "1 container");
    EXPECT_EQ(filtered[0].status, "1 running");
    EXPECT_EQ(filtered[0].ports, "2 ports");

    // A container under a stop reads so; its group still counts it running.
    const auto going = DockerTable::rows(groups, r, "", {}, false, {"shop-web-1-id"});
    EXPECT_EQ(going[2].status, "Stopping\u2026");
    EXPECT_EQ(going[1].status, all[1].status);
    EXPECT_EQ(going[0].status, "2 running");
}

TEST(DockerTable, modelKeepsRowsWhenOnlyFiguresChange) {
    DockerTableModel model;
    const std::vector<DockerGroup> groups = {group("shop", {container("a", {}, {80, 443})})};
    DockerReadings r;
    model.setRows(DockerTable::rows(groups, r, "", {}, false));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, DockerTable::ports), DockerTableModel::PortsRole).toList().size(), 2);
    int resets = 0, changes = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    r.live["a-id"].cpu = 12;
    model.setRows(DockerTable::rows(groups, r, "", {}, false));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model.data(model.index(1, DockerTable::cpu), Qt::DisplayRole).toString(), "12.0%");
    model.setRows(DockerTable::rows(groups, r, "", {"shop"}, false));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(DockerPopover, firstEightByMemoryAndTheRestCounted) {
    std::vector<DockerContainer> shop, web;
    DockerReadings r;
    for (int i = 0; i < 6; ++i)
        shop.push_back(container("s" + std::to_string(i)));
    for (int i = 0; i < 5; ++i)
        web.push_back(container("w" + std::to_string(i)));
    const std::vector<DockerGroup> groups = {group("shop", shop), group("web", web)};

    const auto fresh = DockerPopoverModel::make(groups, r);
    EXPECT_EQ(fresh.value, "11");
    EXPECT_EQ(fresh.caption, DockerText::bytes(0) + " \u00B7 0.0% CPU");
    ASSERT_EQ(fresh.rows.size(), 8u);
    EXPECT_EQ(fresh.rows[0].key, "s0-id");
    EXPECT_EQ(fresh.rows[7].key, "w1-id");
    EXPECT_EQ(fresh.more, 3);

    r.live["w4-id"] = {1.2, 800};
    r.live["s5-id"] = {2.5, 200};
    const auto read = DockerPopoverModel::make(groups, r);
    EXPECT_EQ(read.caption, DockerText::bytes(1000) + " \u00B7 3.7% CPU");
    EXPECT_EQ(read.rows[0].key, "w4-id");
    EXPECT_EQ(read.rows[0].fraction, 1.0);
    EXPECT_EQ(read.rows[1].key, "s5-id");
    EXPECT_EQ(read.rows[1].fraction, 0.25);
    EXPECT_EQ(read.rows[2].key, "s0-id");
    EXPECT_EQ(read.rows[0].subtitle, "web \u00B7 img/w4");

    const auto loose =
        DockerPopoverModel::make({group(std::nullopt, {container("solo", {}, {}, "api")})}, {});
    EXPECT_EQ(loose.rows[0].title, "api");
    EXPECT_EQ(loose.rows[0].subtitle, "img/solo");
    EXPECT_EQ(loose.more, 0);
    EXPECT_EQ(DockerPopoverModel::make({}, {}).value, "0");
}

// The engine's texts are a peer's: every Docker view shows them escaped as
// the tool prints them, never with an escape, a bell, a line break or a
// bidirectional override in them, and with nothing of them lost.
TEST(DockerViews, theEnginesTextsAreShownEscaped) {
    const std::string hostile = "ev\x1b[2Jil\x07\n\u202Ex";
    const std::string shown = "ev\\e[2Jil\\x07\\n\\u202ex";
    auto c = container(hostile, hostile);
    c.image = hostile;
    c.status = hostile;
    auto plain = container("plain");
    const auto groups = std::vector<DockerGroup>{group(hostile, {c}), group(std::nullopt, {plain})};
    const auto readings = memory({{hostile, 9}, {"plain", 1}});
    const auto clean = [](const std::string& text) {
        return text.find_first_of("\x1b\x07\n") == std::string::npos &&
               text.find("\u202E") == std::string::npos;
    };

    const auto section = DockerSectionModel::make(true, groups, {}, {});
    std::vector<std::string> texts = {section.cards[0].title, section.cards[0].rows[0].name,
                                      section.cards[0].rows[0].status, DockerText::confirmTitle(groups[0])};
    const auto summary = DockerSummary::make(groups, readings, false);
    texts.insert(texts.end(), {summary.hero.series[0].name, summary.legend[0].label, summary.largest.value,
                               summary.largest.caption, summary.cpu.caption});
    for (const auto& row : DockerTable::rows(groups, readings, "", {}, false))
        texts.insert(texts.end(), {row.title, row.detail, row.status, row.stopTitle});
    for (const auto& row : DockerPopoverModel::make(groups, readings).rows)
        texts.insert(texts.end(), {row.title, row.subtitle});
    for (const auto& text : texts)
        EXPECT_TRUE(clean(text)) << text;
    EXPECT_EQ(section.cards[0].title, shown);
    EXPECT_EQ(section.cards[0].rows[0].name, shown);
    EXPECT_EQ(section.cards[0].rows[0].status, shown);
    EXPECT_EQ(DockerText::confirmTitle(groups[0]), "Stop all 1 container in " + shown + "?");
    EXPECT_EQ(summary.largest.caption, "9 bytes \u00B7 " + shown);
    EXPECT_EQ(DockerPopoverModel::make(groups, readings).rows[0].subtitle, shown + " \u00B7 " + shown);
    EXPECT_EQ(section.cards[0].project, hostile) << "what it acts on stays the engine's own";
}
