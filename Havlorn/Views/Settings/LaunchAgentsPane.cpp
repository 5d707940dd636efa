#include "Havlorn/Views/Settings/LaunchAgentsPane.h"

#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Lane.h"

#include "HavlornLogic/foundation/Folders.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

constexpr double queryLimit = 2;
constexpr double actionLimit = 10;

// "~/.config/autostart" for a folder under the home folder.
QString tildeForm(const std::filesystem::path& path) {
    const std::string home = folders::homeDirectory().string();
    std::string text = path.string();
    if (!home.empty() && (text == home || text.starts_with(home + "/")))
        text = "~" + text.substr(home.size());
    return QString::fromStdString(text);
}

} // namespace

LaunchAgentsPane::LaunchAgentsPane(SettingsWindow& window)
    : SettingsPageView(window), scanner_(state_.services().launchAgents),
      lane_(std::make_unique<Lane>("launch agents", actionLimit)) {
    auto folders = LaunchAgentScanner::Folders::standard();
    auto* where = Kit::plainLabel(QStringLiteral("Your units in %1 and your autostart entries in %2.")
                                      .arg(tildeForm(folders.units), tildeForm(folders.autostart)),
                                  Fonts::sans(TextStyle::body), ColorRole::secondary);
    where->setObjectName("agentFolders");
    where->setWordWrap(true);
    page_->addWidget(where);
    error_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::danger);
    error_->setObjectName("agentError");
    error_->setWordWrap(true);
    error_->hide();
    page_->addWidget(error_);
    rows_ = new QWidget(this);
    rows_->setObjectName("agentRows");
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 0);
    page_->addWidget(rows_);
    auto* caption =
        Kit::plainLabel(QStringLiteral("Apps that open at login are listed here too, from your autostart "
                                       "folder. Havlorn only changes your own launch agents, and only "
                                       "when you ask."),
                        Fonts::sans(TextStyle::caption), ColorRole::secondary);
    caption->setWordWrap(true);
    page_->addWidget(caption);
    page_->finish();
}

LaunchAgentsPane::~LaunchAgentsPane() = default;

void LaunchAgentsPane::appear() { scan(); }

QString LaunchAgentsPane::statusText(const LaunchAgentItem& item) {
    if (item.isDisabledByHavlorn) return QStringLiteral("Disabled by Havlorn");
    if (item.kind == LaunchAgentItem::Kind::autostart) return QStringLiteral("Runs at login");
    return item.loaded ? QStringLiteral("Loaded") : QStringLiteral("Not loaded");
}

void LaunchAgentsPane::scan() {
    if (!scanner_ || busy_) {
        if (!scanner_) showItems({});
        return;
    }
    setBusy(true);
    auto* watcher = new QFutureWatcher<std::vector<LaunchAgentItem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        setBusy(false);
        showItems(watcher->future().resultCount() ? watcher->result() : std::vector<LaunchAgentItem>{});
    });
    watcher->setFuture(lane_->run([scanner = scanner_] { return scanner->scan(); }));
}

void LaunchAgentsPane::act(LaunchAgentItem item, bool disable) {
    if (busy_ || !scanner_) return;
    setBusy(true);
    error_->hide();
    auto* watcher = new QFutureWatcher<std::string>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        setBusy(false);
        const std::string failure = watcher->future().resultCount() ? watcher->result() : std::string();
        error_->setText(QString::fromStdString(failure));
        error_->setVisible(!failure.empty());
        scan();
    });
    watcher->setFuture(lane_->run([scanner = scanner_, item = std::move(item), disable]() -> std::string {
        try {
            disable ? scanner->disable(item) : scanner->enable(item);
            return {};
        } catch (const std::exception& e) {
            return std::string("Couldn't change ") + item.label + ": " + e.what();
        }
    }));
}

void LaunchAgentsPane::setBusy(bool busy) {
    busy_ = busy;
    for (auto* button : rows_->findChildren<QPushButton*>())
        if (button->property("action").toBool()) button->setEnabled(!busy);
}

namespace {

// The same rows but for which units run: only their status lines change.
bool onlyLoadedDiffers(const std::vector<LaunchAgentItem>& a, const std::vector<LaunchAgentItem>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto same = b[i];
        same.loaded = a[i].loaded;
        if (!(same == a[i])) return false;
    }
    return true;
}

} // namespace

void LaunchAgentsPane::showItems(std::vector<LaunchAgentItem> items) {
    // Each appearance rescans; most scans find what is shown, so the rows
    // stay and at most their status lines change.
    if (!statuses_.empty() && onlyLoadedDiffers(shown_, items)) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].loaded != shown_[i].loaded) statuses_[i]->setText(statusText(items[i]));
        shown_ = std::move(items);
        return;
    }
    statuses_.clear();
    for (auto* child : rows_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* group = new SettingsGroup({}, rows_);
    rows_->layout()->addWidget(group);
    if (items.empty())
        group->addRow(Kit::plainLabel(scanner_ ? QStringLiteral("No launch agents of yours.")
                                               : QStringLiteral("Launch agents can't be read here."),
                                      Fonts::sans(TextStyle::body), ColorRole::secondary));
    for (const auto& item : items) {
        auto* row = new QWidget;
        row->setObjectName(QString::fromStdString(item.label));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->addWidget(Kit::plainLabel(QString::fromStdString(item.label), Fonts::sans(13, QFont::Medium),
                                       ColorRole::primary));
        if (item.isStale) top->addWidget(new Chip(QStringLiteral("Program missing"), ChipStyle::port));
        if (item.isDevLeftover) top->addWidget(new Chip(QStringLiteral("Dev leftover"), ChipStyle::agent));
        top->addStretch(1);
        texts->addLayout(top);
        auto* program = Kit::plainLabel(QString::fromStdString(item.program.value_or("")),
                                        Fonts::mono(TextStyle::caption), ColorRole::secondary);
        program->setElide(Qt::ElideMiddle);
        texts->addWidget(program);
        line->addLayout(texts, 1);
        auto* status =
            Kit::plainLabel(statusText(item), Fonts::sans(TextStyle::caption), ColorRole::secondary);
        status->setObjectName("status");
        statuses_.push_back(status);
        line->addWidget(status);
        if (item.label == ownEntry) {
            auto* note = Kit::plainLabel(QStringLiteral("Havlorn's own: change it under General"),
                                         Fonts::sans(TextStyle::caption), ColorRole::tertiary);
            note->setObjectName("ownNote");
            line->addWidget(note);
        } else {
            auto* toggle = new QPushButton(item.isDisabledByHavlorn ? QStringLiteral("Re-enable")
                                                                    : QStringLiteral("Disable"));
            toggle->setObjectName(item.isDisabledByHavlorn ? "enable" : "disable");
            toggle->setProperty("action", true);
            toggle->setEnabled(!busy_);
            // The item as last scanned: whether the unit runs decides if disabling stops it.
            connect(toggle, &QPushButton::clicked, this, [this, index = statuses_.size() - 1] {
                const auto current = shown_[index];
                act(current, !current.isDisabledByHavlorn);
            });
            line->addWidget(toggle);
            auto* reveal = new QPushButton(QStringLiteral("Show in File Manager"));
            reveal->setObjectName("reveal");
            connect(reveal, &QPushButton::clicked, this,
                    [path = QString::fromStdString(item.url.string())] { Reveal::showItems({path}); });
            line->addWidget(reveal);
        }
        group->addRow(row);
    }
    shown_ = std::move(items);
}

} // namespace havlorn
