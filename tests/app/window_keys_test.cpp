// The job list by keyboard and pointer: shortcut keys, several rows removed
// at once, the context menu, and the names renaming refuses.
#include "gui_fixture.h"

#include "engine/component/engine.h"
#include "jobs/job_columns.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <fstream>

namespace vexa::app::test {
namespace {

// Each dialog only counts its openings and returns nothing, so shortcuts are checked without
// adding files. The window must be active for key clicks to reach it, and the ASSERT stops the
// test if activation fails.
class WindowKeysTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        engine_.component = &component_;
        window_ = MakeWindow();
        window_->setRunEngine(&engine_);
        window_->setDialogs({[this](const QString&) {
                                 ++opened_;
                                 return QString();
                             },
                             [this](const QString&) {
                                 ++openedMany_;
                                 return QStringList();
                             },
                             [this](const QString&) {
                                 ++chosenFolders_;
                                 return QString();
                             }});
        window_->show();
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    // The output-file cell of each row, in row order.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int r = 0; r < window_->jobModel().rowCount(); ++r)
            names.push_back(window_->jobModel().Cell(r, jcOutputFile));
        return names;
    }
    // The rows are selected by mouse. The first is a plain click that replaces the selection and
    // the rest are Ctrl-clicks that extend it, so {3, 1} selects rows 3 and 1.
    void SelectWithKeys(std::initializer_list<int> rows)
    {
        QTableView* view = window_->jobView();
        view->setFocus();
        bool first = true;
        for (int row : rows) {
            const QRect cell = view->visualRect(window_->jobModel().index(row, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              cell.center());
            first = false;
        }
    }
    void TearDown() override
    {
        window_.reset();
        component_.ClearTasks();
        GuiTest::TearDown();
    }
    TFFEngine component_;
    int opened_ = 0;
    int openedMany_ = 0;
    int chosenFolders_ = 0;
};

TEST_F(WindowKeysTest, ShortcutKeysReachTheirCommands)
{
    TMainWindow& w = *window_;
    // Ctrl+O opens the several-files dialog and Ctrl+Shift+O the folder dialog; neither opens the
    // single-file dialog.
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(openedMany_, 1);
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(chosenFolders_, 1);
    EXPECT_EQ(opened_, 0);

    for (const char* name : {"a", "b", "c"})
        AddJob(w, name);
    w.selectRow(1);
    w.jobView()->setFocus();
    // F2 opens the editor on the selected row, showing the name without its extension.
    QTest::keyClick(w.jobView(), Qt::Key_F2);
    EXPECT_TRUE(w.nameEditor()->isVisible());
    EXPECT_EQ(w.nameEditor()->text(), QStringLiteral("b"));
    QTest::keyClick(w.nameEditor(), Qt::Key_Escape);
    EXPECT_FALSE(w.nameEditor()->isVisible());

    // Every menu of the bar opens by its letter.
    QStringList titles;
    for (QAction* menu : w.menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("文件(&F)"), QStringLiteral("编辑(&E)"), QStringLiteral("动作(&A)"),
                                   QStringLiteral("功能(&T)"), QStringLiteral("帮助(&H)")}));

    QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q leaves the window hidden.
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowKeysTest, DeleteRemovesEverySelectedRowInOneStep)
{
    TMainWindow& w = *window_;
    for (const char* name : {"a", "b", "c", "d"})
        AddJob(w, name);
    // Rows 3 and 1 are selected, and a single Delete removes both, leaving a and c.
    SelectWithKeys({3, 1});
    QTest::keyClick(w.jobView(), Qt::Key_Delete);
    const std::string ext = w.pickers().OutputExtension();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a" + ext, "c" + ext}));
    // The check tasks above each went down with it: c's task is now 2.
    EXPECT_EQ(w.jobModel().Cell(1, jcTaskNumber), "2");

    // While a run is under way nothing is removed.
    w.startToolAction()->trigger();
    SelectWithKeys({0, 1});
    QTest::keyClick(w.jobView(), Qt::Key_Delete);
    EXPECT_EQ(w.jobModel().rowCount(), 2);
}

TEST_F(WindowKeysTest, TheContextMenuCarriesTheEditCommands)
{
    TMainWindow& w = *window_;
    for (const char* name : {"a", "b"})
        AddJob(w, name);
    SelectWithKeys({0});
    QTableView* view = w.jobView();
    const QPoint at = view->visualRect(w.jobModel().index(0, 0)).center();
    // The context event targets the centre of row 0. QTRY_VERIFY polls because the menu may open
    // only once events have been served.
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &click);
    QMenu* menu = w.jobListMenu();
    QTRY_VERIFY(menu->isVisible());
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("上移文件"), QStringLiteral("下移文件"), QStringLiteral("删除选择"),
                                     QStringLiteral("清空文件"), QStringLiteral("重新命名")}));
    menu->actions()[1]->trigger();  // 下移文件
    menu->hide();
    const std::string ext = w.pickers().OutputExtension();
    // Moving row 0 (a) down leaves b first.
    EXPECT_EQ(Names(), (std::vector<std::string>{"b" + ext, "a" + ext}));
}

// After a run the list is edited again: its rows removed by Delete, the
// panel or the context menu, and renamed by F2 unless finished (a finished
// output is written under its name). Each command reads the same in the
// panel, the menu bar and the context menu, which hold the same actions.
TEST_F(WindowKeysTest, AfterARunRowsAreRemovedAndRenamedAgain)
{
    TMainWindow& w = *window_;
    for (const char* name : {"a", "b", "c"})
        AddJob(w, name);
    // Per the case table below, rows 0 and 2 end finished and row 1 ends with an error text.
    w.startToolAction()->trigger();
    w.engineTerminate(End(0));
    w.engineTerminate(End(1, false, "No space left on device"));
    w.engineTerminate(End(2));
    w.engineTerminate(End(-1));
    // The messages are cleared so that the only box counted later is the refusal to rename a
    // finished row.
    messages_.clear();
    const std::string ext = w.pickers().OutputExtension();
    QPushButton* removeButton = nullptr;
    QPushButton* renameButton = nullptr;
    // The panel buttons are found by caption; if several share a caption, the last one found is
    // kept.
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("删除"))
            removeButton = b;
        if (b->text() == QStringLiteral("重命名"))
            renameButton = b;
    }
    ASSERT_TRUE(removeButton && renameButton);
    auto menuAction = [&w](const QString& caption) -> QAction* {
        for (QAction* action : w.jobListMenu()->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    };
    QAction* removeAction = menuAction(QStringLiteral("删除选择"));
    QAction* renameAction = menuAction(QStringLiteral("重新命名"));
    ASSERT_TRUE(removeAction && renameAction);

    const struct {
        int row;
        bool renames;
    } cases[] = {{1, true}, {0, false}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        SelectWithKeys({c.row});
        EXPECT_TRUE(removeButton->isEnabled());
        EXPECT_TRUE(removeAction->isEnabled());
        EXPECT_EQ(renameButton->isEnabled(), c.renames);
        EXPECT_EQ(renameAction->isEnabled(), c.renames);
        QTest::keyClick(w.jobView(), Qt::Key_F2);
        EXPECT_EQ(w.nameEditor()->isVisible(), c.renames);
        // Escape closes the editor without renaming, so the next case starts with it hidden.
        if (c.renames)
            QTest::keyClick(w.nameEditor(), Qt::Key_Escape);
    }
    // A double click on a finished row is refused with its reason.
    const QRect finished = w.jobView()->visualRect(w.jobModel().index(0, jcOutputFile));
    QTest::mouseClick(w.jobView()->viewport(), Qt::LeftButton, Qt::NoModifier, finished.center());
    QTest::mouseDClick(w.jobView()->viewport(), Qt::LeftButton, Qt::NoModifier, finished.center());
    EXPECT_FALSE(w.nameEditor()->isVisible());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("已转换完成")));

    // The failed row is renamed, the finished rows removed.
    SelectWithKeys({1});
    QTest::keyClick(w.jobView(), Qt::Key_F2);
    w.nameEditor()->setText(QStringLiteral("again"));
    QTest::keyClick(w.nameEditor(), Qt::Key_Return);
    SelectWithKeys({0, 2});
    QTest::keyClick(w.jobView(), Qt::Key_Delete);
    EXPECT_EQ(Names(), (std::vector<std::string>{"again" + ext}));
    // The menu action removes the one row left. On the empty list, both remove and rename are then
    // disabled.
    removeAction->trigger();
    EXPECT_EQ(w.jobModel().rowCount(), 0);
    EXPECT_FALSE(removeAction->isEnabled());
    EXPECT_FALSE(renameAction->isEnabled());
}

TEST_F(WindowKeysTest, RenameRefusesNamesThatCannotBeOrAreTaken)
{
    TMainWindow& w = *window_;
    for (const char* name : {"a", "b"})
        AddJob(w, name);
    const std::string ext = w.pickers().OutputExtension();
    // In the output folder: a file the user keeps, and the input of row 2.
    std::ofstream(w.OutputFolder() + "/keep" + ext) << "precious";
    // The third job's input sits in the output folder as "src"+ext, so renaming to "src" would
    // clash with an input.
    TJob third = ListedJob(w, "third", 3);
    third.InputFile = w.OutputFolder() + "/src" + ext;
    std::ofstream(third.InputFile) << "row 2's input";
    ASSERT_TRUE(w.appendJob(third));
    const struct {
        QString typed;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {QStringLiteral(""), "文件名不能为空！"},
        {QStringLiteral("   "), "文件名不能为空！"},
        {QStringLiteral("x/y"), "文件名不能包含 \"/\" 或空字符！"},
        {QStringLiteral("x") + QChar(0) + QStringLiteral("y"), "文件名不能包含 \"/\" 或空字符！"},
        {QStringLiteral(".."), "文件名无效！"},
        {QStringLiteral("a"), "该文件名已被其他任务使用！"},  // row 0 reserves a
        {QStringLiteral("keep"), "该文件已存在！"},
        {QStringLiteral("src"), "不能用输入文件的文件名！"},
        {QStringLiteral("b"), nullptr},                       // its own name
        {QStringLiteral("c"), nullptr},
    };
    QLineEdit* editor = w.nameEditor();
    // Each case renames row 1 (b). The order matters: every refused case expects the cell to still
    // read b, so "b" and "c" come last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        messages_.clear();
        w.selectRow(1);
        w.jobView()->setFocus();
        QTest::keyClick(w.jobView(), Qt::Key_F2);
        ASSERT_TRUE(editor->isVisible());
        // setText puts the text in directly, including the embedded null character that typing
        // could not enter.
        editor->setText(c.typed);
        QTest::keyClick(editor, Qt::Key_Return);
        if (c.refusal) {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_EQ(messages_[0].text, QString::fromUtf8(c.refusal));
            // A refusal shows exactly one box with its text, keeps the editor open and leaves the
            // name as b; Escape then closes the editor and still leaves b.
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(w.jobModel().Cell(1, jcOutputFile), "b" + ext);
            QTest::keyClick(editor, Qt::Key_Escape);
            EXPECT_FALSE(editor->isVisible());
            EXPECT_EQ(w.jobModel().Cell(1, jcOutputFile), "b" + ext);
        } else {
            EXPECT_TRUE(messages_.empty());
            EXPECT_FALSE(editor->isVisible());
            EXPECT_EQ(w.jobModel().Cell(1, jcOutputFile), c.typed.toStdString() + ext);
        }
    }
    // Column 0 shows the input's name; its tooltip the whole path.
    const QModelIndex input = w.jobModel().index(0, jcInputFile);
    EXPECT_EQ(w.jobView()->model()->data(input, Qt::DisplayRole).toString(), QStringLiteral("a.avi"));
    EXPECT_EQ(w.jobView()->model()->data(input, Qt::ToolTipRole).toString(),
              QString::fromStdString((dir_ / "a.avi").string()));
}

}  // namespace
}  // namespace vexa::app::test
