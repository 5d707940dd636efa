/*
 * Shows the storage sections in a list that mirrors the section held by DiskState. refresh() turns
 * the disk's result and some figures from AppsState into rows for SidebarListModel, and
 * SidebarDelegate paints straight from those rows. Selection runs both ways: picking a row sets
 * the disk's section, and a change of section there selects its row. following_ is set while the
 * code itself changes the list, so that such a change isn't taken for the user's.
 */
#include "Havlorn/Views/Storage/StorageSidebar.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace havlorn {

namespace {

using Kit::qs;

// Reads whole SidebarRow values from the model instead of asking for roles. The casts are
// unchecked, so the view must have a SidebarListModel set on it directly; a proxy model in between
// would break them.
class SidebarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto* model = static_cast<const SidebarListModel*>(index.model());
        // No width of its own: rows take the viewport's, beside a vertical scroll bar too.
        return {0, model->rows()[index.row()].header ? 30 : 28};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const SidebarListModel*>(index.model());
        const SidebarRow& row = model->rows()[index.row()];
        const QWidget* w = option.widget;
        p->save();
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        // Headers return early and so get no highlight, symbol or badge.
        if (row.header) {
            p->setFont(Fonts::sans(TextStyle::caption));
            p->setPen(Kit::color(ColorRole::secondary, w));
            p->drawText(r.adjusted(6, 8, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, qs(row.title));
            p->restore();
            return;
        }
        if (option.state & QStyle::State_Selected) {
            QColor fill = Kit::color(ColorRole::accent, w);
            fill.setAlphaF(0.18);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 6, 6);
        }
        SymbolIcon::paint(*p, QRectF(r.left() + 6, r.center().y() - 8, 16, 16), row.symbol,
                          Kit::color(row.tint, w));
        // The title starts at 30 px: 6 px of margin, the 16 px symbol and a gap of 8.
        QRect textRect = r.adjusted(30, 0, -6, 0);
        if (row.badge) {
            // A size that fills in as the scan runs keeps its width.
            p->setFont(StorageSidebar::badgeFont());
            p->setPen(Kit::color(ColorRole::secondary, w));
            p->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, qs(*row.badge));
            // Measured while the badge's font is still set. The title gets what is left: a badge
            // 40 px wide takes 46 px off the right, gap included.
            textRect.setRight(textRect.right() - p->fontMetrics().horizontalAdvance(qs(*row.badge)) - 6);
        }
        p->setFont(Fonts::sans(TextStyle::body));
        p->setPen(Kit::color(ColorRole::primary, w));
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(qs(row.title), Qt::ElideRight, textRect.width()));
        p->restore();
    }
};

} // namespace

QFont StorageSidebar::badgeFont() { return Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)); }

// With an unchanged number of rows only dataChanged goes out, so the view keeps its selection and
// scroll position; a reset would drop the selection. The selected row may hold another section
// afterwards, which is why refresh() ends with followSection().
void SidebarListModel::setRows(std::vector<SidebarRow> rows) {
    if (rows.size() == rows_.size()) {
        rows_ = std::move(rows);
        // With no rows the last index would be -1, so nothing is announced.
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const SidebarRow& row = rows_[index.row()];
    // The delegate doesn't use these roles. They serve the view's type-to-find and screen readers.
    switch (role) {
    case Qt::DisplayRole:
        return qs(row.title);
    case Qt::AccessibleTextRole:
        return qs(row.accessibleText);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Leaving out the selectable flag keeps headers from being picked, so a selected row is one
    // that stands for a section.
    return rows_[index.row()].header ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Headers are passed over even if their section value matches. The result is -1 when no row stands
// for the section, which followSection() checks for.
int SidebarListModel::rowOf(const StorageSection& section) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].header && rows_[i].section == section) return static_cast<int>(i);
    return -1;
}

StorageSidebar::StorageSidebar(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("storageSidebar");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 8);
    header->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::appIcon(22, devicePixelRatioF()));
    icon->setFixedSize(22, 22);
    Kit::hideFromAccessibility(icon);
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    names->addWidget(Kit::plainLabel(QString::fromUtf8(SidebarModel::name), Fonts::sans(TextStyle::headline),
                                     ColorRole::primary, this));
    names->addWidget(Kit::plainLabel(QString::fromUtf8(SidebarModel::tagline),
                                     Fonts::sans(TextStyle::caption), ColorRole::secondary, this));
    header->addLayout(names, 1);
    column->addLayout(header);
    list_ = new QListView(this);
    list_->setObjectName("storageSections");
    list_->setAccessibleName(QStringLiteral("Sections"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    model_ = new SidebarListModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new SidebarDelegate(list_));
    column->addWidget(list_, 1);
    // Must come after setModel(), which gives the view a new selection model.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (following_) return;
        const auto selected = list_->selectionModel()->selectedIndexes();
        // A deselection leaves the section as it is.
        if (selected.isEmpty()) {
            // Selects the current section's row again, so the list doesn't stay without a
            // highlight.
            followSection();
            return;
        }
        state_.disk().setSection(model_->rows()[selected.front().row()].section);
    });
    connect(&state_.disk(), &DiskState::changed, this, [this](DiskField f) {
        if (f == DiskField::result) refresh();
        if (f == DiskField::section) followSection();
    });
    connect(&state_.apps(), &AppsState::changed, this, [this](AppsField f) {
        if (f == AppsField::listing || f == AppsField::orphans) refresh();
    });
    refresh();
}

// Figures that AppsState doesn't have yet keep their defaults in SidebarApps. Orphans are summed
// over their groups: two groups of 300 and 200 bytes give 500 bytes in 2 groups.
void StorageSidebar::refresh() {
    following_ = true;
    const AppsState& apps = state_.apps();
    SidebarApps figures;
    if (apps.listing()) figures.uninstallable = apps.listing()->uninstallable().size();
    if (apps.orphans()) {
        std::uint64_t bytes = 0;
        for (const auto& g : *apps.orphans())
            bytes += g.bytes();
        figures.orphanBytes = bytes;
        figures.orphanGroups = apps.orphans()->size();
    }
    model_->setRows(SidebarModel::rows(state_.disk().result(), figures));
    // The flag is dropped before followSection(), which sets and clears it for itself.
    following_ = false;
    followSection();
}

void StorageSidebar::followSection() {
    following_ = true;
    const int row = model_->rowOf(state_.disk().section());
    // If no row stands for the section, the selection stays as it was.
    if (row >= 0) list_->selectionModel()->select(model_->index(row), QItemSelectionModel::ClearAndSelect);
    following_ = false;
}

void StorageSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Judged from the palette on each paint, so it follows a change of theme. A window lightness
    // below 128 counts as dark and gets a white veil of 13/255, about 5%; otherwise it is black at
    // 9/255, about 3.5%.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    p.fillRect(rect(), dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 9));
}

} // namespace havlorn
