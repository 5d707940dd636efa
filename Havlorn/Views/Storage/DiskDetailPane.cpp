/*
 * Builds the inspector for one disk item: a scrolling column of sections over a footer that stays
 * in view. The constructor derives the model from the item and the home once, and the section
 * methods turn parts of it into widgets that are stacked in order. After that little is redrawn:
 * the tick button's text follows the disk state, the snippet follows the app settings, and the
 * chat reading changes when a background read ends. Clicks are handed to the disk state or to
 * DiskItemMenu. Another item needs another pane.
 */
#include "Havlorn/Views/Storage/DiskDetailPane.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SelectableText.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/DiskItemMenu.h"
#include "HavlornCore/cleanup/ClaudeSettings.h"

#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>

namespace havlorn {

namespace {

using Kit::qs;

// Word wrap is on for each label made here, so a long text grows in height rather than width.
Label* text(const QString& t, TextStyle style, ColorRef color, QWidget* parent, bool selectable = false) {
    Label* l = Kit::plainLabel(t, Fonts::sans(style), color, parent);
    l->setWordWrap(true);
    if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

Label* heading(const QString& t, QWidget* parent) {
    return text(t, TextStyle::headline, ColorRole::primary, parent);
}

// The command's box: the text ground with a hairline inside its edge.
class CommandBox : public QFrame {
  public:
    explicit CommandBox(QWidget* parent) : QFrame(parent) {}

  protected:
    // Replaces QFrame's own painting. The inset of half a pixel centres the 1-wide pen on the
    // outermost pixels: in a box 100 wide the edge runs at 0.5 and 99.5, so the stroke covers 0 to
    // 1 and 99 to 100 and is not clipped. Colours are resolved at each paint, so a palette change
    // shows on the next one.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ground = palette().color(QPalette::Base);
        ground.setAlphaF(0.6f);
        p.setPen(QPen(Kit::resolve(ColorRef(ColorRole::primary, 0.08), this), 1));
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The button shows no text, so the help serves as both tooltip and accessible name; without it a
// screen reader would have no name to read.
QToolButton* iconButton(const std::string& symbol, const QString& help, int size, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    SymbolIcon::setIcon(b, symbol, size, ColorRole::secondary);
    b->setToolTip(help);
    b->setAccessibleName(help);
    return b;
}

} // namespace

// Members are initialized in declaration order, so model_ is built after item_ and home_ have been
// moved in. With no claudeDays handed in, the pointer falls back to ownDays_ and the reading ends
// with the pane; one handed in must outlive the pane, since a finished read writes through it.
// model_ is not rebuilt, so which optional parts exist is settled here.
DiskDetailPane::DiskDetailPane(AppState& state, DiskItem item, std::string home, QWidget* parent,
                               ClaudeDays* claudeDays)
    : QWidget(parent), state_(state), item_(std::move(item)), home_(std::move(home)),
      model_(DetailPaneModel::of(item_, home_)), claudeDays_(claudeDays ? claudeDays : &ownDays_) {
    setObjectName("diskDetailPane");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    // The column is on the content before setWidget, as QScrollArea requires for the content to
    // show.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    column->addWidget(header(content));
    column->addWidget(pathBox(content));
    column->addLayout(removal(content));
    if (!model_.reasons.empty()) column->addLayout(reasons(content));
    addCommand(column, content);
    column->addLayout(details(content));
    // chatRetention dereferences chatHint, so this check is its precondition. Without the hint
    // read_ and reading_ stay null, and their accessors return null.
    if (model_.chatHint) column->addLayout(chatRetention(content));
    column->addStretch(1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // Disabled, as the other dividers: a faint line, not the text colour.
    line->setEnabled(false);
    outer->addWidget(line);
    outer->addLayout(footer());
    // Comes after footer(), which creates the tick_ that refreshTick writes to. Changes of other
    // disk fields are ignored here.
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::ticked) refreshTick();
    });
    refreshTick();
}

// One element of name, safety, category and figure; the badge says nothing.
QWidget* DiskDetailPane::header(QWidget* content) {
    const DetailPaneModel& m = model_;
    auto* header = new QWidget(content);
    header->setObjectName("detailHeader");
    Kit::combineAccessibleTexts(header);
    header->setAccessibleName(qs(m.spokenHeader));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new CategoryBadge(m.symbol, m.tint, 48, header), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    Label* name = text(qs(m.label), TextStyle::title2, ColorRole::primary, header);
    QFont nameFont = name->font();
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setMaxLines(2);
    names->addWidget(name);
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(6);
    kinds->addWidget(new SafetyCapsule(item_.safety, header));
    kinds->addWidget(text(qs(m.categoryTitle), TextStyle::caption, ColorRole::secondary, header));
    kinds->addStretch(1);
    names->addLayout(kinds);
    head->addLayout(names, 1);
    head->setAlignment(names, Qt::AlignVCenter);
    headerColumn->addLayout(head);
    auto* figureRow = new QHBoxLayout;
    figureRow->setSpacing(6);
    Label* figure =
        Kit::plainLabel(qs(m.figure), Fonts::monospacedDigits(Fonts::figure(28)), ColorRole::primary, header);
    figure->setObjectName("figure");
    figureRow->addWidget(figure);
    auto* caption = text(QString::fromUtf8(DetailPaneModel::figureCaption), TextStyle::callout,
                         ColorRole::secondary, header);
    figureRow->addWidget(caption);
    // The figure is much larger than its caption; a shared baseline makes the two read as one
    // line.
    Kit::alignOnBaseline(figureRow, {figure, caption});
    figureRow->addStretch(1);
    headerColumn->addLayout(figureRow);
    return header;
}

// A long path keeps its start and its end on two lines.
QWidget* DiskDetailPane::pathBox(QWidget* content) {
    const DetailPaneModel& m = model_;
    auto* pathBox = new ShadedPanel(ColorRef(ColorRole::quaternary, 0.5), 8, content);
    pathBox->setObjectName("pathBox");
    auto* pathRow = new QHBoxLayout(pathBox);
    pathRow->setContentsMargins(10, 10, 10, 10);
    pathRow->setSpacing(8);
    auto* path = new SelectableText(qs(m.path), Fonts::mono(TextStyle::callout), ColorRole::primary, pathBox);
    path->setObjectName("path");
    path->setMaxLines(2);
    pathRow->addWidget(path, 1, Qt::AlignVCenter);
    if (m.onDisk) {
        QToolButton* reveal = iconButton("arrow.right.circle.fill", QString::fromUtf8(DiskItemMenu::showText),
                                         int(pointSize(TextStyle::title3)), pathBox);
        reveal->setObjectName("reveal");
        std::error_code ec;
        // The overload with an error code does not throw: a failed lookup returns false and the
        // button is merely disabled. The answer is taken once, when the pane is built.
        reveal->setEnabled(std::filesystem::exists(item_.path, ec));
        connect(reveal, &QToolButton::clicked, this, [p = item_.path] { Reveal::showItems({qs(p)}); });
        pathRow->addWidget(reveal);
    }
    return pathBox;
}

QLayout* DiskDetailPane::removal(QWidget* content) {
    const DetailPaneModel& m = model_;
    auto* removeColumn = new QVBoxLayout;
    removeColumn->setSpacing(6);
    removeColumn->addWidget(heading(QStringLiteral("What happens if you remove it"), content));
    removeColumn->addWidget(text(qs(m.ifRemoved), TextStyle::callout, ColorRole::primary, content, true));
    return removeColumn;
}

QLayout* DiskDetailPane::reasons(QWidget* content) {
    auto* why = new QVBoxLayout;
    why->setSpacing(6);
    why->addWidget(heading(QStringLiteral("Why it's here"), content));
    for (const DetailReason& reason : model_.reasons) {
        // Blocked reasons are amber and unverified ones secondary; any other kind falls through to
        // primary. The symbol and the text below share the colour.
        const ColorRef color = reason.kind == DetailReason::Kind::blocked ? ColorRef(ColorRole::statusAmber)
                               : reason.kind == DetailReason::Kind::unverified
                                   ? ColorRef(ColorRole::secondary)
                                   : ColorRef(ColorRole::primary);
        // Kit symbols, not characters: a hand or a tick may be in no installed font.
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* mark =
            new SymbolView(DetailReason::symbol(reason.kind), pointSize(TextStyle::callout), color, content);
        mark->setObjectName("reasonSymbol");
        line->addWidget(mark, 0, Qt::AlignTop);
        line->addWidget(text(qs(reason.text), TextStyle::callout, color, content), 1);
        why->addLayout(line);
    }
    return why;
}

// The command box with Copy, then the note and the terminal notice.
void DiskDetailPane::addCommand(QVBoxLayout* column, QWidget* content) {
    // Adds up to three entries straight to the column, so its spacing of 16 sets them apart: the
    // command, then the note and the notice where the model has them.
    const DetailPaneModel& m = model_;
    auto* commandColumn = new QVBoxLayout;
    commandColumn->setSpacing(6);
    commandColumn->addWidget(heading(qs(m.commandHeading), content));
    auto* commandBox = new CommandBox(content);
    commandBox->setObjectName("commandBox");
    auto* commandRow = new QHBoxLayout(commandBox);
    commandRow->setContentsMargins(10, 10, 10, 10);
    commandRow->setSpacing(8);
    // isCommand decides two things: a command gets the monospaced font and a Copy button, while
    // other preview text is set as prose without one. Both can be selected.
    Label* preview = Kit::plainLabel(
        qs(m.preview), m.isCommand ? Fonts::mono(TextStyle::callout) : Fonts::sans(TextStyle::callout),
        ColorRole::primary, commandBox);
    preview->setObjectName("preview");
    preview->setWordWrap(true);
    preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commandRow->addWidget(preview, 1, Qt::AlignTop);
    if (m.isCommand) {
        QToolButton* copy = iconButton("doc.on.doc", QStringLiteral("Copy command"),
                                       int(pointSize(TextStyle::body)), commandBox);
        copy->setObjectName("copyCommand");
        connect(copy, &QToolButton::clicked, this, [this] { DiskItemMenu::copy(state_, model_.preview); });
        commandRow->addWidget(copy, 0, Qt::AlignTop);
    }
    commandColumn->addWidget(commandBox);
    column->addLayout(commandColumn);
    if (m.note) column->addWidget(text(qs(*m.note), TextStyle::caption, ColorRole::secondary, content));
    if (m.terminalOnly) {
        auto* notice = new QHBoxLayout;
        notice->setSpacing(6);
        notice->addWidget(
            new SymbolView("terminal", int(pointSize(TextStyle::caption)), ColorRole::secondary, content), 0,
            Qt::AlignTop);
        Label* words = text(QString::fromUtf8(DetailPaneModel::terminalNotice), TextStyle::caption,
                            ColorRole::secondary, content);
        words->setObjectName("terminalNotice");
        notice->addWidget(words, 1);
        column->addLayout(notice);
    }
}

QLayout* DiskDetailPane::details(QWidget* content) {
    auto* details = new QVBoxLayout;
    details->setSpacing(6);
    details->addWidget(heading(QStringLiteral("Details"), content));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const QFont factFont = Fonts::monospacedDigits(Fonts::sans(TextStyle::callout));
    // Each fact takes one grid row: the label goes to column 0, the value to column 1, and row++
    // in the second call moves on. Two facts thus fill (0,0), (0,1), (1,0) and (1,1).
    int row = 0;
    for (const auto& [label, value] : model_.facts) {
        grid->addWidget(Kit::plainLabel(qs(label), factFont, ColorRole::secondary, content), row, 0,
                        Qt::AlignTop);
        Label* v = Kit::plainLabel(qs(value), factFont, ColorRole::primary, content);
        v->setObjectName("fact");
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(v, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    details->addLayout(grid);
    return details;
}

// Claude Code's own chat retention: its snippet, and the setting as read.
QLayout* DiskDetailPane::chatRetention(QWidget* content) {
    auto* chat = new QVBoxLayout;
    chat->setSpacing(6);
    chat->addWidget(heading(QStringLiteral("Let Claude Code sweep old chats"), content));
    chat->addWidget(text(qs(*model_.chatHint), TextStyle::caption, ColorRole::primary, content));
    Label* snippet = Kit::plainLabel(qs(ClaudeSettings::snippet(state_.settings().disk.agentHistoryDays)),
                                     Fonts::mono(TextStyle::callout), ColorRole::primary, content);
    snippet->setObjectName("snippet");
    snippet->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label is the connection's context, so the connection ends with it. Any settings change
    // rebuilds the text, even one that leaves the days as they were.
    connect(&state_, &AppState::changed, snippet, [this, snippet](StateField f) {
        if (f == StateField::settings)
            snippet->setText(qs(ClaudeSettings::snippet(state_.settings().disk.agentHistoryDays)));
    });
    chat->addWidget(snippet);
    auto* buttons = new QHBoxLayout;
    auto* copySnippet = new QPushButton(QStringLiteral("Copy snippet"), content);
    connect(copySnippet, &QPushButton::clicked, this, [this] {
        DiskItemMenu::copy(state_, ClaudeSettings::snippet(state_.settings().disk.agentHistoryDays));
    });
    buttons->addWidget(copySnippet);
    read_ = new QPushButton(QStringLiteral("Read current setting"), content);
    // Small controls: the caption size, as a run line's Put back.
    for (QPushButton* small : {copySnippet, read_})
        small->setFont(Fonts::sans(TextStyle::caption));
    buttons->addWidget(read_);
    reading_ = text({}, TextStyle::caption, ColorRole::secondary, content);
    reading_->setObjectName("reading");
    // claudeDays_ has two levels. While the outer one is empty nothing has been read and the label
    // is hidden; once it is filled the inner one is passed on, holding the days or nothing. A read
    // that finds no days therefore still shows a reading: the outer level is filled, the inner one
    // empty.
    const auto showReading = [this] {
        reading_->setVisible(claudeDays_->has_value());
        if (*claudeDays_) reading_->setText(qs(DetailPaneModel::reading(**claudeDays_)));
    };
    // Shows at once a reading handed in from an earlier pane, without another read.
    showReading();
    connect(read_, &QPushButton::clicked, this, [this, showReading] {
        // The home may be on a slow mount: the I/O pool reads the file. A
        // pane closed meanwhile takes its watcher with it.
        auto* watcher = new QFutureWatcher<std::optional<std::int64_t>>(this);
        // Connected before setFuture, so the end of a very quick read cannot be missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, showReading] {
            watcher->deleteLater();
            // A future can finish without a result, for example when it was cancelled, and
            // result() needs one. The earlier reading then stays.
            if (watcher->future().resultCount() == 0) return;
            *claudeDays_ = watcher->result();
            showReading();
        });
        // The worker has its own copy of configDir and touches no widget or pane member, so it can
        // run on after the pane is gone; its result is then dropped.
        watcher->setFuture(QtConcurrent::run(&state_.ioPool(), [configDir = model_.configDir] {
            return ClaudeSettings::cleanupPeriodDays(configDir);
        }));
    });
    buttons->addWidget(reading_);
    buttons->addStretch(1);
    chat->addLayout(buttons);
    return chat;
}

// More, Protect and the tick button.
QLayout* DiskDetailPane::footer() {
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(8);
    more_ = new QToolButton(this);
    more_->setText(QStringLiteral("More"));
    more_->setAccessibleName(QStringLiteral("More actions"));
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more_->setAutoRaise(true);
    more_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    SymbolIcon::setIcon(more_, "ellipsis.circle", 16, ColorRole::primary);
    auto* menu = new QMenu(more_);
    // Filled at each opening, so the entries are built from the state of that moment; clearing
    // first keeps a second opening from listing them twice.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        DiskItemMenu::fill(*menu, state_, item_, home_);
    });
    more_->setMenu(menu);
    footer->addWidget(more_);
    footer->addStretch(1);
    // An item that is not on disk has no folder to protect, so protect_ stays null and
    // protectButton() returns null.
    if (model_.onDisk) {
        protect_ = new QPushButton(QStringLiteral("Protect"), this);
        protect_->setToolTip(QStringLiteral("Havlorn will never suggest removing this folder"));
        connect(protect_, &QPushButton::clicked, this, [this] { DiskItemMenu::protect(state_, item_); });
        footer->addWidget(protect_);
    }
    tick_ = Kit::secondaryButton({}, this);
    tick_->setObjectName("tick");
    tick_->setEnabled(model_.actionable);
    // The click changes just the disk state. The text follows when that state reports ticked as
    // changed, so ticks made elsewhere show here too.
    connect(tick_, &QPushButton::clicked, this, [this] { state_.disk().toggle(item_); });
    footer->addWidget(tick_);
    return footer;
}

// Looks the item up by id in the ticked set, so the text comes from the shared state and not from
// a flag kept here. tick_ must exist.
void DiskDetailPane::refreshTick() {
    tick_->setText(qs(DetailPaneModel::tickText(state_.disk().ticked().contains(item_.id))));
}

} // namespace havlorn
