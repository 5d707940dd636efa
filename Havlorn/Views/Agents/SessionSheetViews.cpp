/*
 * Builds three confirmation sheets from prompts held in AppState. Each constructor lays out its
 * widgets and ends in update(), which returns early when the state holds no prompt. The session
 * sheet rebuilds its whole body when its model changes, while the other two keep their labels and
 * only replace the text. Confirm buttons go through acceptDefault(), which checks that the prompt
 * is still there before it calls PopoverOps. The sheets never clear a prompt themselves; they only
 * ask for it through those calls.
 */
#include "Havlorn/Views/Agents/SessionSheetViews.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// Passing the sheet to the constructor installs the layout on it, so the sheet owns the column and
// must not already have a layout.
QVBoxLayout* sheetColumn(QWidget* sheet) {
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    return column;
}

// With no border given, only the card is painted.
void paintSheet(QWidget* sheet, std::optional<ColorRef> border) {
    QPainter p(sheet);
    p.setRenderHint(QPainter::Antialiasing);
    Kit::paintCard(p, QRectF(sheet->rect()), 12, sheet);
    if (!border) return;
    p.setPen(QPen(Kit::resolve(*border, sheet), 1));
    p.setBrush(Qt::NoBrush);
    // A one pixel pen is centred on its path, so the path is pulled in by half a pixel. On a sheet
    // 300 wide it runs from 0.5 to 299.5 and the stroke covers 0 to 300; without the inset its
    // outer half would be clipped.
    p.drawRoundedRect(QRectF(sheet->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

Label* wrapped(const std::string& text, const QFont& font, ColorRef color, QWidget* parent) {
    auto* label = Kit::plainLabel(Kit::qs(text), font, color, parent);
    label->setWordWrap(true);
    return label;
}

// A spacer, then the cancel button and the danger-tinted default button.
QHBoxLayout* buttonRow(QWidget* parent, PlainButton* cancel, ProminentButton* confirm) {
    // Created without a parent: the caller's addLayout() takes ownership. The buttons already
    // belong to the widget they were built on.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel);
    // The session sheet passes null when its plan can't be quit, and cancel then stands alone at
    // the right edge.
    if (confirm) row->addWidget(confirm);
    (void)parent;
    return row;
}

// Name on the left, the ports (digits of one width) or the reason on the right.
QWidget* memberRow(const SessionQuitSheetModel::Row& row, bool ports, QWidget* parent) {
    auto* line = new QWidget(parent);
    Kit::combineAccessibleTexts(line);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    auto* name =
        Kit::plainLabel(Kit::qs(row.name), Fonts::mono(TextStyle::caption), ColorRole::primary, line);
    // Cutting in the middle keeps both the start and the end of a long name readable.
    name->setElide(Qt::ElideMiddle);
    // The stretch of 1 hands spare width to the name, which pushes the trailing text to the right
    // edge.
    h->addWidget(name, 1);
    if (!row.trailing.empty()) {
        const QFont font = Fonts::sans(TextStyle::caption);
        auto* trailing = Kit::plainLabel(Kit::qs(row.trailing), ports ? Fonts::monospacedDigits(font) : font,
                                         ColorRole::secondary, line);
        trailing->setObjectName(ports ? "memberPorts" : "memberReason");
        h->addWidget(trailing);
    }
    return line;
}

} // namespace

// --- session quit

SessionQuitSheet::SessionQuitSheet(AppState& state, PopoverOps& ops, QWidget* parent)
    : SheetView(parent), state_(state), ops_(ops) {
    setObjectName("sessionQuitSheet");
    column_ = sheetColumn(this);
    // Must come after column_ is set, because update() adds the body to it.
    update();
}

// Hides QWidget::update(), so calling it on a sheet refreshes the content instead of scheduling a
// repaint. If the prompt is gone, the last body stays as it was.
void SessionQuitSheet::update() {
    const auto& prompt = state_.sessionPrompt();
    if (!prompt) return;
    auto next = SessionQuitSheetModel::make(prompt->plan, prompt->note);
    // An equal model keeps the existing widgets. The built_ flag is needed because a first model
    // could equal the default-constructed one, and the body would then never be made.
    if (built_ && next == model_) return;
    model_ = std::move(next);
    built_ = true;
    // Deleting the body also deletes its labels, buttons and their connections, and takes it out
    // of column_. On the first run body_ is null and the delete does nothing.
    delete body_;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(wrapped(model_.title, Fonts::sans(TextStyle::headline), ColorRole::primary, body_));
    column->addWidget(wrapped(model_.subtitle, Fonts::sans(TextStyle::callout), ColorRole::secondary, body_));
    if (model_.note) {
        auto* note = wrapped(*model_.note, Fonts::sans(TextStyle::caption), ColorRole::secondary, body_);
        note->setObjectName("sessionQuitNote");
        column->addWidget(note);
    }
    if (model_.gone)
        column->addWidget(
            wrapped(SheetTexts::sessionGone, Fonts::sans(TextStyle::callout), ColorRole::primary, body_));
    if (!model_.stopped.empty()) {
        // The rows get their own layout so they sit 3 apart, while the blocks around them stay 10
        // apart.
        auto* list = new QVBoxLayout;
        list->setSpacing(3);
        for (const auto& row : model_.stopped)
            list->addWidget(memberRow(row, true, body_));
        column->addLayout(list);
    }
    // The heading is added only together with rows, so it never stands over an empty list.
    if (!model_.leftAlone.empty()) {
        QFont header = Fonts::sans(TextStyle::caption);
        header.setWeight(QFont::DemiBold);
        column->addWidget(Kit::plainLabel(SheetTexts::leftAlone, header, ColorRole::secondary, body_));
        auto* list = new QVBoxLayout;
        list->setSpacing(3);
        // Passing false marks the trailing text as a reason, which keeps the ordinary digits; the
        // list of stopped members passes true for ports.
        for (const auto& row : model_.leftAlone)
            list->addWidget(memberRow(row, false, body_));
        column->addLayout(list);
    }
    if (model_.summary) {
        auto* summary = wrapped(*model_.summary, Fonts::sans(TextStyle::callout), ColorRole::primary, body_);
        summary->setObjectName("sessionQuitSummary");
        column->addWidget(summary);
    }
    auto* cancel = new PlainButton(SheetTexts::cancel, body_);
    cancel->setObjectName("cancelSessionQuit");
    connect(cancel, &QAbstractButton::clicked, this, [this] { ops_.cancelSessionQuit(); });
    ProminentButton* confirm = nullptr;
    if (model_.canQuit) {
        confirm = new ProminentButton(SheetTexts::quitSession, ColorRole::danger, false, body_);
        confirm->setObjectName("confirmSessionQuit");
        // The click takes the same path as Return, so both meet the same checks.
        connect(confirm, &QAbstractButton::clicked, this, [this] { acceptDefault(); });
    }
    // The previous default button was deleted with the old body, so this must be set on each
    // rebuild, with null when there is nothing to confirm.
    setDefaultButton(confirm);
    // The prompt text prefers the summary and falls back to the subtitle when the model has none.
    setPromptText(Kit::qs(model_.title), Kit::qs(model_.summary.value_or(model_.subtitle)));
    column->addLayout(buttonRow(body_, cancel, confirm));
    column_->addWidget(body_);
}

// The model dates from the last update() and the prompt may have been cleared since, so both are
// checked.
bool SessionQuitSheet::acceptDefault() {
    // Without "Quit session" Return does nothing, but the sheet still owns the key.
    if (model_.canQuit && state_.sessionPrompt()) ops_.confirmSessionQuit();
    return true;
}

void SessionQuitSheet::paintEvent(QPaintEvent*) { paintSheet(this, ColorRef(ColorRole::danger, 0.4)); }

// --- an assistant's request

MCPConfirmSheet::MCPConfirmSheet(AppState& state, PopoverOps& ops, QWidget* parent)
    : SheetView(parent), state_(state), ops_(ops) {
    setObjectName("mcpConfirmSheet");
    auto* column = sheetColumn(this);
    column->addWidget(
        wrapped(SheetTexts::mcpHeading, Fonts::sans(TextStyle::headline), ColorRole::primary, this));
    // Starts blank; the update() at the end of the constructor fills it in.
    target_ = wrapped({}, Fonts::mono(TextStyle::callout), ColorRole::primary, this);
    target_->setMaxLines(2);
    // Cut after the second line, not around the middle.
    target_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    target_->setObjectName("mcpTarget");
    column->addWidget(target_);
    detail_ = wrapped({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    column->addWidget(detail_);
    column->addWidget(
        wrapped(SheetTexts::mcpPromise, Fonts::sans(TextStyle::caption), ColorRole::secondary, this));
    auto* deny = new PlainButton(SheetTexts::mcpDeny, this);
    deny->setObjectName("denyMCP");
    auto* confirm = new ProminentButton(SheetTexts::mcpConfirm, ColorRole::danger, false, this);
    confirm->setObjectName("confirmMCP");
    // An explicit refusal has its own call, separate from dismissMCPPrompt().
    connect(deny, &QAbstractButton::clicked, this, [this] { ops_.denyMCPPrompt(); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { acceptDefault(); });
    column->addLayout(buttonRow(this, deny, confirm));
    setDefaultButton(confirm);
    // Comes last because update() writes to target_ and detail_, which must exist by then.
    update();
}

void MCPConfirmSheet::update() {
    const auto& prompt = state_.mcpPrompt();
    if (!prompt) return;
    // The process's name and the assistant's note are theirs, not ours.
    target_->setText(Kit::outside(prompt->title));
    detail_->setText(Kit::outside(prompt->detail));
    // Title and detail are joined into one text: "node" and "idle" give "node. idle", while an
    // empty detail gives just "node" with no dangling full stop.
    setPromptText(Kit::qs(std::string(SheetTexts::mcpHeading)),
                  Kit::outside(prompt->title) +
                      (prompt->detail.empty() ? QString() : ". " + Kit::outside(prompt->detail)));
}

// Returns true even when the prompt has gone and nothing was confirmed.
bool MCPConfirmSheet::acceptDefault() {
    if (state_.mcpPrompt()) ops_.confirmMCPPrompt();
    return true;
}

void MCPConfirmSheet::paintEvent(QPaintEvent*) { paintSheet(this, ColorRef(ColorRole::lavender, 0.45)); }

// --- one process tree

TreeQuitSheet::TreeQuitSheet(AppState& state, PopoverOps& ops, QWidget* parent)
    : SheetView(parent), state_(state), ops_(ops) {
    setObjectName("treeQuitSheet");
    auto* column = sheetColumn(this);
    title_ = wrapped({}, Fonts::sans(TextStyle::headline), ColorRole::primary, this);
    column->addWidget(title_);
    detail_ = wrapped({}, Fonts::sans(TextStyle::callout), ColorRole::primary, this);
    column->addWidget(detail_);
    column->addWidget(
        wrapped(SheetTexts::treeNote, Fonts::sans(TextStyle::caption), ColorRole::secondary, this));
    auto* cancel = new PlainButton(SheetTexts::cancel, this);
    cancel->setObjectName("cancelTreeQuit");
    auto* confirm = new ProminentButton(SheetTexts::quitTree, ColorRole::danger, false, this);
    confirm->setObjectName("confirmTreeQuit");
    // Cancelling just empties the prompt in the state; no process is touched.
    connect(cancel, &QAbstractButton::clicked, this, [this] { ops_.clearTreeQuitPrompt(); });
    connect(confirm, &QAbstractButton::clicked, this, [this] { acceptDefault(); });
    column->addLayout(buttonRow(this, cancel, confirm));
    setDefaultButton(confirm);
    update();
}

// Changes the texts in place, so the buttons and their connections last as long as the sheet.
void TreeQuitSheet::update() {
    const auto& prompt = state_.treeQuitPrompt();
    if (!prompt) return;
    title_->setText(Kit::qs(prompt->title));
    detail_->setText(Kit::qs(prompt->detail));
    setPromptText(Kit::qs(prompt->title), Kit::qs(prompt->detail));
}

bool TreeQuitSheet::acceptDefault() {
    if (state_.treeQuitPrompt()) ops_.confirmTreeQuit();
    return true;
}

// Unlike the other two sheets, this one has no coloured border.
void TreeQuitSheet::paintEvent(QPaintEvent*) { paintSheet(this, std::nullopt); }

} // namespace havlorn
