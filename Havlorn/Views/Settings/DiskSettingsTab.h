// The settings window's Disk pane: "Panel" (the leftovers figure and its
// threshold), "Scanning" (the protected folders, extra folders, depth, skip
// patterns, stale and chat ages), "Protected paths", then the disk history
// section. Values are read from AppState's settings whenever they change,
// so edits made elsewhere show at once; every edit is one updateSettings
// call. Steppers show the stored value, out-of-range ones as stored, and
// clamp each step into their range.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Settings/SettingsPanes.h"
#include "HavlornCore/disk/DiskRules.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace havlorn {

class DiskHistorySection;
class FileChooser;

class DiskSettingsTab : public SettingsPageView {
  public:
    // `files` asks for folders and export paths; null: the platform's dialog.
    explicit DiskSettingsTab(SettingsWindow& window, FileChooser* files = nullptr);
    ~DiskSettingsTab() override;

    static const std::vector<std::uint64_t>& thresholds();

    QCheckBox* showInMenuBar() const { return showInMenuBar_; }
    QComboBox* threshold() const { return threshold_; }
    QCheckBox* includeProtected() const { return includeProtected_; }
    QPushButton* addFolderButton() const { return addFolder_; }
    Kit::Stepper* depth() const { return depth_; }
    Kit::Stepper* staleDays() const { return stale_; }
    Kit::Stepper* chatDays() const { return chats_; }
    QLineEdit* excludeField() const { return exclude_; }
    QPushButton* addExcludeButton() const { return addExclude_; }
    DiskHistorySection* history() const { return history_; }
    // The texts of the rows each list shows now.
    std::vector<std::string> extraRootRows() const;
    std::vector<std::string> patternRows() const;
    std::vector<std::string> protectedRows() const;
    Label* protectedHint() const { return protectedHint_; }

    static constexpr const char* includeCaption = "Havlorn only reads sizes, never file contents.";
    static constexpr const char* neverRemoved =
        "Never removed: your home folder, ~/.ssh, ~/.gnupg, ~/.aws, ~/.kube/config, ~/.netrc, "
        "~/.git-credentials, ~/.password-store, ~/.config/gh, ~/.docker/config.json, your keyrings, "
        "Havlorn's own folders, system folders, any .git folder and anything reached through a symlink.";

  private:
    void refresh();
    void addFolder();
    void addExclude();
    void editDisk(const std::function<void(DiskRules&)>& edit);
    void fillList(QVBoxLayout* rows, const std::vector<std::string>& texts, bool elide,
                  void (DiskSettingsTab::*remove)(const std::string&));
    void removeExtraRoot(const std::string& text);
    void removePattern(const std::string& text);
    void removeProtected(const std::string& text);

    std::unique_ptr<FileChooser> ownFiles_;
    FileChooser& files_;
    QCheckBox* showInMenuBar_;
    QComboBox* threshold_;
    QCheckBox* includeProtected_;
    QVBoxLayout* extraRoots_;
    QPushButton* addFolder_;
    Kit::Stepper* depth_;
    QLineEdit* exclude_;
    QPushButton* addExclude_;
    QVBoxLayout* patterns_;
    Kit::Stepper* stale_;
    Kit::Stepper* chats_;
    Label* protectedHint_;
    QVBoxLayout* protected_;
    DiskHistorySection* history_;
    QWidget* rootsFrame_;
    QWidget* patternsFrame_;
    QWidget* hintFrame_;
    QWidget* protectedFrame_;
    // What the lists show, so a settings change that leaves them alone keeps their widgets.
    std::vector<std::string> shownRoots_, shownPatterns_, shownProtected_;
    bool built_ = false;
};

} // namespace havlorn
