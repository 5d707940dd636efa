// The file chooser port: the dialog answers through its callback for accept
// and cancel (no nested loop), and writes replace a file whole or not at all.
#include "Havlorn/Kit/FileChooser.h"
#include "HavlornLogic/support/TempDir.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// Runs the event loop for up to 60 seconds until a visible QFileDialog appears among the top-level
// widgets, and returns nullptr if none does, so callers assert before using it. The isVisible()
// check matters on the second call, because an answered dialog that still exists but is closed
// must not be taken for the new one.
QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
            return found != nullptr;
        },
        60'000);
    return found;
}

} // namespace

TEST(FileChooser, dialogAnswersOnceForAcceptAndCancel) {
    test::TempDir dir;
    const QString target = QString::fromStdString((dir.path() / "ghosts.csv").string());
    DialogFileChooser chooser;
    QWidget parent;
    parent.show();

    // Each callback call is kept as its own entry. A single optional could not tell "not answered
    // yet" from "cancelled", as both would be nullopt, and a second answer would overwrite the
    // first unseen.
    std::vector<std::optional<QString>> answers;
    chooser.choose(&parent, {FileChooser::Mode::saveFile, "Export", target, {"CSV (*.csv)"}, {}},
                   [&](std::optional<QString> path) { answers.push_back(std::move(path)); });
    EXPECT_TRUE(answers.empty()) << "the dialog is open, not run in a nested loop";
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // An overwrite question would open a message box inside accept() and hold the test there.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // QFileDialog declares accept() protected, while QDialog has it public. The call is virtual,
    // so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 60'000));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], target);

    // The same chooser is used again, so this also shows that a finished request does not block
    // the next one.
    chooser.choose(&parent, {FileChooser::Mode::folder, "Add folder", {}, {}, {}},
                   [&](std::optional<QString> path) { answers.push_back(std::move(path)); });
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    static_cast<QDialog*>(dialog)->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 60'000));
    EXPECT_EQ(answers[1], std::nullopt);
}

TEST(FileChooser, givenPathAnswersAtOnceAndKeepsTheRequest) {
    // This chooser answers before choose() returns, so the test needs neither a parent window nor
    // an event loop. The path it was given wins over the request's start value, "kills.csv", which
    // stays readable through lastRequest().
    GivenFileChooser chooser(QString("/tmp/out.csv"));
    std::optional<QString> answer;
    chooser.choose(nullptr, {FileChooser::Mode::saveFile, "Export", "kills.csv", {}, {}},
                   [&](std::optional<QString> path) { answer = std::move(path); });
    EXPECT_EQ(answer, QString("/tmp/out.csv"));
    ASSERT_TRUE(chooser.lastRequest().has_value());
    EXPECT_EQ(chooser.lastRequest()->start, "kills.csv");
}

TEST(FileChooser, writeReplacesWholeOrLeavesTheOldFile) {
    test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "export.csv").string());
    // The return value is the error text, so nullopt means the write succeeded.
    EXPECT_EQ(FileChooser::write(path, "first\n"), std::nullopt);
    EXPECT_EQ(FileChooser::write(path, "second\n"), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second\n");

    // The parent folder is absent and write() does not create it. The failure comes back as a text
    // to show, and no file is left at the path.
    const QString missing = QString::fromStdString((dir.path() / "no-such-folder" / "x.csv").string());
    const auto error = FileChooser::write(missing, "data");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(QFile::exists(missing));
}
