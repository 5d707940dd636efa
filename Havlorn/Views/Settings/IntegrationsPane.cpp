/*
 * Shows whether the command line tool is linked, with one button to install or remove it, and the
 * MCP server's switch, quit request, agent setup text and call log. The pane's refresh works out
 * the link rows from a new CLIInstaller each time, then refreshes the MCP section, whose setup
 * text uses the command path. The section also refreshes itself when the settings or either prompt
 * changes. The log takes its own path: a timer that runs only while the section is visible starts
 * a read on the I/O pool, and the result returns to the GUI thread, where apply writes it into
 * labels made once in the constructor.
 */
#include "Havlorn/Views/Settings/IntegrationsPane.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Plans/PlanSettings.h"

#include "HavlornCore/integrations/CLIInstaller.h"
#include "HavlornLogic/foundation/Folders.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

#include <cstdlib>

namespace havlorn {

namespace im = IntegrationsModel;

namespace {

std::string home() { return folders::homeDirectory().string(); }

// A rounded box of a faint fill (or the accent at 12 %) behind its rows.
class FilledBox : public QWidget {
  public:
    FilledBox(bool accent, QWidget* parent) : QWidget(parent), accent_(accent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill;
        if (accent_) {
            // Resolved on each paint, not kept, so the box follows a change of theme or accent.
            fill = Kit::resolve(ColorRef(ColorRole::accent), this);
            fill.setAlphaF(0.12f);
        } else {
            // The window colour's lightness, 0 to 255, decides the theme. Dark windows get white
            // at 13 of 255, about 5 %, and light ones black at 9 of 255, about 3.5 %.
            const bool dark = palette().color(QPalette::Window).lightness() < 128;
            fill = dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 9);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

  private:
    bool accent_;
};

// A hairline in the palette's mid grey, taken when painted so it follows the theme.
class MidLine : public QWidget {
  public:
    explicit MidLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().color(QPalette::Mid));
    }
};

} // namespace

// ---- MCP section

MCPIntegrationSection::MCPIntegrationSection(AppState& state, SettingsGroup* group)
    : QWidget(nullptr), state_(state) {
    // The section's rows go into the group; this widget only owns the timer
    // and sits as the switch row.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(
        Kit::plainLabel(QStringLiteral("MCP server"), Fonts::sans(TextStyle::body), ColorRole::primary));
    auto* how = Kit::captionLabel({});
    // Markdown turns the backticks in the text into code style.
    how->setTextFormat(Qt::MarkdownText);
    how->setText(QStringLiteral("Runs as `havlorn mcp` over stdio. Read only."));
    lines->addWidget(how);
    row->addLayout(lines, 1);
    toggle_ = new QCheckBox(this);
    toggle_->setObjectName("mcpEnabled");
    toggle_->setAccessibleName(QStringLiteral("MCP server"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    // From here this widget is a row of the group, and its own show and hide events start and stop
    // the log timer for the whole section.
    group->addRow(this);
    // clicked comes from the user alone, so the setChecked in refresh doesn't write the setting
    // back.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) { state_.setMCPEnabled(on); });

    prompt_ = new FilledBox(true, nullptr);
    prompt_->setObjectName("mcpPrompt");
    auto* box = new QHBoxLayout(prompt_);
    box->setContentsMargins(10, 10, 10, 10);
    box->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    promptTitle_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::primary, prompt_);
    promptTitle_->setFont([] {
        QFont f = Fonts::sans(TextStyle::callout);
        f.setWeight(QFont::DemiBold);
        return f;
    }());
    promptTitle_->setWordWrap(true);
    texts->addWidget(promptTitle_);
    promptDetail_ = Kit::captionLabel({}, prompt_);
    texts->addWidget(promptDetail_);
    box->addLayout(texts, 1);
    deny_ = Kit::secondaryButton(QStringLiteral("Not now"), prompt_);
    box->addWidget(deny_);
    allow_ = Kit::prominentButton(QStringLiteral("Allow quit"), ColorRole::accent, prompt_);
    box->addWidget(allow_);
    connect(deny_, &QPushButton::clicked, this, [this] { state_.denyMCPPrompt(); });
    connect(allow_, &QPushButton::clicked, this, [this] { answerAllow(); });
    group->addRow(prompt_);

    auto* agents = new QWidget;
    auto* column = new QVBoxLayout(agents);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(Kit::plainLabel(QStringLiteral("Add to Claude Code, Codex, Cursor"),
                                      Fonts::sans(TextStyle::callout), ColorRole::primary));
    column->addWidget(Kit::captionLabel(
        QStringLiteral("Copies the config for each agent. Any AI agent that speaks MCP over "
                       "stdio can use the same command.")));
    auto* buttons = new QHBoxLayout;
    // clients_ is filled in the order of allMCPClients. refresh and clientButton match the two by
    // index, so no client may be skipped here.
    for (const auto client : allMCPClients) {
        auto* button = Kit::secondaryButton(Kit::qs(std::string(havlorn::label(client))));
        button->setToolTip(Kit::qs(std::string(havlorn::destination(client))));
        // The client is captured by value, since the loop variable is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, client] { copy(client); });
        buttons->addWidget(button);
        clients_.push_back(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    destination_ = Kit::captionLabel({});
    destination_->setObjectName("mcpDestination");
    column->addWidget(destination_);
    setup_ = Kit::plainLabel({}, Fonts::mono(TextStyle::caption2), ColorRole::primary);
    setup_->setObjectName("mcpSetup");
    setup_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setup_->setWordWrap(true);
    column->addWidget(setup_);
    group->addRow(agents);

    tools_ = new FilledBox(false, nullptr);
    tools_->setObjectName("mcpTools");
    auto* toolsColumn = new QVBoxLayout(tools_);
    toolsColumn->setContentsMargins(10, 10, 10, 10);
    toolsColumn->setSpacing(4);
    auto* heading = new QHBoxLayout;
    heading->addWidget(Kit::captionLabel(QStringLiteral("Tools agents can call"), tools_), 1);
    heading->addWidget(Kit::captionLabel(QStringLiteral("last hour"), tools_));
    toolsColumn->addLayout(heading);
    // A count that changes in place keeps its width.
    QFont count = Fonts::sans(TextStyle::callout);
    count.setWeight(QFont::DemiBold);
    count = Fonts::monospacedDigits(count);
    // The tools and their captions are fixed; a read changes only the counts.
    for (const auto& tool : im::toolsBlock({}, state_.time().now()).tools) {
        auto* line = new QHBoxLayout;
        auto* name =
            Kit::plainLabel(Kit::qs(tool.name), Fonts::mono(TextStyle::callout), ColorRole::primary, tools_);
        // Each tool has a layout of its own, so only a fixed name width makes the captions start
        // at the same place.
        name->setFixedWidth(110);
        line->addWidget(name);
        line->addWidget(Kit::plainLabel(Kit::qs(tool.caption), Fonts::sans(TextStyle::callout),
                                        ColorRole::secondary, tools_),
                        1);
        auto* figure = Kit::plainLabel(QStringLiteral("0"), count, ColorRole::primary, tools_);
        figure->setObjectName(Kit::qs("count-" + tool.name));
        line->addWidget(figure);
        toolsColumn->addLayout(line);
        // Kept in the order toolsBlock lists the tools, because apply matches the counts to these
        // labels by position.
        counts_.push_back(figure);
    }
    callLog_ = new QWidget(tools_);
    auto* logColumn = new QVBoxLayout(callLog_);
    logColumn->setContentsMargins(0, 2, 0, 0);
    logColumn->setSpacing(4);
    auto* divider = new MidLine(callLog_);
    logColumn->addWidget(divider);
    logColumn->addSpacing(2);
    logColumn->addWidget(Kit::captionLabel(QStringLiteral("Call log"), callLog_));
    // One grid for the rows, so each column lines up from call to call.
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // The summary and the result share the spare width, while the time and the tool name take only
    // what they need.
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    int at = 0;
    // The cells are made once and reused. They start hidden, and apply shows as many rows as there
    // are recent calls, so calls_ sets the longest log that can be seen.
    for (auto& call : calls_) {
        call.time = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                                    ColorRole::secondary, callLog_);
        call.time->setObjectName("callTime");
        call.tool = Kit::plainLabel({}, Fonts::mono(TextStyle::caption), ColorRole::primary, callLog_);
        call.summary = Kit::captionLabel({}, callLog_);
        // Without wrapping, each call stays on one line and a long summary is cut at its end.
        call.summary->setWordWrap(false);
        call.summary->setElide(Qt::ElideRight);
        call.result = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::primary, callLog_);
        call.result->setElide(Qt::ElideRight);
        // At the row's trailing end, past the summary.
        call.result->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        call.result->setObjectName("callResult");
        int column = 0;
        for (Label* cell : {call.time, call.tool, call.summary, call.result}) {
            grid->addWidget(cell, at, column++);
            cell->hide();
        }
        ++at;
    }
    logColumn->addLayout(grid);
    toolsColumn->addWidget(callLog_);
    callLog_->hide();
    group->addRow(tools_);
    group->setFooter(
        QStringLiteral("Let any AI agent ask Havlorn what is running. Agents can read. Quitting "
                       "always needs your OK, and every call is logged for 30 days. System processes "
                       "and other users' processes are refused."));

    // Only set up here; showEvent starts it, so a section that has not been shown doesn't read the
    // log.
    timer_ = new QTimer(this);
    timer_->setInterval(5000);
    connect(timer_, &QTimer::timeout, this, [this] { readLog(); });
    // The session prompt is watched too, because im::allowQuit looks at both prompts to decide
    // whether the Allow button can be used.
    watch(state_, {StateField::settings, StateField::mcpPrompt, StateField::sessionPrompt}, this,
          [this] { refresh(); });
    refresh();
}

// Null for a client that allMCPClients doesn't list.
QPushButton* MCPIntegrationSection::clientButton(MCPClient client) const {
    for (std::size_t i = 0; i < allMCPClients.size(); ++i)
        if (allMCPClients[i] == client) return clients_[i];
    return nullptr;
}

void MCPIntegrationSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer's first tick comes only after 5 seconds, so the log is also read at once.
    timer_->start();
    readLog();
}

void MCPIntegrationSection::hideEvent(QHideEvent* event) {
    // Stops further reads only. One already running still finishes and fills the labels.
    timer_->stop();
    QWidget::hideEvent(event);
}

// Can be called at any time after construction, and writes only to the widgets. The pane calls it
// as well, since installing or removing the link is not among the watched fields.
void MCPIntegrationSection::refresh() {
    const bool enabled = state_.settings().mcp.enabled;
    toggle_->setChecked(enabled);
    for (std::size_t i = 0; i < clients_.size(); ++i) {
        clients_[i]->setEnabled(enabled);
        const auto client = allMCPClients[i];
        // An empty copied_ equals no client, so no button reads "Copied" before the first copy.
        clients_[i]->setText(copied_ == client ? QStringLiteral("Copied")
                                               : Kit::qs(std::string(havlorn::label(client))));
    }
    const bool copied = copied_.has_value();
    destination_->setVisible(copied);
    setup_->setVisible(copied);
    if (copied) {
        destination_->setText(Kit::qs(std::string(havlorn::destination(*copied_))));
        // Built anew on each refresh, so the text on screen follows a changed command path. The
        // clipboard is not touched here.
        setup_->setText(Kit::qs(MCPConfigSnippet::snippet(*copied_, state_.cliCommandPath())));
    }
    const auto& prompt = state_.mcpPrompt();
    // Hides the row around the box, not just the box, so no empty row is left in the group. This
    // needs prompt_ to have been added to the group already.
    prompt_->parentWidget()->setVisible(prompt.has_value());
    if (prompt) {
        promptTitle_->setText(Kit::qs(im::promptTitle(*prompt)));
        promptDetail_->setText(Kit::qs(im::promptDetail(*prompt)));
        // Allow can be greyed out while the request is still shown; "Not now" stays usable.
        allow_->setEnabled(im::allowQuit(*prompt, state_.sessionPrompt()) != im::AllowQuit::disabled);
    }
}

void MCPIntegrationSection::copy(MCPClient client) {
    const std::string text = MCPConfigSnippet::snippet(client, state_.cliCommandPath());
    if (auto* shell = state_.shell()) shell->clipboard(text);
    // Holds one client, the latest, so copying for a second agent turns the first button's text
    // back to its label.
    copied_ = client;
    refresh();
}

// Decides again at the moment of the click, because the request may have gone or the session
// prompt changed since the last refresh. The request is confirmed either through the session
// prompt or directly, never both. `prompt` refers to AppState's own value, so nothing reads it
// after a confirm call, which may change it.
void MCPIntegrationSection::answerAllow() {
    const auto& prompt = state_.mcpPrompt();
    if (!prompt) return;
    switch (im::allowQuit(*prompt, state_.sessionPrompt())) {
    case im::AllowQuit::disabled:
        return;
    case im::AllowQuit::confirmSessionPrompt:
        state_.confirmSessionQuit();
        return;
    case im::AllowQuit::confirmRequest:
        state_.confirmMCPPrompt();
        return;
    }
}

void MCPIntegrationSection::readLog() {
    // One read at a time: if a read takes 12 seconds, the ticks at 5 and 10 seconds do nothing.
    // The flag needs no lock, as it is set and cleared on the GUI thread.
    if (reading_) return;
    reading_ = true;
    // The watcher goes with the section, so a closed window drops the answer.
    auto* watcher = new QFutureWatcher<im::ToolsBlock>(this);
    // Connected before setFuture, so a read that finishes very quickly can't be missed.
    connect(watcher, &QFutureWatcher<im::ToolsBlock>::finished, this, [this, watcher] {
        reading_ = false;
        apply(watcher->result());
        // Deletion is put off because this runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // The folder and the time are copied on the GUI thread, so the pool's thread doesn't touch
    // AppState. The same `now` goes to entries and to toolsBlock, so both measure from one moment.
    watcher->setFuture(
        QtConcurrent::run(&state_.ioPool(), [dir = state_.paths().appSupport, now = state_.time().now()] {
            return im::toolsBlock(MCPRequestLog(dir).entries(now), now);
        }));
}

void MCPIntegrationSection::apply(const im::ToolsBlock& block) {
    // Stops at the shorter of the two lists; a label without a matching tool keeps its last
    // figure.
    for (std::size_t i = 0; i < counts_.size() && i < block.tools.size(); ++i)
        counts_[i]->setText(QString::number(block.tools[i].count));
    const QLocale locale;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
        auto& call = calls_[i];
        // With two recent calls, rows 0 and 1 are filled and shown, and the others are hidden.
        const bool shown = i < block.recent.size();
        for (Label* cell : {call.time, call.tool, call.summary, call.result})
            cell->setVisible(shown);
        if (!shown) continue;
        const auto& entry = block.recent[i];
        // The log keeps microseconds and Qt takes milliseconds, so 1'500'000 becomes 1500. The
        // time is shown in the local zone and the locale's short format.
        const QDateTime when =
            QDateTime::fromMSecsSinceEpoch(entry.time.microsSince1970() / 1000).toLocalTime();
        call.time->setText(locale.toString(when.time(), QLocale::ShortFormat));
        // The request log is a file the tool writes for assistants: shown escaped.
        call.tool->setText(Kit::outside(entry.tool));
        call.summary->setText(Kit::outside(entry.summary));
        call.result->setText(Kit::outside(entry.result));
    }
    // Hides the divider and the "Call log" caption too when there are no calls.
    callLog_->setVisible(!block.recent.empty());
}

// ---- the pane

IntegrationsPane::IntegrationsPane(SettingsWindow& window) : SettingsPageView(window) {
    auto* tool = page_->addGroup(QStringLiteral("Command line tool"));
    note_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::primary);
    note_->setObjectName("cliNote");
    note_->setWordWrap(true);
    noteRow_ = tool->addRow(note_);
    // The note and these link rows are both built up front, and refresh shows one or the other, so
    // a tool that appears or goes needs no rebuilding.
    linkRows_ = new QWidget;
    auto* rows = new QVBoxLayout(linkRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(
        Kit::plainLabel(QStringLiteral("havlorn"), Fonts::sans(TextStyle::body), ColorRole::primary), 1);
    status_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary);
    status_->setObjectName("cliStatus");
    statusRow->addWidget(status_);
    rows->addLayout(statusRow);
    linkPath_ = Kit::plainLabel({}, Fonts::mono(TextStyle::caption), ColorRole::secondary);
    rows->addWidget(linkPath_);
    auto* buttonRow = new QHBoxLayout;
    action_ = Kit::secondaryButton(QStringLiteral("Install"));
    action_->setObjectName("cliAction");
    buttonRow->addWidget(action_);
    buttonRow->addStretch(1);
    rows->addLayout(buttonRow);
    admin_ = Kit::captionLabel({});
    admin_->setObjectName("cliAdmin");
    rows->addWidget(admin_);
    linkRow_ = tool->addRow(linkRows_);
    connect(action_, &QPushButton::clicked, this, [this] { run(); });

    // Has to exist before the refresh at the end, which calls into it.
    mcp_ = new MCPIntegrationSection(state_, page_->addGroup(QStringLiteral("MCP server")));

    page_->addWidget(new PlanUsageSection(state_));

    outcome_ = Kit::captionLabel({});
    outcome_->setObjectName("cliOutcome");
    outcome_->hide();
    page_->addWidget(outcome_);
    page_->finish();
    refresh();
}

// Nothing here watches the link or the PATH, so a change made outside the app shows only when they
// are read again.
void IntegrationsPane::appear() { refresh(); }

// Works everything out afresh: the bundled tool, the PATH and the link's state go into
// im::cliSection, and the section it returns decides which rows show and what they say.
void IntegrationsPane::refresh() {
    const auto tool = state_.bundledCLIPath();
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is not set, which counts as an empty PATH.
    const bool onPath = tool && im::folderOnPath(*tool, path ? path : "");
    std::optional<CLIInstaller> installer;
    // The installer exists only when there is a bundled tool. Without one, cliSection gets "not
    // installed", an empty link path and no need for admin rights.
    if (tool) installer.emplace(*tool);
    const auto section = im::cliSection(
        tool, onPath, installer ? installer->state() : CLIInstaller::State::notInstalled(),
        installer ? installer->linkPath() : std::string(), installer && installer->needsAdmin(), home());
    using K = im::CLISection::Kind;
    // Every kind but `link` shows the note alone. Both labels get the same text, and only the one
    // in the visible row is seen.
    noteRow_->setVisible(section.kind != K::link);
    note_->setText(Kit::qs(section.text));
    linkRow_->setVisible(section.kind == K::link);
    status_->setText(Kit::qs(section.text));
    linkPath_->setText(Kit::qs(section.linkPath));
    // Remembers what the button now offers; run goes by this.
    installed_ = section.installed;
    action_->setText(section.installed ? QStringLiteral("Remove") : QStringLiteral("Install"));
    action_->setEnabled(section.actionEnabled);
    admin_->setVisible(section.adminLine.has_value());
    admin_->setText(Kit::qs(section.adminLine.value_or("")));
    // The agents' setup text calls the link while it is installed.
    mcp_->refresh();
}

// Does what the button said when it was last refreshed, without reading the link first. A click on
// "Remove" therefore never turns into an install because the link has changed in the meantime.
void IntegrationsPane::run() {
    const auto tool = state_.bundledCLIPath();
    if (!tool) return;
    const CLIInstaller installer(*tool);
    const bool install = !installed_;
    // The lambda refers to the local installer, so im::run has to call it before returning.
    // install may give a message of its own, while remove has none and returns nullopt to fit the
    // same type.
    const auto message = im::run(installer.needsAdmin(), installer.linkPath(), home(),
                                 [&installer, install]() -> std::optional<std::string> {
                                     if (install) return installer.install();
                                     installer.remove();
                                     return std::nullopt;
                                 });
    // No message hides the line, which also clears away the outcome of an earlier action.
    outcome_->setVisible(message.has_value());
    outcome_->setText(Kit::qs(message.value_or("")));
    // The link's state is read again after every action, whatever happened.
    refresh();
}

} // namespace havlorn
