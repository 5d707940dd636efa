// The card at the top of the overview: the space safe to clear as a large
// figure (counting up to a new total over 500 ms, at once with animations
// off), the growth and Trash pills, a sentence of totals, the capacity bar
// and the used, total and free line. Display only. A screen reader reads
// the figure, its caption and the pills as one element, sizes in words.
// Thread-safety: GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/Model/Storage/StorageTexts.h"
#endif

#include "Havlorn/Kit/Card.h"

#include <QVariantAnimation>

#include <optional>

class QLabel;

namespace havlorn {

class CapacityBar;
class Label;

// A status pill of the header: a symbol and a figure on a quaternary capsule.
class HeaderPill : public QWidget {
  public:
    explicit HeaderPill(QWidget* parent = nullptr);
    void set(const std::string& symbol, const QString& text);
    const QString& text() const { return text_; }
    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    QString text_;
};

class SummaryHeader : public Card {
  public:
    explicit SummaryHeader(QWidget* parent = nullptr);
    // `volume`: the home folder's file system, for the used and free line and the bar.
    void set(const DiskScanResult& result, const std::optional<DiskHistory::Growth>& growth,
             const std::optional<HostVitals::Disk>& volume);
    const SummaryHeaderModel& model() const { return model_; }
    // What the figure shows now (mid-count while it animates).
    QString figureText() const;
    QLabel* figure() const { return figure_; }
    bool counting() const { return count_.state() == QAbstractAnimation::Running; }
    // The figure, caption and pills: one element for a screen reader.
    QWidget* headline() const { return headline_; }
    HeaderPill* growthPill() const { return growth_; }
    HeaderPill* trashPill() const { return trash_; }
    CapacityBar* bar() const { return bar_; }
    Label* sentence() const { return sentence_; }
    Label* capacityLine() const { return capacityLine_; }

    static constexpr int countMilliseconds = 500;

  private:
    void showFigure(std::uint64_t bytes);

    SummaryHeaderModel model_;
    bool hasModel_ = false;
    QWidget* headline_;
    QLabel* figure_;
    Label* caption_;
    HeaderPill* growth_;
    HeaderPill* trash_;
    Label* sentence_;
    CapacityBar* bar_;
    Label* capacityLine_;
    QVariantAnimation count_;
};

} // namespace havlorn
