/*
 * Builds the plan-usage settings and keeps them in step with the model. A click or Return calls
 * PlanUsage or writes a preference directly, without updating the widgets' state from what was
 * asked for. The change comes back through PlanViews::watch, which runs PlanUsageSection::refresh,
 * and that reads the switches and passes on to syncRows. syncRows matches the account rows to the
 * model's accounts by id, so a row that stays keeps its half-typed token. The list of other plans
 * is built once and follows nothing.
 */
#include "Havlorn/Views/Plans/PlanSettings.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SettingsPage.h"
#include "Havlorn/Model/Plans/PlanTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/PlanUsage.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "HavlornLogic/plan-usage/PlanProvider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

constexpr const char* tokenSavedPlaceholder = "Token saved. Paste a new one to replace it";
constexpr const char* pastePlaceholder = "Paste a Claude OAuth access token";

// "Not supported yet" on the row-hover fill.
class Chip : public QWidget {
  public:
    // The font is set on the widget because sizeHint measures with font() and the painter starts
    // from it. The fixed policy makes layouts keep to that hint.
    Chip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setFont(Fonts::sans(10.5, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The text is centred, so the extra 12 and 4 px become 6 px at each side and 2 px above and
    // below: a text 80 wide and 13 high gives a chip of 92 by 17.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text_) + 12, m.height() + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Kit::paintRounded(p, QRectF(rect()), 5, Kit::color(ColorRole::hoverFill, this));
        p.setPen(Kit::color(ColorRole::secondary, this));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
};

} // namespace

// ---- one account

PlanAccountRow::PlanAccountRow(AppState& state, PlanAccount account, QWidget* parent)
    : QWidget(parent), state_(state), account_(std::move(account)) {
    // Named by id, since the name can be changed in this very row.
    setObjectName(Kit::qs("planAccount-" + account_.id));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 2, 0, 2);
    col->setSpacing(6);

    auto* nameLine = new QHBoxLayout;
    name_ = new QLineEdit(Kit::qs(account_.name), this);
    name_->setObjectName("planAccountName");
    name_->setAccessibleName(QStringLiteral("Account name"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setFrame(false);
    // Plain: no field ground, so the name reads as the row's title.
    QPalette plain = name_->palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    name_->setPalette(plain);
    name_->setFont(Fonts::sans(13, QFont::DemiBold));
    // Only Return renames; leaving the field keeps the stored name.
    connect(name_, &QLineEdit::returnPressed, this,
            [this] { state_.planUsage().rename(account_.id, name_->text().toStdString()); });
    nameLine->addWidget(name_, 1);
    // The primary account has no Remove button: remove_ stays null for it, and callers of
    // removeButton() must expect that.
    if (account_.id != PlanAccount::primaryID) {
        remove_ = Kit::secondaryButton(QStringLiteral("Remove"), this);
        remove_->setObjectName("planRemove");
        // account_ is read at the click, so the model gets the copy setAccount stored last and not
        // the one from construction.
        connect(remove_, &QPushButton::clicked, this, [this] { state_.planUsage().removeAccount(account_); });
        nameLine->addWidget(remove_);
    }
    col->addLayout(nameLine);

    token_ = new QLineEdit(this);
    token_->setObjectName("planToken");
    token_->setAccessibleName(QStringLiteral("Token"));
    // Password echo masks only what is drawn; text() still returns the typed characters, which
    // Save needs.
    token_->setEchoMode(QLineEdit::Password);
    token_->setFont(Fonts::mono(TextStyle::callout));
    col->addWidget(token_);

    auto* statusLine = new QHBoxLayout;
    status_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    status_->setObjectName("planStatus");
    statusLine->addWidget(status_);
    // Digits of equal width keep the line from shifting when a percentage changes.
    session_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                               ColorRole::primary, this);
    session_->setObjectName("planSession");
    week_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)), ColorRole::primary,
                            this);
    week_->setObjectName("planWeek");
    statusLine->addWidget(session_);
    statusLine->addWidget(week_);
    statusLine->addStretch(1);
    forget_ = Kit::secondaryButton(QStringLiteral("Forget token"), this);
    forget_->setObjectName("planForget");
    connect(forget_, &QPushButton::clicked, this, [this] { state_.planUsage().forgetToken(account_); });
    statusLine->addWidget(forget_);
    save_ = Kit::secondaryButton(QStringLiteral("Save"), this);
    save_->setObjectName("planSave");
    // The token is read before the field is cleared. Clearing emits textChanged, which turns Save
    // off again until something new is typed.
    connect(save_, &QPushButton::clicked, this, [this] {
        // As typed: the store decides what it keeps.
        state_.planUsage().saveToken(token_->text().toStdString(), account_);
        token_->clear();
    });
    connect(token_, &QLineEdit::textChanged, this, [this] { save_->setEnabled(!token_->text().isEmpty()); });
    statusLine->addWidget(save_);
    col->addLayout(statusLine);
    // Fills the empty labels and sets the first state of Save, as textChanged has not fired yet.
    refresh();
}

// Reads everything anew by account id and may run at any time, even while the user types: of the
// two fields it touches only the token's placeholder, never their text.
void PlanAccountRow::refresh() {
    auto& plans = state_.planUsage();
    const auto reading = plans.reading(account_.id);
    status_->setText(Kit::qs(reading.status));
    // Without a session reading the label is hidden, not emptied; its old text stays unseen until
    // the next reading replaces it. The week label works the same way.
    session_->setVisible(reading.session.has_value());
    if (reading.session)
        session_->setText(
            Kit::qs("Session " + std::to_string(PlanTexts::wholePercent(reading.session->used)) + "%"));
    week_->setVisible(reading.week.has_value());
    if (reading.week)
        week_->setText(Kit::qs("Week " + std::to_string(PlanTexts::wholePercent(reading.week->used)) + "%"));
    // One answer drives both the placeholder and the Forget button, so they cannot disagree. The
    // token itself is never put back into the field.
    const bool stored = plans.hasToken(account_.id);
    token_->setPlaceholderText(QString::fromUtf8(stored ? tokenSavedPlaceholder : pastePlaceholder));
    forget_->setVisible(stored);
    save_->setEnabled(!token_->text().isEmpty());
}

// Takes the name from account_, which syncRows replaces on each pass, so a name changed in the
// meantime appears here. The token field is left as it was.
void PlanAccountRow::showEvent(QShowEvent* event) {
    // An unsubmitted name gives way to the stored one when the row comes back.
    name_->setText(Kit::qs(account_.name));
    QWidget::showEvent(event);
}

// ---- the other plans

OtherPlansList::OtherPlansList(QWidget* parent) : QWidget(parent) {
    setObjectName("otherPlansList");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    // The provider table decides the rows: a provider that isSupported accepts drops out of this
    // list with no change here.
    for (const auto provider : kAllPlanProviders) {
        if (isSupported(provider)) continue;
        auto* row = new QWidget(this);
        row->setObjectName(Kit::qs("otherPlan-" + std::string(toString(provider))));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(Kit::plainLabel(Kit::qs(std::string(name(provider))),
                                         Fonts::sans(12.5, QFont::Medium), ColorRole::primary, row));
        // A provider without a reason gets an empty label and the row still stands.
        auto* reason = Kit::plainLabel(Kit::qs(std::string(notSupportedReason(provider).value_or(""))),
                                       Fonts::sans(10.5), ColorRole::secondary, row);
        reason->setWordWrap(true);
        texts->addWidget(reason);
        // The texts take the spare width, so a long reason wraps beside the chip; the chip is
        // aligned to the top to stay level with the name.
        line->addLayout(texts, 1);
        line->addSpacing(6);
        line->addWidget(new Chip(QStringLiteral("Not supported yet"), row), 0, Qt::AlignTop);
        col->addWidget(row);
    }
}

// ---- the section

PlanUsageSection::PlanUsageSection(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("planUsageSection");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(18);
    group_ = new SettingsGroup(QStringLiteral("AI plan usage"), this);
    col->addWidget(group_);

    enabled_ = new QCheckBox;
    enabled_->setObjectName("planEnabled");
    enabled_->setAccessibleName(QStringLiteral("Show Claude plan usage"));
    group_->addRow(QStringLiteral("Show Claude plan usage"), enabled_);
    // clicked and not toggled: refresh calls setChecked, which emits toggled but not clicked, so
    // showing the stored value does not write it again.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) { state_.planUsage().setEnabled(on); });

    auto* accounts = new QWidget;
    accountsColumn_ = new QVBoxLayout(accounts);
    accountsColumn_->setContentsMargins(0, 0, 0, 0);
    accountsColumn_->setSpacing(14);
    // addRow hands back the frame round the content. refresh hides that frame, so no empty row is
    // left when the switch is off.
    accountsFrame_ = group_->addRow(accounts);

    auto* addRow = new QWidget;
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 0, 0, 0);
    newName_ = new QLineEdit(addRow);
    newName_->setObjectName("planNewName");
    newName_->setAccessibleName(QStringLiteral("Add account"));
    newName_->setPlaceholderText(QStringLiteral("Account name, like Claude work"));
    addLine->addWidget(newName_, 1);
    add_ = Kit::secondaryButton(QStringLiteral("Add account"), addRow);
    add_->setObjectName("planAdd");
    addLine->addWidget(add_);
    // Only a fully empty field gets the stand-by name "Claude account"; a field holding just
    // spaces is passed on as typed.
    connect(add_, &QPushButton::clicked, this, [this] {
        // Not trimmed: the model cleans the name.
        const auto typed = newName_->text().toStdString();
        state_.planUsage().addAccount(typed.empty() ? std::string("Claude account") : typed);
        newName_->clear();
    });
    addFrame_ = group_->addRow(addRow);

    alert_ = new QCheckBox;
    alert_->setObjectName("planAlert");
    alert_->setAccessibleName(QStringLiteral("Notify me at 90% of a window"));
    // This switch writes its preference itself, whereas the one above goes through PlanUsage.
    // refresh reads it back with alertOn().
    alertFrame_ = group_->addRow(QStringLiteral("Notify me at 90% of a window"), alert_);
    // The desktop needs no permission for notifications: the value is all.
    connect(alert_, &QCheckBox::clicked, this,
            [this](bool on) { state_.preferences().setBool(PlanUsage::alertKey, on); });

    group_->setFooter(QString::fromUtf8(PlanTexts::settingsCaption));

    // A group of its own, outside the frames refresh hides, so it shows with the switch on or off.
    auto* others = new SettingsGroup(QStringLiteral("Other AI plans"), this);
    others->addRow(new OtherPlansList);
    col->addWidget(others);

    // The watch reacts to later changes only and one event-loop turn late, so the first fill is
    // called directly.
    PlanViews::watch(state_, this, [this] { refresh(); });
    refresh();
}

Label* PlanUsageSection::caption() const { return group_->footer(); }

// Looks up with find because operator[] would add a null row for an unknown id, which rowCount()
// would count and the first loop of syncRows would visit.
PlanAccountRow* PlanUsageSection::row(const std::string& id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second;
}

void PlanUsageSection::refresh() {
    auto& plans = state_.planUsage();
    const bool on = plans.enabled();
    enabled_->setChecked(on);
    accountsFrame_->setVisible(on);
    addFrame_->setVisible(on);
    alertFrame_->setVisible(on);
    alert_->setChecked(plans.alertOn());
    // The limit itself is excluded: at maxAccounts - 1 one more can be added, at maxAccounts the
    // button is off.
    add_->setEnabled(plans.accounts().size() < PlanAccount::maxAccounts);
    // Runs with the switch off too, so rows are hidden and not destroyed while their accounts are
    // still listed.
    syncRows();
}

void PlanUsageSection::syncRows() {
    const auto& accounts = state_.planUsage().accounts();
    // Rows live as long as their account, so a typed token survives a new reading.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool kept = std::any_of(accounts.begin(), accounts.end(),
                                      [&](const PlanAccount& a) { return a.id == it->first; });
        if (kept) {
            ++it;
        } else {
            // Deleting the widget also takes it out of accountsColumn_, so the positions compared
            // below are right. The watch runs this after the signal's sender has returned, so a
            // row is not destroyed inside the click of its own Remove button.
            delete it->second;
            it = rows_.erase(it);
        }
    }
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // A reference into the map: a new id gets a null entry, which the next line fills. The row
        // is made without a parent and gets one when insertWidget places it.
        auto*& row = rows_[accounts[i].id];
        if (!row) row = new PlanAccountRow(state_, accounts[i]);
        row->setAccount(accounts[i]);
        // Places before i are already right, so this row sits further down or, when new, has index
        // -1. With A, B on show and B, A in the model, B moves from 1 to 0, A slides to 1 and
        // needs no move.
        if (accountsColumn_->indexOf(row) != static_cast<int>(i)) {
            accountsColumn_->removeWidget(row);
            accountsColumn_->insertWidget(static_cast<int>(i), row);
        }
        row->refresh();
    }
}

} // namespace havlorn
