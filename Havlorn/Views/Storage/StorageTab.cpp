/*
 * Builds the storage page: a header with a two-way mode picker and the scan controls, over a stack
 * holding the scrolling overview and, once asked for, a details page. Both picker buttons go
 * through setShowsDetails, which switches the stack and makes the details page on the first
 * request. refreshControls works out the header's visible controls from the mode and DiskState; it
 * runs at the end of construction, after a mode change and when scanning or the result changes.
 */
#include "Havlorn/Views/Storage/StorageTab.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/Storage/StorageOverview.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace havlorn {

StorageTab::StorageTab(AppState& state, DetailsFactory details, QWidget* parent)
    : QWidget(parent), state_(state), makeDetails_(std::move(details)) {
    setObjectName("storageTab");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    auto* picker = new SegmentedPicker({QStringLiteral("Overview"), QStringLiteral("All details")}, this);
    picker->setObjectName("storageModePicker");
    picker->setFixedWidth(pickerWidth);
    // The picker's segments have to be push buttons: the cast gives null for another type, and the
    // result is used on the next line.
    overviewButton_ = qobject_cast<QPushButton*>(picker->button(0));
    overviewButton_->setObjectName("storageOverviewMode");
    detailsButton_ = qobject_cast<QPushButton*>(picker->button(1));
    detailsButton_->setObjectName("storageDetailsMode");
    picker->setCurrent(0);
    header->addWidget(picker);
    header->addStretch(1);
    spinner_ = new Spinner(14, this);
    header->addWidget(spinner_);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName("storageStop");
    header->addWidget(stop_);
    scan_ = Kit::prominentButton(QStringLiteral("Scan"), ColorRole::accent, this);
    scan_->setObjectName("storageScan");
    header->addWidget(scan_);
    column->addLayout(header);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setEnabled(false);
    column->addWidget(line);

    body_ = new QStackedWidget(this);
    scroll_ = new QScrollArea(body_);
    scroll_->setObjectName("storageOverviewScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the content keeps its width when its height grows past the viewport.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* padded = new QVBoxLayout(content);
    padded->setContentsMargins(16, 16, 16, 16);
    overview_ = new StorageOverview(state_, content);
    padded->addWidget(overview_);
    // The big-file finder stands between Worth a Look and Largest Folders.
    auto* bigFiles = new Card(16, overview_);
    bigFiles->setObjectName("storageBigFiles");
    auto* bigFilesPadding = new QVBoxLayout(bigFiles);
    bigFilesPadding->setContentsMargins(14, 14, 14, 14);
    bigFilesPadding->addWidget(BigFilesSection::forApp(state_, bigFiles));
    // The card takes the index of the largest-folders block and pushes that block one place down.
    // The block is found by object name, so the name here and the one set in the overview must
    // stay the same, and the overview's layout must remain a QVBoxLayout.
    auto* overviewColumn = static_cast<QVBoxLayout*>(overview_->layout());
    overviewColumn->insertWidget(
        overviewColumn->indexOf(overview_->findChild<QWidget*>("storageLargestFolders")), bigFiles);
    scroll_->setWidget(content);
    body_->addWidget(scroll_);
    column->addWidget(body_, 1);

    // clicked comes from a press, not from setChecked, so setShowsDetails can set the check marks
    // without calling itself again.
    connect(overviewButton_, &QPushButton::clicked, this, [this] { setShowsDetails(false); });
    connect(detailsButton_, &QPushButton::clicked, this, [this] { setShowsDetails(true); });
    connect(scan_, &QPushButton::clicked, this, [this] { state_.scanDisk(); });
    // The scan ends through the model; Stop only asks.
    connect(stop_, &QPushButton::clicked, this, [this] {
        // A press that arrives when the scan is already over does nothing.
        if (state_.disk().scanning()) state_.disk().stopScan();
    });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField field) {
        if (field == DiskField::scanning || field == DiskField::result) refreshControls();
    });
    refreshControls();
}

// The check marks are set before the early return, so a call with the current mode still puts the
// picker right while the page stays as it is.
void StorageTab::setShowsDetails(bool details) {
    overviewButton_->setChecked(!details);
    detailsButton_->setChecked(details);
    if (details == details_) return;
    details_ = details;
    if (details_) {
        // The section is changed before the details page is made or shown, so the page finds the
        // overview section from the start. Other sections, such as history, are kept.
        const auto kind = state_.disk().section().kind;
        if (kind == StorageSection::Kind::apps || kind == StorageSection::Kind::orphans)
            state_.disk().setSection(StorageSection::overview());
        // Made once and kept, so going back and forth returns to the same page. Without a factory
        // an empty widget takes its place, which gives the stack something to show.
        if (!detailsPage_) {
            detailsPage_ = makeDetails_ ? makeDetails_(state_, body_) : new QWidget(body_);
            detailsPage_->setObjectName("storageDetails");
            body_->addWidget(detailsPage_);
        }
        body_->setCurrentWidget(detailsPage_);
    } else {
        body_->setCurrentWidget(scroll_);
    }
    refreshControls();
}

// In details mode the spinner, Stop and Scan are all hidden. In the overview, Scan gives way to
// the spinner and Stop while a scan runs.
void StorageTab::refreshControls() {
    const bool scanning = state_.disk().scanning();
    spinner_->setVisible(!details_ && scanning);
    stop_->setVisible(!details_ && scanning);
    scan_->setVisible(!details_ && !scanning);
    scan_->setText(state_.disk().result() ? QStringLiteral("Scan Again") : QStringLiteral("Scan"));
    // The text may have changed width, from Scan to Scan Again for example, so the layout is told
    // to measure the button again.
    scan_->updateGeometry();
}

} // namespace havlorn
