/*
 * Shows the user's startup items in a card and carries out Disable and Re-enable off the GUI
 * thread. appear() starts a scan on the lane, a watcher brings the items back, and showItems()
 * hands them to the model that the row list paints. act() takes the same route for one item and
 * ends in a new scan, so the list is read again after a change. busy_ lets one job run at a time:
 * scan() and act() start nothing while it is set.
 */
#include "Havlorn/Views/Settings/LaunchAgentsPane.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Lane.h"
#include "Havlorn/Views/Settings/LaunchAgentRows.h"

#include "HavlornLogic/foundation/Folders.h"

#include <QFutureWatcher>
#include <QVBoxLayout>

namespace havlorn {

namespace {

constexpr double queryLimit = 2;
constexpr double actionLimit = 10;

// "~/.config/autostart" for a folder under the home folder.
QString tildeForm(const std::filesystem::path& path) {
    const std::string home = folders::homeDirectory().string();
    std::string text = path.string();
    // The slash keeps a sibling folder from matching: with the home folder /home/ann,
    // /home/ann/.config becomes ~/.config, while /home/anna/.config stays as it is. append()
    // copies from position home.size(), so the slash is kept.
    if (!home.empty() && (text == home || text.starts_with(home + "/")))
        text = std::string("~").append(text, home.size());
    return QString::fromStdString(text);
}

} // namespace

LaunchAgentsPane::LaunchAgentsPane(SettingsWindow& window)
    : SettingsPageView(window), scanner_(state_.services().launchAgents),
      lane_(std::make_unique<Lane>("startup items", actionLimit)) {
    auto folders = LaunchAgentScanner::Folders::standard();
    auto* where = Kit::plainLabel(QStringLiteral("Your units in %1 and your autostart entries in %2.")
                                      .arg(tildeForm(folders.units), tildeForm(folders.autostart)),
                                  Fonts::sans(TextStyle::body), ColorRole::secondary);
    where->setObjectName("agentFolders");
    where->setWordWrap(true);
    page_->addWidget(where);
    placeholder_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary);
    placeholder_->setObjectName("agentPlaceholder");
    placeholder_->setContentsMargins(12, 7, 12, 7);
    rows_ = new LaunchAgentRows(model_);
    // The row indexes the model's items directly, so it must be valid for the current list. The
    // item is copied because the job outlives this call and a later scan replaces the list.
    rows_->toggled = [this](int row) {
        // The item as last scanned: whether the unit runs decides if disabling stops it.
        const auto current = model_.items()[static_cast<std::size_t>(row)];
        act(current, !current.isDisabledByHavlorn);
    };
    rows_->revealed = [this](int row) {
        Reveal::showItems(
            {QString::fromStdString(model_.items()[static_cast<std::size_t>(row)].url.string())});
    };
    // Shown once the first scan answers.
    auto* card = new Card(8, this);
    card->setObjectName("agentCard");
    card->hide();
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(0, 2, 0, 2);
    inside->setSpacing(0);
    inside->addWidget(placeholder_);
    inside->addWidget(rows_);
    page_->addWidget(card);
    auto* caption =
        Kit::plainLabel(QStringLiteral("Apps that open at login are listed here too, from your autostart "
                                       "folder. Havlorn only changes your own startup items, and only "
                                       "when you ask."),
                        Fonts::sans(TextStyle::caption), ColorRole::secondary);
    caption->setWordWrap(true);
    page_->addWidget(caption);
    // The outcome of the last Disable or Re-enable, until the next one.
    error_ = Kit::captionLabel({});
    error_->setObjectName("agentError");
    error_->hide();
    page_->addWidget(error_);
    page_->finish();
}

// The QWidget base destructor deletes children, but it runs after the member model_ is gone.
// Deleting the list here avoids that, and Qt drops it from its parent, so it isn't deleted twice.
LaunchAgentsPane::~LaunchAgentsPane() {
    // The list paints from the model: it goes first.
    delete rows_;
}

void LaunchAgentsPane::appear() { scan(); }

void LaunchAgentsPane::scan() {
    if (!scanner_ || busy_) {
        // With no scanner, the empty list brings up the placeholder that says items can't be read.
        if (!scanner_) showItems({});
        return;
    }
    setBusy(true);
    auto* watcher = new QFutureWatcher<std::vector<LaunchAgentItem>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        setBusy(false);
        // A future can finish without a result, for instance when its job threw. result() must not
        // be called then, so the count is checked first.
        showItems(watcher->future().resultCount() ? watcher->result() : std::vector<LaunchAgentItem>{});
    });
    // The job holds its own reference to the scanner and no pointer to the pane, so it doesn't
    // depend on the pane staying alive.
    watcher->setFuture(lane_->run([scanner = scanner_] { return scanner->scan(); }));
}

void LaunchAgentsPane::act(LaunchAgentItem item, bool disable) {
    if (busy_ || !scanner_) return;
    setBusy(true);
    error_->hide();
    auto* watcher = new QFutureWatcher<std::string>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Must come before the scan() below, which starts nothing while busy_ is set.
        setBusy(false);
        const std::string failure = watcher->future().resultCount() ? watcher->result() : std::string();
        error_->setText(QString::fromStdString(failure));
        error_->setVisible(!failure.empty());
        scan();
    });
    // An exception is turned into text on the lane, so a refusal comes back as an ordinary result
    // and an empty string means there is nothing to show.
    watcher->setFuture(lane_->run([scanner = scanner_, item = std::move(item), disable]() -> std::string {
        // The scanner's refusals are whole sentences ("Couldn't rename the file.").
        try {
            disable ? scanner->disable(item) : scanner->enable(item);
            return {};
        } catch (const std::exception& e) {
            return e.what();
        }
    }));
}

void LaunchAgentsPane::setBusy(bool busy) {
    // busy_ guards scan() and act(), the model's flag serves the rows; they have to change
    // together.
    busy_ = busy;
    model_.setBusy(busy);
}

void LaunchAgentsPane::showItems(std::vector<LaunchAgentItem> items) {
    placeholder_->setText(scanner_ ? QStringLiteral("No startup items of yours.")
                                   : QStringLiteral("Startup items can't be read here."));
    placeholder_->setVisible(items.empty());
    // The parent is the card, whose layout adopted the label; the constructor left it hidden.
    placeholder_->parentWidget()->show();
    rows_->setVisible(!items.empty());
    model_.setItems(std::move(items));
}

} // namespace havlorn
