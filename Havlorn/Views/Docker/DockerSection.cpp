/*
 * Draws a collapsible list of compose projects and their containers, and passes the user's stop
 * requests on to AppState. State changes reach refresh(), which makes a new DockerSectionModel and
 * calls rebuild() if it differs from the last; rebuild() throws the whole body away and lays it
 * out again from that model. Folding goes straight to rebuild(), with a request for a new list
 * when it opens. A stop button keeps only an id and looks its target up in the state at the click;
 * a project stop also passes through a message box that outlives rebuilds.
 */
#include "Havlorn/Views/Docker/DockerSection.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconButton.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// ":PORT" on a small rounded fill, violet where a dev server listens.
class SectionPortChip : public QWidget {
  public:
    SectionPortChip(std::uint16_t port, bool server, QWidget* parent)
        : QWidget(parent), text_(":" + QString::number(port)), server_(server) {
        setFont(Fonts::mono(TextStyle::caption2));
        setObjectName(server ? "serverPortChip" : "portChip");
        // Painted: its row reads what it says.
        setAccessibleName(text_);
    }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text_) + 8, m.height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = server_ ? Kit::color(ColorRole::accent, this) : Kit::color(ColorRole::secondary, this);
        fill.setAlphaF(server_ ? 0.35f : 0.15f);
        Kit::paintRounded(p, QRectF(rect()), 3, fill);
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
    bool server_;
};

// A group's card: the faintest foreground at 0.4 on radius 8.
class GroupCard : public QWidget {
  public:
    explicit GroupCard(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Kit::color(ColorRole::quaternary, this);
        // Scales the role's own alpha instead of replacing it: a role colour at 0.5 would come out
        // at 0.2.
        fill.setAlphaF(fill.alphaF() * 0.4f);
        Kit::paintRounded(p, QRectF(rect()), 8, fill);
    }
};

} // namespace

// The whole-width header: chevron, "Docker", the summary at the right.
class DockerSection::Header : public TextButton {
  public:
    explicit Header(QWidget* parent) : TextButton(parent) {
        setObjectName("dockerSection");
        // A button named by its title and summary.
        Kit::combineAccessibleTexts(this);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(6);
        chevron_ = new SymbolView("chevron.right", 10, ColorRole::secondary, this);
        row->addWidget(chevron_);
        row->addWidget(
            Kit::plainLabel("Docker", Fonts::sans(11, QFont::DemiBold), ColorRole::secondary, this));
        row->addStretch(1);
        summary_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
        summary_->setObjectName("dockerSummary");
        row->addWidget(summary_);
        // The chevron and labels cover the button; letting the mouse through them leaves hover and
        // clicks to the header. This has to follow the last addWidget, as it reaches only children
        // that exist by now.
        for (auto* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(bool expanded, const QString& summary) {
        chevron_->setSymbol(expanded ? "chevron.down" : "chevron.right");
        summary_->setText(summary);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (hovered_) Kit::paintRounded(p, QRectF(rect()), 6, Kit::color(ColorRole::hoverFill, this));
        if (Kit::showsFocusRing(this)) Kit::paintFocusRing(p, QRectF(rect()), 6, palette());
    }

  private:
    SymbolView* chevron_;
    Label* summary_;
};

DockerSection::DockerSection(AppState& state, bool initiallyExpanded, QWidget* parent)
    : QWidget(parent), state_(state), initiallyExpanded_(initiallyExpanded) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(4, 0, 4, 0);
    column_->setSpacing(6);
    header_ = new Header(this);
    column_->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { toggle(); });
    // These are the sources of the five values refresh() gives the model; one left out would leave
    // the section stale when it changes.
    watch(state_,
          {StateField::dockerRunning, StateField::dockerGroups, StateField::dockerBusy,
           StateField::dockerStopping, StateField::servers},
          this, [this] { refresh(); });
    refresh();
}

void DockerSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opening waits for the show event, so a section that is built but not shown asks for no
    // container list.
    if (initiallyExpanded_ && !expanded_) {
        expanded_ = true;
        checkDocker();
        rebuild();
    }
}

void DockerSection::toggle() {
    expanded_ = !expanded_;
    if (expanded_) checkDocker();
    rebuild();
}

void DockerSection::checkDocker() {
    state_.setDockerChecked(state_.time().now());
    state_.refreshDocker();
}

void DockerSection::refresh() {
    auto next = DockerSectionModel::make(state_.dockerRunning(), state_.dockerGroups(), state_.dockerBusy(),
                                         state_.serverPorts(), state_.dockerStopping());
    // Skipping an equal model keeps the row widgets, and with them keyboard focus and a press in
    // progress. built_ lets the first call through even if the model equals the default one.
    if (built_ && next == model_) return;
    model_ = std::move(next);
    built_ = true;
    rebuild();
}

void DockerSection::rebuild() {
    header_->set(expanded_, Kit::qs(model_.summary));
    // Deleting the widget also takes it out of column_ and deletes the cards and buttons in it.
    // The pointer is cleared before the early return, otherwise the next rebuild() of a folded
    // section would delete it twice.
    delete body_;
    body_ = nullptr;
    if (!expanded_) return;
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (model_.sentence) {
        auto* line = Kit::plainLabel(Kit::qs(*model_.sentence), Fonts::sans(TextStyle::callout),
                                     ColorRole::secondary, body_);
        line->setObjectName("dockerSentence");
        col->addWidget(line);
    }
    for (const auto& card : model_.cards) {
        auto* box = new GroupCard(body_);
        box->setObjectName(Kit::qs("dockerGroup-" + card.key));
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->setSpacing(3);
        auto* head = new QHBoxLayout;
        head->addWidget(
            Kit::plainLabel(Kit::qs(card.title), Fonts::sans(12, QFont::Medium), ColorRole::primary, box));
        head->addStretch(1);
        if (card.project) {
            auto* stop = new QPushButton("Stop", box);
            stop->setObjectName(Kit::qs("dockerStopProject-" + *card.project));
            stop->setFont(Fonts::sans(11));
            stop->setEnabled(!card.stopBusy);
            // A copy, since card refers into model_, which refresh() replaces.
            const std::string key = card.key;
            connect(stop, &QPushButton::clicked, this, [this, key] {
                // Finds the group as it is at the click, so the question is about its present
                // containers; if it has gone, nothing happens.
                for (const auto& g : state_.dockerGroups())
                    if (g.id() == key) askToStop(g);
            });
            head->addWidget(stop);
        }
        inner->addLayout(head);
        for (const auto& r : card.rows) {
            auto* line = new QWidget(box);
            line->setObjectName(Kit::qs("dockerRow-" + r.id));
            // One element of its texts and ports; its stop button inside.
            Kit::combineAccessibleTexts(line);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(8, 0, 0, 0);
            h->setSpacing(6);
            h->addWidget(
                Kit::plainLabel(Kit::qs(r.name), Fonts::mono(TextStyle::caption), ColorRole::primary, line));
            for (const auto& port : r.ports)
                h->addWidget(new SectionPortChip(port.port, port.server, line));
            auto* status = Kit::plainLabel(Kit::qs(r.status), Fonts::sans(TextStyle::caption2),
                                           ColorRole::secondary, line);
            status->setElide(Qt::ElideRight);
            // The status takes the spare width and is the text that gives way, which keeps the
            // stop button at the right edge.
            h->addWidget(status, 1);
            auto* stop = new IconButton("stop.circle", "Stop this container", line);
            stop->setObjectName("dockerStopContainer");
            stop->setEnabled(!r.busy);
            const std::string id = r.id;
            connect(stop, &QAbstractButton::clicked, this, [this, id] {
                // A single container is stopped without a question, under its own id as the key,
                // where a project uses projectKey(). The return leaves both loops at the first
                // match, so neither goes on over a list the call may have changed.
                for (const auto& g : state_.dockerGroups())
                    for (const auto& c : g.containers)
                        if (c.id == id) return state_.stopDockerGroup({c}, id);
            });
            h->addWidget(stop);
            inner->addWidget(line);
        }
        col->addWidget(box);
    }
    column_->addWidget(body_);
}

QMessageBox* DockerSection::confirmation() const { return confirm_.data(); }

void DockerSection::askToStop(const DockerGroup& group) {
    // One question at a time: a second request is dropped while a box exists. WA_DeleteOnClose
    // deletes the box and the QPointer then turns null, which allows the next one.
    if (confirm_) return;
    // The parent is the section and not body_, so a rebuild() under the open question does not
    // delete the box.
    auto* box = new QMessageBox(QMessageBox::Warning, "Docker", Kit::qs(DockerText::confirmTitle(group)),
                                QMessageBox::Cancel, this);
    box->setObjectName("dockerConfirm");
    box->setInformativeText(
        QString::fromUtf8(DockerText::confirmMessage.data(), qsizetype(DockerText::confirmMessage.size())));
    auto* stop = box->addButton("Stop them", QMessageBox::DestructiveRole);
    stop->setObjectName("dockerConfirmStop");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // group is captured by value, as the state's list may change before the answer. The containers
    // stopped are those the user was asked about. After Cancel or Escape the clicked button is not
    // stop, and nothing is stopped.
    connect(box, &QMessageBox::finished, this, [this, box, stop, group] {
        if (box->clickedButton() == stop)
            state_.stopDockerGroup(group.containers, DockerText::projectKey(group));
    });
    confirm_ = box;
    // Returns at once; the answer arrives through finished.
    box->open();
}

} // namespace havlorn
