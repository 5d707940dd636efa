// The settings window's pane body: a column of groups, each a rounded card of
// rows with an optional header above and an optional caption below. A group
// looks like a grouped form (rows padded apart by hairlines under a 13-pt
// header), or like a titled card (a 12-pt secondary title over items 10 px
// apart with 14 px round them, no hairlines), the look of the Customize,
// Units and panel panes. Rows are any widget; addRow(label, control) lays
// out a label on the left and the control at the right end.
// Thread-safety: GUI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QVBoxLayout;

namespace havlorn {

class Card;
class Label;

class SettingsGroup : public QWidget {
  public:
    enum class Look { form, card };
    explicit SettingsGroup(const QString& header = {}, QWidget* parent = nullptr, Look look = Look::form);
    // Adds a row (separated from the one before by a hairline) and returns
    // its frame, which hides and shows the row with its hairline.
    QWidget* addRow(QWidget* row);
    QWidget* addRow(const QString& label, QWidget* control);
    // A caption line under the header, above the card (a group with a header).
    Label* setHeaderCaption(const QString& text);
    // The caption under the card; set once.
    Label* setFooter(const QString& text);
    Label* footer() const { return footer_; }
    int rowCount() const { return rows_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void updateSeparators();
    // Each row's frame and the hairline above it.
    std::vector<std::pair<QWidget*, QWidget*>> frames_;
    Look look_;
    Card* card_;
    QVBoxLayout* rowsLayout_;
    QVBoxLayout* outer_;
    QVBoxLayout* headerLines_ = nullptr;
    Label* headerCaption_ = nullptr;
    Label* footer_ = nullptr;
    int rows_ = 0;
};

class SettingsPage : public QWidget {
  public:
    explicit SettingsPage(QWidget* parent = nullptr);
    SettingsGroup* addGroup(const QString& header = {}, SettingsGroup::Look look = SettingsGroup::Look::form);
    // Any other widget in the column (a banner, a list).
    void addWidget(QWidget* widget);
    // Keeps the groups at the top when the pane is shorter than the window.
    void finish();
    QVBoxLayout* column() const { return column_; }

  private:
    QVBoxLayout* column_;
};

} // namespace havlorn
