/*
 * Builds the disk page's controls and keeps them in step with the stored DiskRules. Edits travel
 * in a circle: a control's signal, a row's Remove button or the folder chooser's answer reaches
 * editDisk, which changes the settings through AppState, and the watch on the settings field then
 * runs refresh, which writes the stored values back into the controls. The constructor has to
 * create the widgets and row frames before its closing refresh, which uses them without null
 * checks. The three text lists are rebuilt just when their texts differ from the copies kept from
 * the last fill.
 */
#include "Havlorn/Views/Settings/DiskSettingsTab.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/DiskHistorySection.h"
#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// Gives back two things at once: the widget for addRow to place and, through `rows`, the layout
// that fillList fills later. The host owns the layout, and fillList finds the host again through
// the layout's parentWidget().
QWidget* listHost(QVBoxLayout*& rows) {
    auto* host = new QWidget;
    rows = new QVBoxLayout(host);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    return host;
}

// Compares the exact text and keeps the order of adding. With "build" in the list, a second
// "build" changes nothing, while "build/" counts as a new entry.
void appendOnce(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// Drops every equal entry, so text that a hand-edited file lists twice goes with one click.
void removeAll(std::vector<std::string>& list, const std::string& text) { std::erase(list, text); }

// Reads the property fillList sets on each row, not the label, so elision can't shorten the
// answer. Rows that wait for deletion have already left the layout and are not counted.
std::vector<std::string> rowTexts(QVBoxLayout* rows) {
    std::vector<std::string> out;
    for (int i = 0; i < rows->count(); ++i)
        if (QWidget* row = rows->itemAt(i)->widget())
            out.push_back(row->property("rowText").toString().toStdString());
    return out;
}

} // namespace

// Decimal gigabytes in bytes, ascending. The combo box is filled in this order, so a position here
// is also an item's index, which refresh relies on.
const std::vector<std::uint64_t>& DiskSettingsTab::thresholds() {
    static const std::vector<std::uint64_t> choices{1'000'000'000, 5'000'000'000, 10'000'000'000,
                                                    20'000'000'000, 50'000'000'000};
    return choices;
}

// Members are initialised in the order they are declared, so ownFiles_ must stay declared before
// files_: the fallback chooser has to exist when the reference binds to it. A chooser passed in
// stays the caller's and must outlive this tab.
DiskSettingsTab::DiskSettingsTab(SettingsWindow& window, FileChooser* files)
    : SettingsPageView(window), ownFiles_(files ? nullptr : std::make_unique<DialogFileChooser>()),
      files_(files ? *files : *ownFiles_) {
    setObjectName("diskSettings");

    // Menu bar
    auto* menuBar = page_->addGroup(QStringLiteral("Panel"));
    showInMenuBar_ = new QCheckBox(QStringLiteral("Show leftovers in the panel"));
    showInMenuBar_->setObjectName("diskShowInMenuBar");
    menuBar->addRow(showInMenuBar_);
    threshold_ = new QComboBox;
    threshold_->setObjectName("diskThreshold");
    for (std::uint64_t bytes : thresholds())
        threshold_->addItem(Kit::qs(DiskMenuBarFigure::gigabytes(bytes) + " safe to clear"),
                            QVariant::fromValue<qulonglong>(bytes));
    menuBar->addRow(QStringLiteral("Show it from"), threshold_);
    menuBar->setFooter(QStringLiteral("The ghost count wins the space when there are ghosts."));

    // Scanning
    auto* scanning = page_->addGroup(QStringLiteral("Scanning"));
    includeProtected_ = new QCheckBox(QStringLiteral("Include Documents, Desktop and Downloads"));
    includeProtected_->setObjectName("diskIncludeProtected");
    scanning->addRow(includeProtected_);
    scanning->addRow(Kit::captionLabel(QString::fromLatin1(includeCaption)));
    // Keeps what addRow returns, not the inner host, so refresh can hide the whole row while the
    // list is empty.
    rootsFrame_ = scanning->addRow(listHost(extraRoots_));
    addFolder_ = new QPushButton(QStringLiteral("Add a folder to scan\u2026"));
    addFolder_->setObjectName("diskAddFolder");
    auto* addRow = new QWidget;
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 0, 0, 0);
    addLine->addWidget(addFolder_);
    addLine->addStretch(1);
    scanning->addRow(addRow);
    // The text callback is given the current value and picks the singular at exactly 1: "1 folder
    // deep", but "3 folders deep".
    depth_ = new Kit::Stepper({1, 12, 1}, [](double v) {
        return QStringLiteral("Look for projects %1 %2 deep")
            .arg(Kit::qs(StepperModel::wholeText(v)),
                 v == 1 ? QStringLiteral("folder") : QStringLiteral("folders"));
    });
    depth_->setObjectName("diskDepth");
    scanning->addRow(depth_);
    auto* excludeRow = new QWidget;
    auto* excludeLine = new QHBoxLayout(excludeRow);
    excludeLine->setContentsMargins(0, 0, 0, 0);
    exclude_ = new QLineEdit;
    exclude_->setObjectName("diskExclude");
    exclude_->setPlaceholderText(QStringLiteral("Skip folders matching, like .steam"));
    // Qt reads a placeholder as a description only.
    exclude_->setAccessibleName(exclude_->placeholderText());
    excludeLine->addWidget(exclude_, 1);
    addExclude_ = new QPushButton(QStringLiteral("Add"));
    addExclude_->setObjectName("diskAddExclude");
    excludeLine->addWidget(addExclude_);
    scanning->addRow(excludeRow);
    patternsFrame_ = scanning->addRow(listHost(patterns_));
    stale_ = new Kit::Stepper({7, 3650, 15}, [](double v) {
        return QStringLiteral("Projects are stale after %1 days untouched")
            .arg(Kit::qs(StepperModel::wholeText(v)));
    });
    stale_->setObjectName("diskStaleDays");
    scanning->addRow(stale_);
    chats_ = new Kit::Stepper({1, 3650, 1}, [](double v) {
        return QStringLiteral("List agent chats older than %1 %2")
            .arg(Kit::qs(StepperModel::wholeText(v)),
                 v == 1 ? QStringLiteral("day") : QStringLiteral("days"));
    });
    chats_->setObjectName("diskChatDays");
    scanning->addRow(chats_);
    auto* later = new QWidget;
    auto* laterLine = new QHBoxLayout(later);
    laterLine->setContentsMargins(0, 0, 0, 0);
    laterLine->addWidget(Kit::plainLabel(QStringLiteral("Scheduled scans and growth alerts"), later));
    laterLine->addStretch(1);
    laterLine->addWidget(Kit::plainLabel(QStringLiteral("Coming later"), Fonts::sans(TextStyle::body),
                                         ColorRole::secondary, later));
    scanning->addRow(later);

    // Protected paths
    auto* protectedGroup = page_->addGroup(QStringLiteral("Protected paths"));
    protectedGroup->addRow(Kit::captionLabel(QString::fromLatin1(neverRemoved)));
    protectedHint_ = Kit::captionLabel(QStringLiteral("Use Protect in a row's details to add your own."));
    protectedHint_->setObjectName("diskProtectedHint");
    hintFrame_ = protectedGroup->addRow(protectedHint_);
    protectedFrame_ = protectedGroup->addRow(listHost(protected_));

    history_ = new DiskHistorySection(state_, files_);
    page_->addWidget(history_);
    page_->finish();

    // Listens to clicked, which setChecked does not emit. With toggled, refresh writing a changed
    // stored value would start another edit. The threshold's activated likewise reports only the
    // user's choices, not setCurrentIndex.
    connect(showInMenuBar_, &QCheckBox::clicked, this,
            [this](bool on) { editDisk([on](DiskRules& d) { d.showInMenuBar = on; }); });
    connect(threshold_, &QComboBox::activated, this, [this](int index) {
        const std::uint64_t bytes = threshold_->itemData(index).toULongLong();
        editDisk([bytes](DiskRules& d) { d.menuBarThreshold = bytes; });
    });
    connect(includeProtected_, &QCheckBox::clicked, this,
            [this](bool on) { editDisk([on](DiskRules& d) { d.includeProtectedFolders = on; }); });
    connect(depth_, &Kit::Stepper::stepped, this, [this](double v) {
        editDisk([v](DiskRules& d) { d.discoveryDepth = static_cast<std::int64_t>(v); });
    });
    connect(stale_, &Kit::Stepper::stepped, this, [this](double v) {
        editDisk([v](DiskRules& d) { d.staleProjectDays = static_cast<std::int64_t>(v); });
    });
    connect(chats_, &Kit::Stepper::stepped, this, [this](double v) {
        editDisk([v](DiskRules& d) { d.agentHistoryDays = static_cast<std::int64_t>(v); });
    });
    connect(addFolder_, &QPushButton::clicked, this, [this] { addFolder(); });
    connect(addExclude_, &QPushButton::clicked, this, [this] { addExclude(); });
    // The direct call after this fills the controls for the first time, without waiting for a
    // setting to change.
    watch(state_, {StateField::settings}, this, [this] { refresh(); });
    refresh();
}

// Defined here because deleting ownFiles_ needs the complete FileChooser type, which the header
// only forward declares.
DiskSettingsTab::~DiskSettingsTab() = default;

// Several callers pass lambdas that capture their locals by reference, so the edit has to run
// before updateSettings returns.
void DiskSettingsTab::editDisk(const std::function<void(DiskRules&)>& edit) {
    state_.updateSettings([&](HavlornSettings& settings) { edit(settings.disk); });
}

void DiskSettingsTab::refresh() {
    const DiskRules& d = state_.settings().disk;
    showInMenuBar_->setChecked(d.showInMenuBar);
    const auto& choices = thresholds();
    // A stored 20'000'000'000 is found at position 3 and selects the fourth item.
    const auto found = std::find(choices.begin(), choices.end(), d.menuBarThreshold);
    // An unlisted value (a hand-edited file) selects nothing.
    threshold_->setCurrentIndex(found == choices.end() ? -1 : static_cast<int>(found - choices.begin()));
    // Switching the figure off only greys the threshold out; the stored choice stays and is still
    // shown.
    threshold_->setEnabled(d.showInMenuBar);
    includeProtected_->setChecked(d.includeProtectedFolders);
    depth_->setValue(static_cast<double>(d.discoveryDepth));
    stale_->setValue(static_cast<double>(d.staleProjectDays));
    chats_->setValue(static_cast<double>(d.agentHistoryDays));
    // The first pass fills regardless, and later ones only on a difference, which includes a
    // changed order. Equal lists keep their rows, and with them the keyboard focus on a Remove
    // button.
    if (!built_ || d.extraRoots != shownRoots_) {
        fillList(extraRoots_, d.extraRoots, true, &DiskSettingsTab::removeExtraRoot);
        shownRoots_ = d.extraRoots;
    }
    if (!built_ || d.excludePatterns != shownPatterns_) {
        fillList(patterns_, d.excludePatterns, false, &DiskSettingsTab::removePattern);
        shownPatterns_ = d.excludePatterns;
    }
    if (!built_ || d.protectedPaths != shownProtected_) {
        fillList(protected_, d.protectedPaths, true, &DiskSettingsTab::removeProtected);
        shownProtected_ = d.protectedPaths;
    }
    // The hint and the list of protected paths take turns: exactly one of the two rows is shown.
    hintFrame_->setVisible(d.protectedPaths.empty());
    rootsFrame_->setVisible(!d.extraRoots.empty());
    patternsFrame_->setVisible(!d.excludePatterns.empty());
    protectedFrame_->setVisible(!d.protectedPaths.empty());
    built_ = true;
}

// Empties the layout and builds one row per text, each with a Remove button that calls the given
// member function with that row's text.
void DiskSettingsTab::fillList(QVBoxLayout* rows, const std::vector<std::string>& texts, bool elide,
                               void (DiskSettingsTab::*remove)(const std::string&)) {
    // takeAt hands the layout item over to the caller, so it is deleted here; the widget it held
    // is a separate object.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A Remove click can lead back here through editDisk and refresh while that button's
            // signal is still being delivered. Deleting the row at once would destroy the button
            // and the text its lambda holds, so deletion waits for the event loop and hiding takes
            // the row off the screen meanwhile.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* host = rows->parentWidget();
    for (const std::string& text : texts) {
        auto* row = new QWidget(host);
        row->setProperty("rowText", Kit::qs(text));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* label =
            Kit::plainLabel(Kit::qs(text), Fonts::mono(TextStyle::callout), ColorRole::primary, row);
        // Paths lose their middle, so both the start and the last folder stay readable. The
        // Ignored policy lets the label become narrower than its text, so a long path can't widen
        // the page. Patterns wrap and are shown whole.
        if (elide) {
            label->setElide(Qt::ElideMiddle);
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            label->setWordWrap(true);
        }
        line->addWidget(label, 1);
        auto* button = new QPushButton(QStringLiteral("Remove"), row);
        button->setObjectName("diskRemove");
        // Captures the text by value: `texts` refers to the settings' own list, which the removal
        // changes.
        connect(button, &QPushButton::clicked, this, [this, remove, text] { (this->*remove)(text); });
        line->addWidget(button);
        rows->addWidget(row);
    }
}

std::vector<std::string> DiskSettingsTab::extraRootRows() const { return rowTexts(extraRoots_); }
std::vector<std::string> DiskSettingsTab::patternRows() const { return rowTexts(patterns_); }
std::vector<std::string> DiskSettingsTab::protectedRows() const { return rowTexts(protected_); }

// The answer arrives in a callback that captures only `this`, so it doesn't depend on the locals
// here. No path or an empty one leaves the settings alone.
void DiskSettingsTab::addFolder() {
    FileChooser::Request request;
    request.mode = FileChooser::Mode::folder;
    request.title = QStringLiteral("Add a folder to scan");
    request.start = Kit::qs(state_.disk().setup().homes.home);
    files_.choose(this, request, [this](std::optional<QString> path) {
        if (!path || path->isEmpty()) return;
        // The duplicate check compares the stored form, so choosing the same folder twice still
        // gives one row.
        const std::string stored = HomePath::display(path->toStdString(), state_.disk().setup().homes.home);
        editDisk([&](DiskRules& d) { appendOnce(d.extraRoots, stored); });
    });
}

// A field of blanks is left as it is. A pattern that is already listed adds no row, but the field
// is cleared all the same.
void DiskSettingsTab::addExclude() {
    const std::string pattern(text::trimBlanks(exclude_->text().toStdString()));
    if (pattern.empty()) return;
    editDisk([&](DiskRules& d) { appendOnce(d.excludePatterns, pattern); });
    exclude_->clear();
}

// This and the next two share one signature so that fillList can take any of them as its `remove`
// argument.
void DiskSettingsTab::removeExtraRoot(const std::string& text) {
    editDisk([&](DiskRules& d) { removeAll(d.extraRoots, text); });
}
void DiskSettingsTab::removePattern(const std::string& text) {
    editDisk([&](DiskRules& d) { removeAll(d.excludePatterns, text); });
}
void DiskSettingsTab::removeProtected(const std::string& text) {
    editDisk([&](DiskRules& d) { removeAll(d.protectedPaths, text); });
}

} // namespace havlorn
