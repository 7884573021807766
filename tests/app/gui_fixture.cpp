/*
 * Sets up GUI tests so that each test gets a scratch folder named after it, holding a settings
 * file and a home folder, while a recording shell stays installed from SetUp to TearDown. Windows
 * made here send message boxes into messages_, where a test can read them. The fake engine logs
 * each call as a string and keeps its own task counter. When a real component is attached, the
 * task count is read from that component, and clearing or removing also reaches it. The test
 * program's entry point sets up Qt without a display before any test runs.
 */
#include "gui_fixture.h"

#include "engine/component/engine.h"
#include "platform/ini_file.h"
#include "platform/main_thread.h"

#include <QApplication>

#include <algorithm>
#include <fstream>

namespace vexa::app::test {

using namespace catalogue;

void TFakeEngine::ClearTasks()
{
    // Each call is logged before anything else, so a test can check the order of calls even when a
    // component is attached.
    calls.push_back("clear");
    tasks = 0;
    if (component)
        component->ClearTasks();
}

// With a component, the count comes from the real engine and the own counter is ignored; the
// counter only matters when no component is attached.
int TFakeEngine::TaskCount() const
{
    return component ? component->TasksCount() : tasks;
}

void TFakeEngine::RemoveTask(int task)
{
    calls.push_back("remove " + std::to_string(task));
    // The own counter drops even when a component is attached, so it can drift from the
    // component's count; TaskCount never reads it in that case.
    --tasks;
    if (component)
        component->RemoveTask(task);
}

int TFakeEngine::AddTask(const std::string& file, const TInputOptions&)
{
    calls.push_back("add " + file);
    // An input listed in failing is logged and remembered for LastError, and no number is used up.
    // Any other input gets the current count and then raises it, so successful adds are numbered
    // 0, 1, 2 and so on.
    if (std::find(failing.begin(), failing.end(), file) != failing.end()) {
        lastFailed = file;
        return -1;
    }
    return tasks++;
}

void GuiTest::SetUp()
{
    dir_ = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "gui-scratch" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Leftovers from an earlier run of the same test are removed, so every test starts from an
    // empty settings file and home folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "home");
    location_ = {(dir_ / "option.ini").string(), (dir_ / "home").string()};
    auto shell = std::make_unique<platform::RecordingShell>();
    // The raw pointer is taken before ownership moves into InstallShell, so ShellCalls can still
    // read the recorder afterwards.
    shell_ = shell.get();
    platform::InstallShell(std::move(shell));
}

void GuiTest::TearDown()
{
    // The window is destroyed while the recording shell is still installed; only after that is the
    // shell uninstalled.
    window_.reset();
    platform::InstallShell(nullptr);
}

std::unique_ptr<TMainWindow> GuiTest::MakeWindow()
{
    auto window = std::make_unique<TMainWindow>(location_);
    window->setMessageSink([this](QMessageBox::Icon, const QString& title, const QString& text) {
        // The icon is dropped: the tests compare only title and text.
        messages_.push_back({title, text});
    });
    return window;
}

void GuiTest::WriteIni(const std::string& text) const
{
    std::ofstream(location_.IniPath) << text;
}

std::string GuiTest::IniValue(const char* section, const char* key) const
{
    // A missing key reads back as "Error", which lets a test tell an absent key from an empty
    // value.
    return platform::IniFile(location_.IniPath).ReadString(section, key, "Error");
}

TJob GuiTest::ListedJob(TMainWindow& window, const std::string& name, int taskNumber) const
{
    TPresetPickers& pickers = window.pickers();
    TJob job;
    job.InputFile = (dir_ / (name + ".avi")).string();
    job.DurationUs = 10000000;
    job.InputBytes = 1048576;
    job.OutputName = name + pickers.OutputExtension();
    // The task number starts at 1 and the check task at 0: the third job listed gets engine task
    // 2. The duration is 10 s in microseconds and the input is 1 MiB.
    job.CheckTask = taskNumber - 1;
    job.PresetKey = pickers.CurrentKey();
    job.Options = pickers.OptionPositions();
    job.Encoding.AudioChannels = 2;
    job.Encoding.VideoBitrate = 816000;
    job.Encoding.AudioBitrate = 128000;
    job.Encoding.SampleRate = 44100;
    return job;
}

void GuiTest::AddJob(TMainWindow& window, const std::string& name)
{
    // The new job's number is one past the current row count, so its check task equals the row it
    // is about to take.
    const int number = window.jobModel().rowCount() + 1;
    ASSERT_TRUE(window.appendJob(ListedJob(window, name, number)));
}

std::vector<platform::RecordingShell::Call> GuiTest::ShellCalls() const
{
    return shell_->Calls();
}

}  // namespace vexa::app::test

int main(int argc, char** argv)
{
    // A platform that is already set is respected; otherwise the offscreen one lets the tests run
    // without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The preview's sound goes nowhere: no test needs a sound card.
    qputenv("SDL_AUDIODRIVER", "dummy");
    vexa::platform::MainThread::SetCurrentAsMain();
    // QApplication takes argc by reference and removes the Qt arguments it knows, so Google Test
    // later sees only the remaining ones.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
