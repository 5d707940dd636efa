// The collapsible Docker section of the popover's and the main window's
// Docker tabs when no engine answers: a header with the summary and, open,
// a sentence or one card per compose project whose containers each have a
// stop button; a project stops as a whole after a confirmation. Opening it
// asks the state for a fresh container list. It reads no live figures. The
// header reads as a button of its title and summary, each container row as
// one element with its stop button inside.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Docker/DockerViews.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QMessageBox;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;
class TextButton;

class DockerSection : public QWidget {
  public:
    DockerSection(AppState& state, bool initiallyExpanded, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    // The header's click.
    void toggle();
    // The project card's "Stop": asks first.
    void askToStop(const DockerGroup& group);
    QMessageBox* confirmation() const;
    const DockerSectionModel& model() const { return model_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    class Header;
    void refresh();
    void rebuild();
    void checkDocker();

    AppState& state_;
    bool initiallyExpanded_;
    bool expanded_ = false;
    bool built_ = false;
    DockerSectionModel model_;
    Header* header_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
    QPointer<QMessageBox> confirm_;
};

} // namespace havlorn
