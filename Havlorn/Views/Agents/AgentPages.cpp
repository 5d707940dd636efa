#include "Havlorn/Views/Agents/AgentPages.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/RowDetailModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/RowDetailView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

SectionCard* emptyCard(const QString& title, const QString& line, QWidget* parent) {
    auto* card = new SectionCard(title, nullptr, parent);
    card->content()->addWidget(
        Kit::plainLabel(line, Fonts::sans(TextStyle::callout), ColorRole::secondary, card));
    return card;
}

// The no-tray window's strip already shows the prompt.
bool stripShowsPrompts(const QWidget* page) {
    const auto* window = dynamic_cast<const MainWindow*>(page->window());
    return window && window->noTray();
}

} // namespace

// --- Agents

AgentsPage::AgentsPage(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("agentsPage");
    column_ = pageColumn(this);
    title_ = new SectionTitle("0 sessions", QStringLiteral(""), this);
    column_->addWidget(title_);
    confirmBox_ = new Card(14, this);
    confirmBox_->setObjectName("sessionQuitCard");
    auto* confirmLayout = new QVBoxLayout(confirmBox_);
    confirmLayout->setContentsMargins(12, 12, 12, 12);
    confirmBox_->hide();
    column_->addWidget(confirmBox_);
    empty_ = emptyCard("Agents", "No agent sessions running.", this);
    empty_->setObjectName("noSessions");
    column_->addWidget(empty_);
    column_->addStretch(1);
    watch(state_, {StateField::sessions, StateField::sessionPrompt, StateField::killing}, this,
          [this] { refresh(); });
    refresh();
}

AgentSessionRow* AgentsPage::row(const std::string& sessionID) const {
    const auto it = rows_.find(sessionID);
    return it == rows_.end() ? nullptr : it->second;
}

void AgentsPage::refresh() {
    const auto& sessions = state_.sessions();
    const auto now = state_.time().now();
    auto next = AgentsPageModel::make(sessions);

    const bool inlinePrompt = state_.sessionPrompt().has_value() && !stripShowsPrompts(this);
    if (!inlinePrompt) {
        delete confirm_;
        confirm_ = nullptr;
    } else if (!confirm_) {
        confirm_ = new SessionQuitSheet(state_, ops_, confirmBox_);
        confirmBox_->layout()->addWidget(confirm_);
    } else {
        confirm_->update();
    }
    confirmBox_->setVisible(inlinePrompt);

    std::vector<std::string> shape;
    for (const auto& c : next.cards) {
        shape.push_back(c.key);
        for (const auto& child : c.children)
            shape.push_back(std::to_string(child.pid));
    }
    if (built_ && next.heading != model_.heading) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), Kit::qs(next.trailing), this);
        column_->insertWidget(0, title_);
    }
    if (built_ && shape == shape_ && !(next == model_)) {
        // Same cards: only their texts change.
        std::size_t t = 0;
        for (const auto& c : next.cards) {
            texts_[t++]->setText(Kit::qs(c.started));
            for (const auto& child : c.children) {
                texts_[t++]->setText(Kit::qs(child.kind));
                texts_[t++]->setText(Kit::qs(child.bytes));
            }
        }
        model_ = std::move(next);
    }
    if (!built_ || shape != shape_) {
        model_ = std::move(next);
        shape_ = std::move(shape);
        delete title_;
        title_ = new SectionTitle(Kit::qs(model_.heading), Kit::qs(model_.trailing), this);
        column_->insertWidget(0, title_);
        built_ = true;
        empty_->setVisible(model_.empty);
        delete cards_;
        rows_.clear();
        texts_.clear();
        cards_ = new QWidget(this);
        auto* col = new QVBoxLayout(cards_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            const auto& s = sessions[i];
            const auto& c = model_.cards[i];
            auto* card = new SectionCard({}, nullptr, cards_);
            card->setObjectName(Kit::qs("sessionCard-" + c.key));
            card->titleLabel()->hide();
            auto* row = new AgentSessionRow(s, ops_, card);
            rows_[c.key] = row;
            card->content()->addWidget(row);
            auto* started = new QHBoxLayout;
            started->setContentsMargins(0, 4, 0, 0);
            auto* count = Kit::plainLabel(Kit::qs(c.started), Fonts::sans(11, QFont::DemiBold),
                                          ColorRole::secondary, card);
            texts_.push_back(count);
            started->addWidget(count);
            started->addStretch(1);
            auto* quit = new PlainButton(QStringLiteral("Quit Session\u2026"), card);
            quit->setObjectName("quitSessionButton");
            connect(quit, &QAbstractButton::clicked, this, [this, s] { ops_.requestSessionQuit(s); });
            started->addWidget(quit);
            card->content()->addLayout(started);
            if (c.children.empty())
                card->content()->addWidget(Kit::plainLabel("Nothing started", Fonts::sans(TextStyle::caption),
                                                           ColorRole::secondary, card));
            for (const auto& child : c.children) {
                auto* line = new QHBoxLayout;
                line->setContentsMargins(0, 3, 0, 3);
                line->setSpacing(8);
                line->addWidget(
                    Kit::plainLabel(Kit::qs(child.name), Fonts::sans(12), ColorRole::primary, card));
                auto* kind =
                    Kit::plainLabel(Kit::qs(child.kind), Fonts::sans(11), ColorRole::secondary, card);
                auto* bytes = Kit::plainLabel(Kit::qs(child.bytes), Fonts::sans(12, QFont::DemiBold),
                                              ColorRole::primary, card);
                texts_.push_back(kind);
                texts_.push_back(bytes);
                line->addWidget(kind);
                line->addStretch(1);
                line->addWidget(bytes);
                card->content()->addLayout(line);
            }
            col->addWidget(card);
        }
        column_->insertWidget(column_->indexOf(empty_) + 1, cards_);
    }
    for (const auto& s : sessions)
        if (auto* r = row(s.id())) r->set(s, false, state_.killing(), now);
}

// --- Projects

ProjectsPage::ProjectsPage(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("projectsPage");
    column_ = pageColumn(this);
    title_ = new SectionTitle("0 projects", std::nullopt, this);
    column_->addWidget(title_);
    empty_ = emptyCard("Projects", "No dev servers running.", this);
    empty_->setObjectName("noServers");
    column_->addWidget(empty_);
    column_->addStretch(1);
    watch(state_,
          {StateField::servers, StateField::killing, StateField::health, StateField::expandedRowID,
           StateField::rowUsage},
          this, [this] { refresh(); });
    refresh();
}

ServerRow* ProjectsPage::row(const std::string& serverID) const {
    const auto it = rows_.find(serverID);
    return it == rows_.end() ? nullptr : it->second;
}

void ProjectsPage::refresh() {
    const auto& servers = state_.servers();
    const auto now = state_.time().now();
    auto next = ProjectsPageModel::make(servers);
    std::vector<std::string> shape;
    for (const auto& g : next.groups) {
        shape.push_back("group:" + g.name);
        for (const auto& s : g.servers)
            shape.push_back(s.id);
    }
    if (built_ && next.heading != model_.heading) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), std::nullopt, this);
        column_->insertWidget(0, title_);
    }
    if (built_ && shape == shape_) {
        for (std::size_t i = 0; i < next.groups.size(); ++i)
            groupBytes_[i]->setText(Kit::qs(next.groups[i].bytes));
        model_ = std::move(next);
    } else {
        model_ = std::move(next);
        shape_ = std::move(shape);
        built_ = true;
        delete title_;
        title_ = new SectionTitle(Kit::qs(model_.heading), std::nullopt, this);
        column_->insertWidget(0, title_);
        empty_->setVisible(model_.empty);
        delete groups_;
        rows_.clear();
        groupBytes_.clear();
        detail_ = nullptr;
        groups_ = new QWidget(this);
        auto* col = new QVBoxLayout(groups_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        for (const auto& g : model_.groups) {
            auto* bytes =
                Kit::plainLabel(Kit::qs(g.bytes), Fonts::sans(12, QFont::DemiBold), ColorRole::primary);
            groupBytes_.push_back(bytes);
            auto* card = new SectionCard(Kit::qs(g.name), bytes, groups_);
            card->setObjectName(Kit::qs("projectCard-" + g.name));
            card->content()->setSpacing(2);
            for (const auto& s : g.servers) {
                auto* row = new ServerRow(s, ops_, card);
                row->clicked = [this](const DevServer& clicked) { rowClicked(clicked); };
                rows_[s.id] = row;
                card->content()->addWidget(row);
            }
            col->addWidget(card);
        }
        column_->insertWidget(column_->indexOf(empty_) + 1, groups_);
    }
    const auto& expanded = state_.expandedRowID();
    ServerRow* open = nullptr;
    for (const auto& s : servers) {
        auto* r = row(s.id);
        if (!r) continue;
        const bool selected = expanded && *expanded == PopoverController::serverKey(s);
        if (selected) open = r;
        r->set(s, selected, ServerRowModel::healthOf(s, state_.health()), state_.killing().contains(s.id),
               now);
    }
    if (open) {
        auto* content = static_cast<SectionCard*>(open->parentWidget())->content();
        if (!detail_ || detail_->parentWidget() != open->parentWidget()) {
            delete detail_;
            detail_ = new RowDetailView(open->parentWidget());
        }
        const int at = content->indexOf(open) + 1;
        if (content->indexOf(detail_) != at) {
            content->removeWidget(detail_);
            content->insertWidget(at, detail_);
        }
        const auto& s = open->server();
        RowDetailModel::Facts facts;
        facts.pid = s.pid.value_or(0);
        facts.ppid = s.ppid;
        facts.ports = s.ports;
        facts.startDate = s.startDate;
        detail_->set(RowDetailModel::make(facts, state_.rowUsage(), state_.hasBattery(), now));
        detail_->show();
    } else if (detail_) {
        detail_->hide();
    }
}

void ProjectsPage::rowClicked(const DevServer& server) {
    if (!server.identity) return;
    ops_.toggleRowDetail(PopoverController::serverKey(server), {*server.identity});
}

} // namespace havlorn
