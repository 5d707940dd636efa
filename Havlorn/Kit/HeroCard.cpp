/*
 * Lays out a title line above a body that has the large figure and its statistics on the left and
 * a sparkline on the right. The constructor makes the fixed widgets with empty texts, and set()
 * then fills them on each refresh. Labels for the statistics are made in set(), because their
 * number is known only there. The accessors read the value and unit back from the labels, while
 * the statistics are kept as a copy.
 */
#include "Havlorn/Kit/HeroCard.h"

#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QBoxLayout>

namespace havlorn {

HeroCard::HeroCard(const std::string& symbol, ColorRef tint, const QString& title, QWidget* parent)
    : Card(14, parent) {
    Kit::combineAccessibleTexts(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    head->addWidget(new SymbolView(symbol, 12, tint, this));
    head->addWidget(Kit::plainLabel(title, Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, this));
    head->addStretch(1);
    column->addLayout(head);

    auto* body = new QHBoxLayout;
    body->setSpacing(28);
    auto* figures = new QVBoxLayout;
    figures->setSpacing(8);
    auto* figureLine = new QHBoxLayout;
    figureLine->setSpacing(3);
    value_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::figure(44)), ColorRole::primary, this);
    value_->setObjectName("heroValue");
    unit_ = Kit::plainLabel({}, Fonts::sans(16, QFont::DemiBold), ColorRole::secondary, this);
    unit_->setObjectName("heroUnit");
    figureLine->addWidget(value_);
    figureLine->addWidget(unit_);
    // The value and unit differ greatly in size, 44 against 16, so they are lined up by baseline
    // instead of by box.
    Kit::alignOnBaseline(figureLine, {value_, unit_});
    figureLine->addStretch(1);
    figures->addLayout(figureLine);
    statsRow_ = new QHBoxLayout;
    statsRow_->setSpacing(24);
    // This stretch stays the last item of the row: set() inserts the statistics before it, which
    // keeps them packed to the left.
    statsRow_->addStretch(1);
    figures->addLayout(statsRow_);
    body->addLayout(figures, 0);
    spark_ = new Sparkline({}, tint, this);
    spark_->setFixedHeight(110);
    // With stretch 1 against 0 for the figures, the sparkline takes the width that is left over.
    body->addWidget(spark_, 1, Qt::AlignBottom);
    column->addLayout(body);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HeroCard::set(const QString& value, const QString& unit, const Stats& stats,
                   std::vector<double> history) {
    // The figure's face follows the user's choice, read anew at each refresh.
    value_->setFont(Fonts::monospacedDigits(Fonts::figure(44)));
    value_->setText(value);
    unit_->setText(unit);
    // An empty unit is hidden, not just blank, so it takes no room in the line.
    unit_->setVisible(!unit.isEmpty());
    if (stats.size() != statLabels_.size()) {
        for (auto& [label, figure] : statLabels_) {
            // Each pair of labels shares one box as parent, so deleting the box removes both
            // labels and takes it out of the row. The stored pointers dangle until the clear
            // below.
            delete label->parentWidget();
        }
        statLabels_.clear();
        for (std::size_t i = 0; i < stats.size(); ++i) {
            auto* box = new QWidget(this);
            auto* pair = new QVBoxLayout(box);
            pair->setContentsMargins(0, 0, 0, 0);
            pair->setSpacing(2);
            auto* label = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, box);
            auto* figure = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(14, QFont::DemiBold)),
                                           ColorRole::primary, box);
            figure->setObjectName("heroStat");
            pair->addWidget(label);
            pair->addWidget(figure);
            // Index i puts the boxes in the order of the statistics, ahead of the trailing
            // stretch.
            statsRow_->insertWidget(static_cast<int>(i), box);
            statLabels_.emplace_back(label, figure);
        }
    }
    // By now there is one label pair for each statistic, so both vectors can share the index.
    for (std::size_t i = 0; i < stats.size(); ++i) {
        statLabels_[i].first->setText(stats[i].first);
        statLabels_[i].second->setText(stats[i].second);
    }
    stats_ = stats;
    spark_->setValues(std::move(history));
}

QString HeroCard::value() const { return value_->text(); }
QString HeroCard::unit() const { return unit_->text(); }

} // namespace havlorn
