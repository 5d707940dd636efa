#include "Havlorn/Kit/SettingsPage.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

class Hairline : public QWidget {
  public:
    explicit Hairline(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(12, 0, 0, 0), Kit::color(ColorRole::cardStroke, this));
    }
};

} // namespace

SettingsGroup::SettingsGroup(const QString& header, QWidget* parent, Look look)
    : QWidget(parent), look_(look) {
    const bool card = look == Look::card;
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(6);
    if (!header.isEmpty()) {
        // Named by its header, which a screen reader says as the focus comes
        // into the group and gives its radio buttons as their group's name.
        setAccessibleName(header);
        auto* title =
            card ? Kit::plainLabel(header, Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, this)
                 : Kit::plainLabel(header, Fonts::sans(13, QFont::DemiBold), ColorRole::primary, this);
        title->setObjectName("groupHeader");
        title->setContentsMargins(4, 0, 0, 0);
        // The header and its caption stand 2 apart.
        headerLines_ = new QVBoxLayout;
        headerLines_->setContentsMargins(0, 0, 0, 0);
        headerLines_->setSpacing(2);
        headerLines_->addWidget(title);
        outer_->addLayout(headerLines_);
    }
    card_ = new Card(card ? 12 : 8, this);
    rowsLayout_ = new QVBoxLayout(card_);
    if (card)
        rowsLayout_->setContentsMargins(14, 14, 14, 14);
    else
        rowsLayout_->setContentsMargins(0, 2, 0, 2);
    rowsLayout_->setSpacing(card ? 10 : 0);
    outer_->addWidget(card_);
}

QWidget* SettingsGroup::addRow(QWidget* row) {
    // The row's frame carries the hairline above it, so hiding the row takes
    // its separator too.
    auto* frame = new QWidget(card_);
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* hairline = new Hairline(frame);
    hairline->setObjectName("rowSeparator");
    stack->addWidget(hairline);
    // A padding of its own pads any widget alike (a check box ignores its margins).
    auto* padding = new QWidget(frame);
    auto* line = new QHBoxLayout(padding);
    // A card's items stand apart by its spacing alone.
    if (look_ == Look::card)
        line->setContentsMargins(0, 0, 0, 0);
    else
        line->setContentsMargins(12, 7, 12, 7);
    line->addWidget(row);
    stack->addWidget(padding);
    rowsLayout_->addWidget(frame);
    // Below a shown row the new one has its separator (a search that mostly stops at the first row).
    hairline->setVisible(look_ == Look::form &&
                         std::any_of(frames_.begin(), frames_.end(),
                                     [](const auto& earlier) { return !earlier.first->isHidden(); }));
    frames_.push_back({frame, hairline});
    frame->installEventFilter(this);
    ++rows_;
    return frame;
}

bool SettingsGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) updateSeparators();
    return QWidget::eventFilter(watched, event);
}

void SettingsGroup::updateSeparators() {
    // A separator only between two shown rows: never above the first shown one, never on a card.
    bool shownBefore = false;
    for (const auto& [frame, hairline] : frames_) {
        hairline->setVisible(shownBefore && look_ == Look::form);
        if (!frame->isHidden()) shownBefore = true;
    }
}

QWidget* SettingsGroup::addRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = Kit::plainLabel(label, Fonts::sans(TextStyle::body), ColorRole::primary, row);
    line->addWidget(name, 1);
    if (control) {
        line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        // The label names the control: a combo box takes no other name.
        name->setBuddy(control);
    }
    return addRow(row);
}

Label* SettingsGroup::setHeaderCaption(const QString& text) {
    if (!headerLines_) return nullptr;
    if (!headerCaption_) {
        headerCaption_ = Kit::plainLabel(text, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
        headerCaption_->setObjectName("groupHeaderCaption");
        headerCaption_->setWordWrap(true);
        headerCaption_->setContentsMargins(4, 0, 4, 0);
        headerLines_->addWidget(headerCaption_);
    }
    headerCaption_->setText(text);
    return headerCaption_;
}

Label* SettingsGroup::setFooter(const QString& text) {
    if (!footer_) {
        footer_ = Kit::plainLabel(text, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
        footer_->setObjectName("groupFooter");
        footer_->setWordWrap(true);
        footer_->setContentsMargins(4, 0, 4, 0);
        outer_->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(24, 14, 24, 20);
    column_->setSpacing(18);
}

SettingsGroup* SettingsPage::addGroup(const QString& header, SettingsGroup::Look look) {
    auto* group = new SettingsGroup(header, this, look);
    column_->addWidget(group);
    return group;
}

void SettingsPage::addWidget(QWidget* widget) { column_->addWidget(widget); }

void SettingsPage::finish() { column_->addStretch(1); }

} // namespace havlorn
