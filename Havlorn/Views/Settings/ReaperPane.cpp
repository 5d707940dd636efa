/*
 * Builds the settings page for the reaper: its rules, a review of the dry run, the session-end
 * hook and the kill log totals. Controls write into the settings through a SettingsBinder or
 * updateReaperRules(), and a refresh of the binder carries the stored values back into switches,
 * titles and captions. The review section loads its data asynchronously and redraws when the
 * resulting texts differ. The hook section asks a newly made HookInstaller for the current state
 * each time, and shows a diff before it installs. The pane's constructor registers its bindings
 * first and refreshes once at the end, which gives the controls their first values.
 */
#include "Havlorn/Views/Settings/ReaperPane.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Kit/Stepper.h"
#include "Havlorn/Model/Settings/ReaperTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/History/KillLogTotalsSection.h"
#include "Havlorn/Views/Settings/SettingsBinding.h"

#include "HavlornCore/integrations/AgentSnippets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

using Kit::qs;

// A switch with its title and the caption beneath it.
QWidget* switchRow(const QString& title, const QString& objectName, QCheckBox*& box, Label*& under) {
    // The row has no parent until the caller adds it to a group. box and under are handed back
    // through the references, and the caption stays empty until a binding fills it.
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    box = new QCheckBox(title, row);
    box->setObjectName(objectName);
    box->setAccessibleName(title);
    column->addWidget(box);
    under = Kit::captionLabel({}, row);
    column->addWidget(under);
    return row;
}

QComboBox* choices(const QString& accessible, const QString& objectName,
                   const std::array<ReaperTexts::Choice, 7>* seven,
                   const std::array<ReaperTexts::Choice, 4>* four) {
    // The two tables are arrays of different lengths, hence different types, so a caller passes
    // one and nullptr for the other. Each item shows its label and carries its seconds as item
    // data, which is the value behind the choice.
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    box->setAccessibleName(accessible);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (seven)
        for (const auto& c : *seven)
            box->addItem(qs(c.label), c.seconds);
    if (four)
        for (const auto& c : *four)
            box->addItem(qs(c.label), c.seconds);
    return box;
}

QString timeText(Timestamp t) {
    // Qt wants whole milliseconds, so 1.5 seconds becomes 1500 and anything finer than a
    // millisecond is cut off. The result is in local time.
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.secondsSince1970() * 1000));
    return QLocale().toString(when, QLocale::ShortFormat);
}

// A disclosure's open state shows in its arrow, not as a pressed button.
class DisclosureButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Only the copy of the state used for painting is changed. The button itself stays
        // checked, so toggled() still reports open and closed.
        option.state &= ~(QStyle::State_On | QStyle::State_Sunken);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

} // namespace

// ---- dry-run review

DryRunReviewSection::DryRunReviewSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("dryRunReview");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->addWidget(Kit::plainLabel(QStringLiteral("Dry run review"), Fonts::sans(13, QFont::DemiBold),
                                      ColorRole::primary, this));
    header->addStretch(1);
    summary_ = Kit::captionLabel({}, this);
    summary_->setObjectName("reviewSummary");
    summary_->setWordWrap(false);
    header->addWidget(summary_);
    column->addLayout(header);
    auto* card = new SettingsGroup({}, this);
    auto* holder = new QWidget;
    slot_ = new QVBoxLayout(holder);
    slot_->setContentsMargins(0, 0, 0, 0);
    card->addRow(holder);
    column->addWidget(card);
    // A hidden section ignores kill log changes. Nothing is lost, because showEvent() reloads when
    // it appears again.
    watch(state_, {StateField::killLogStamp}, this, [this] {
        if (isVisible()) reload();
    });
    // The flag follows the settings and the first week; the rows stay.
    watch(state_, {StateField::settings}, this, [this] { apply(review_.value_or(DryRunReview{})); });
    // Builds a first body from an empty review, so body_ is never null for the button lookups,
    // even before the first load ends.
    apply({});
}

void DryRunReviewSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

void DryRunReviewSection::reload() {
    // Loads can overlap, and the newest request wins. If showing the section starts load 1 and a
    // kill log change starts load 2, a late answer to load 1 finds generation_ at 2 and is
    // dropped.
    const auto generation = ++generation_;
    auto* watcher = new QFutureWatcher<DryRunReview>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        // Comes before the early return, so a watcher whose answer is dropped is freed too.
        watcher->deleteLater();
        if (generation != generation_ || !watcher->future().resultCount()) return;
        apply(watcher->result());
    });
    watcher->setFuture(state_.dryRunReview(state_.time().now()));
}

void DryRunReviewSection::apply(const DryRunReview& review) {
    // Kept even when the texts turn out equal, since a later settings change builds its texts from
    // this review.
    review_ = review;
    // The dry-run state goes into the texts as well, so the same review can need a redraw after a
    // settings change. The comparison below also asks for body_, which makes the first call build
    // one even if the texts equal the initial shown_.
    auto shown =
        ReaperTexts::review(review, state_.dryRun(), [](Timestamp t) { return timeText(t).toStdString(); });
    // A kill log that changed elsewhere mostly leaves the week's review as it was.
    if (body_ && shown == shown_) return;
    shown_ = shown;
    summary_->setText(shown.summary ? qs(*shown.summary) : QString());
    summary_->setVisible(shown.summary.has_value());
    // Deleting the old body removes its rows and buttons, and a deleted widget leaves its layout
    // by itself, so slot_ holds one body at a time. Pointers got earlier from keepButton() or
    // turnOffButton() dangle after this.
    delete body_;
    body_ = new QWidget;
    body_->setObjectName("reviewBody");
    auto* list = new QVBoxLayout(body_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    if (shown.emptyText) {
        auto* empty = Kit::plainLabel(qs(*shown.emptyText), Fonts::sans(TextStyle::callout),
                                      ColorRole::secondary, body_);
        empty->setObjectName("reviewEmpty");
        empty->setWordWrap(true);
        list->addWidget(empty);
    }
    for (const auto& row : shown.rows) {
        auto* line = new QWidget(body_);
        line->setObjectName("reviewRow");
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new Dot(7, QColor(126, 58, 214), line), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* first = new QHBoxLayout;
        first->setSpacing(5);
        auto* command =
            Kit::plainLabel(qs(row.command), Fonts::sans(TextStyle::body), ColorRole::primary, line);
        command->setObjectName("reviewCommand");
        // Eliding in the middle keeps both the program at the start and the last arguments of a
        // long command in view.
        command->setElide(Qt::ElideMiddle);
        first->addWidget(command);
        first->addWidget(new Chip(QStringLiteral("dry run"), ChipStyle::neutral, line));
        first->addStretch(1);
        texts->addLayout(first);
        auto* detail = Kit::captionLabel(qs(row.detail), line);
        detail->setObjectName("reviewDetail");
        texts->addWidget(detail);
        // The texts take the spare width, which pushes the byte figure, if there is one, to the
        // right edge.
        h->addLayout(texts, 1);
        if (row.bytes) {
            // The row's own face, its digits of one width so the figures stand in a column.
            auto bold = Fonts::sans(TextStyle::body);
            bold.setWeight(QFont::DemiBold);
            auto* bytes =
                Kit::plainLabel(qs(*row.bytes), Fonts::monospacedDigits(bold), ColorRole::primary, line);
            bytes->setObjectName("reviewBytes");
            h->addWidget(bytes);
        }
        list->addWidget(line);
    }
    // The question and its two buttons exist only when the texts ask for a confirmation.
    if (shown.confirm) {
        auto* confirm = new QWidget(body_);
        auto* h = new QHBoxLayout(confirm);
        h->setContentsMargins(0, 4, 0, 0);
        h->addWidget(Kit::plainLabel(QStringLiteral("Looks right?"), Fonts::sans(TextStyle::callout),
                                     ColorRole::primary, confirm));
        h->addStretch(1);
        auto* keep = Kit::secondaryButton(QStringLiteral("Keep dry run"), confirm);
        keep->setObjectName("keepDryRun");
        // Turning the dry run off is the answer the review leads to.
        auto* off = Kit::prominentButton(QStringLiteral("Turn dry run off"), ColorRole::accent, confirm);
        off->setObjectName("turnDryRunOff");
        off->setDefault(true);
        connect(keep, &QPushButton::clicked, this, [this] { state_.keepDryRun(); });
        connect(off, &QPushButton::clicked, this, [this] { state_.turnDryRunOff(); });
        h->addWidget(keep);
        h->addWidget(off);
        list->addWidget(confirm);
    }
    slot_->addWidget(body_);
}

// Found by object name in the current body, so the name must match the one set in apply(). Null
// when the review asks for no confirmation.
QPushButton* DryRunReviewSection::keepButton() const { return body_->findChild<QPushButton*>("keepDryRun"); }

QPushButton* DryRunReviewSection::turnOffButton() const {
    return body_->findChild<QPushButton*>("turnDryRunOff");
}

// ---- the session-end hook

ReaperHookSection::ReaperHookSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    // Two rows stand in for each other: missingRow_ when the command-line tool isn't found,
    // hookRow_ when it is. Both are built once here, and rebuild() picks the one to show and fills
    // in the texts that depend on the hook.
    setObjectName("reaperHook");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QStringLiteral("Agent hooks (optional)"), this);
    column->addWidget(group);
    missing_ =
        Kit::plainLabel(qs(ReaperTexts::toolMissing), Fonts::sans(TextStyle::caption), ColorRole::primary);
    missing_->setObjectName("hookToolMissing");
    missing_->setWordWrap(true);
    missingRow_ = group->addRow(missing_);
    hookRows_ = new QWidget;
    auto* rows = new QVBoxLayout(hookRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* statusLine = new QHBoxLayout;
    statusLine->addWidget(Kit::plainLabel(QStringLiteral("Claude Code"), Fonts::sans(TextStyle::body),
                                          ColorRole::primary, hookRows_),
                          1);
    status_ = Kit::plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::secondary, hookRows_);
    status_->setObjectName("hookStatus");
    statusLine->addWidget(status_);
    rows->addLayout(statusLine);
    button_ = new QPushButton(hookRows_);
    button_->setObjectName("hookAction");
    auto* buttonLine = new QHBoxLayout;
    buttonLine->addWidget(button_);
    buttonLine->addStretch(1);
    rows->addLayout(buttonLine);
    explanation_ = Kit::captionLabel({}, hookRows_);
    rows->addWidget(explanation_);
    hookRow_ = group->addRow(hookRows_);
    message_ = Kit::captionLabel({});
    message_->setObjectName("reaperHookMessage");
    messageRow_ = group->addRow(message_);
    // Hidden until an action has something to say; setMessage() brings it up.
    messageRow_->hide();
    // One button serves both directions. installed_ is read at the click, as rebuild() last found
    // it: installing goes through a preview of the diff first, removing acts straight away.
    connect(button_, &QPushButton::clicked, this, [this] { installed_ ? remove() : preview(); });

    for (const auto& entry : AgentSnippets::all()) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("snippet-") + qs(entry.agent));
        auto* stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* toggle = new DisclosureButton(row);
        toggle->setObjectName("snippetToggle");
        toggle->setText(qs(entry.agent) + QStringLiteral(" snippet"));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        stack->addWidget(toggle);
        auto* content = new QWidget(row);
        content->setObjectName("snippetContent");
        auto* inside = new QVBoxLayout(content);
        inside->setContentsMargins(16, 0, 0, 0);
        auto* text = new QLabel(qs(entry.snippet), content);
        text->setObjectName("snippetText");
        // Plain text keeps QLabel from reading angle brackets in a snippet as markup.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(Fonts::mono(TextStyle::caption));
        inside->addWidget(text);
        auto* copy = new QPushButton(QStringLiteral("Copy"), content);
        copy->setObjectName("snippetCopy");
        auto* copyLine = new QHBoxLayout;
        copyLine->addWidget(copy);
        copyLine->addStretch(1);
        inside->addLayout(copyLine);
        content->hide();
        stack->addWidget(content);
        // With content as the context object, the connection ends when content is destroyed, so
        // the lambda can't reach it afterwards. The content starts hidden to match the
        // right-pointing arrow.
        connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            content->setVisible(open);
        });
        // The snippet is captured by itself rather than through the loop's entry, because the
        // click comes long after the loop has ended. Without a shell the click does nothing.
        connect(copy, &QPushButton::clicked, this, [this, snippet = entry.snippet] {
            if (auto* shell = state_.shell()) shell->clipboard(snippet);
        });
        group->addRow(row);
    }
    // Sets the first state of the rows; until now both are in the group and the button has no
    // text.
    rebuild();
}

std::optional<HookInstaller> ReaperHookSection::installer() const {
    const auto cli = state_.bundledCLIPath();
    // No tool path means no installer, and each caller has to handle the empty result. The
    // installer is made anew for each call, so a tool that appears or goes away later is noticed.
    if (!cli) return std::nullopt;
    return HookInstaller(HookInstaller::defaultSettingsURL(), *cli, HookInstaller::Purpose::reapOnSessionEnd);
}

void ReaperHookSection::rebuild() {
    const auto hook = installer();
    missingRow_->setVisible(!hook);
    hookRow_->setVisible(hook.has_value());
    // The hook row is hidden by now, so its texts and installed_ may keep their old values.
    if (!hook) return;
    installed_ = hook->isInstalled();
    status_->setText(qs(ReaperTexts::hookStatus(installed_)));
    button_->setText(qs(ReaperTexts::hookButton(installed_)));
    explanation_->setText(qs(ReaperTexts::hookExplanation(hook->settingsURL())));
}

void ReaperHookSection::setMessage(const std::string& text) {
    message_->setText(qs(text));
    messageRow_->show();
}

void ReaperHookSection::preview() {
    const auto hook = installer();
    // previewing_ blocks a second click while the diff is being made. Both callbacks below clear
    // it; if one didn't, the button would stop opening previews after that outcome.
    if (!hook || previewing_) return;
    previewing_ = true;
    // The installer is copied into the job because the local one is gone once this method returns.
    // The callbacks touch widgets, so that work stays out of the pool job.
    previewOnPool(
        this, state_.ioPool(), [hook = *hook] { return hook.preview().diff; },
        [this](const QString& diff) {
            previewing_ = false;
            // An earlier preview is closed first, so its outdated diff doesn't stay open beside
            // the new one.
            if (sheet_) sheet_->close();
            sheet_ = new DiffPreviewDialog(
                {QStringLiteral("This change will be made to your Claude Code settings"),
                 {},
                 diff,
                 QStringLiteral("Install hook"),
                 DiffPreviewDialog::reapSize},
                [this] { install(); }, this);
            sheet_->open();
        },
        [this](const std::exception& error) {
            previewing_ = false;
            setMessage(ReaperTexts::hookErrorMessage(error));
        });
}

void ReaperHookSection::install() {
    // Made again rather than kept from the preview, since the tool may have gone while the dialog
    // was open.
    const auto hook = installer();
    if (!hook) return;
    try {
        hook->install();
        // The message rests on a fresh isInstalled() check, not on the mere fact that install()
        // returned.
        setMessage(ReaperTexts::hookMessage(hook->isInstalled()));
    } catch (const std::exception& error) {
        setMessage(ReaperTexts::hookErrorMessage(error));
    }
    // Runs after a failure too, so the status and the button follow what is really there.
    rebuild();
}

void ReaperHookSection::remove() {
    // Mirrors install() without a diff: the state is checked again after the change, and an
    // exception becomes the message.
    const auto hook = installer();
    if (!hook) return;
    try {
        hook->remove();
        setMessage(ReaperTexts::hookMessage(hook->isInstalled()));
    } catch (const std::exception& error) {
        setMessage(ReaperTexts::hookErrorMessage(error));
    }
    rebuild();
}

// ---- the pane

ReaperPane::ReaperPane(SettingsWindow& window) : SettingsPageView(window) {
    binder_ = new SettingsBinder(state_, this);
    auto& binder = *binder_;
    // Joins the reaper part of the settings with one of its members, so a binding for runawayCPU
    // reads and writes settings.reaper.runawayCPU.
    const auto field = [](auto member) { return settingsField(&HavlornSettings::reaper, member); };

    // Runaway CPU.
    auto* runaway = page_->addGroup();
    // Both pointers are unset until switchRow() fills them, so the bindings have to come after it.
    QCheckBox* runawayOn;
    Label* runawayCaption;
    runaway->addRow(switchRow(QStringLiteral("Runaway CPU"), "runawayCPU", runawayOn, runawayCaption));
    binder.bindSwitch(runawayOn, field(&ReaperRules::runawayCPU));
    binder.bindText(runawayCaption, [](const HavlornSettings& s) {
        return qs(ReaperTexts::runawayCaption(s.reaper.runawayCPUPercent));
    });
    runawayLimit_ = new Kit::Stepper(ReaperTexts::runawayRange,
                                     [](double v) { return qs(ReaperTexts::runawayLimitText(v)); });
    runawayLimit_->setObjectName("runawayLimit");
    runawayLimit_->setAccessibleName(QStringLiteral("Runaway CPU limit"));
    runawayLimit_->setSpokenUnit("percent");
    binder.bindStepper(runawayLimit_, field(&ReaperRules::runawayCPUPercent));
    // The limit can be changed only while the runaway switch is on.
    binder.onChange([this](const HavlornSettings& s) { runawayLimit_->setEnabled(s.reaper.runawayCPU); });
    runaway->addRow(runawayLimit_);
    runaway->addRow(Kit::captionLabel(qs(ReaperTexts::runawayNote)));

    // Rules.
    auto* rules = page_->addGroup(QStringLiteral("Rules"));
    // Default rules are enough here, as this pass settles which rows exist and in what order. The
    // user's own titles, captions and switch states arrive with the refresh.
    for (const auto& row : ReaperTexts::ruleRows(ReaperRules{})) {
        QCheckBox* box;
        Label* under;
        auto* widget = switchRow(qs(row.title), QStringLiteral("rule-") + qs(ReaperRules::toString(row.rule)),
                                 box, under);
        const auto rule = row.rule;
        rules_.push_back({rule, box});
        // clicked, unlike toggled, isn't emitted by setChecked(). A refresh can therefore set the
        // box without writing the value back and starting another refresh.
        connect(box, &QCheckBox::clicked, this, [this, rule](bool on) {
            state_.updateReaperRules([rule, on](ReaperRules& r) { r.set(rule, on); });
            // Brings the captions and titles in line with the rules just stored.
            binder_->refresh();
        });
        binder.onChange([box, under, rule](const HavlornSettings& s) {
            // The rows are made again from the current settings and matched by rule, not by
            // position, so the box keeps its own rule even if the order changes.
            for (const auto& shown : ReaperTexts::ruleRows(s.reaper))
                if (shown.rule == rule) {
                    // The schedule's title follows its interval, and so does its spoken name.
                    box->setText(qs(shown.title));
                    box->setAccessibleName(qs(shown.title));
                    box->setChecked(shown.on);
                    under->setText(qs(shown.caption));
                }
        });
        // The schedule rule alone gets a second control, the interval, placed under its caption.
        if (rule == ReaperRules::Rule::schedule) {
            interval_ =
                choices(QStringLiteral("Every"), "reaperInterval", &ReaperTexts::scheduleChoices, nullptr);
            binder.bindChoice(interval_, field(&ReaperRules::interval));
            auto* line = new QHBoxLayout;
            line->addWidget(interval_);
            line->addStretch(1);
            // Relies on switchRow() giving its widget a QVBoxLayout. The cast is unchecked, so a
            // change of layout there must be followed here.
            static_cast<QVBoxLayout*>(widget->layout())->addLayout(line);
            // A label that shows nothing: the row's title above already says it.
            Kit::addAccessibleLabel(interval_, QStringLiteral("Every"));
        }
        rules->addRow(widget);
    }
    Label* dryCaption;
    rules->addRow(switchRow(QStringLiteral("Dry run"), "dryRun", dryRun_, dryCaption));
    connect(dryRun_, &QCheckBox::clicked, this, [this](bool on) {
        // A click stores an explicit choice, on or off, in the override.
        state_.updateReaperRules([on](ReaperRules& r) { r.dryRunOverride = on; });
        binder_->refresh();
    });
    binder.onChange([this, dryCaption](const HavlornSettings& s) {
        // The switch shows the state in force, which the application state works out, while the
        // caption is built from the override itself.
        dryRun_->setChecked(state_.dryRun());
        dryCaption->setText(qs(ReaperTexts::dryRunCaption(s.reaper.dryRunOverride)));
    });

    // What.
    auto* what = page_->addGroup(QStringLiteral("What"));
    minimumAge_ =
        choices(QStringLiteral("Minimum ghost age"), "minimumAge", nullptr, &ReaperTexts::ageChoices);
    // The choice is bound through the seconds in the item data, so labels can be reworded without
    // touching stored values.
    binder.bindChoice(minimumAge_, field(&ReaperRules::minimumAge));
    what->addRow(QStringLiteral("Minimum ghost age"), minimumAge_);
    // The entries of a braced list must share one type, so a further row here needs a member
    // pointer of the same type as these two. The name becomes the object name of the switch.
    for (const auto& [title, name, member] :
         {std::tuple{QStringLiteral("Also catch \"likely\" origins"), "likelyOrigins",
                     &ReaperRules::allowLikelyOrigins},
          std::tuple{QStringLiteral("Also catch orphaned dev servers"), "orphanedDevServers",
                     &ReaperRules::includeOrphanedDevServers}}) {
        auto* box = new QCheckBox(title);
        box->setObjectName(name);
        box->setAccessibleName(title);
        binder.bindSwitch(box, field(member));
        what->addRow(box);
    }
    what->addRow(Kit::captionLabel(qs(ReaperTexts::whatNote)));

    review_ = new DryRunReviewSection(state_, this);
    page_->addWidget(review_);
    hook_ = new ReaperHookSection(state_, this);
    page_->addWidget(hook_);
    totals_ = new KillLogTotalsSection(state_, this);
    page_->addWidget(totals_);
    // Must follow the bindings above. Before this the captions are blank and the switches show no
    // stored value.
    binder.refresh();
    page_->finish();
}

// The hook can be changed outside this window, so its state is read again each time the pane
// appears. The review needs no call, as its showEvent() reloads it.
void ReaperPane::appear() { hook_->rebuild(); }

QCheckBox* ReaperPane::ruleSwitch(ReaperRules::Rule rule) const {
    for (const auto& [r, box] : rules_)
        if (r == rule) return box;
    // A rule for which ruleRows() gave no row has no switch, so callers must be ready for null.
    return nullptr;
}

} // namespace havlorn
