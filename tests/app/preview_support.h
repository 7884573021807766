#pragma once
// A shown main window whose preview plays generated clips: jobs made from
// real files, selected like the user selects them, and waits that keep the
// main loop and the player's hand-offs running.
#include "gui_fixture.h"

#include "app/preview_panel.h"
#include "app/video_widget.h"
#include "jobs/job_columns.h"
#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QTableView>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>

namespace vexa::app::test {

inline std::string TestClip(const char* name)
{
    return std::string(VEXA_TEST_MEDIA_DIR) + "/" + name;
}

// Runs the main loop and the hand-offs until pred() or the timeout.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents();
        platform::MainThread::CheckSynchronize();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::MainThread::WaitServing(pred, std::chrono::milliseconds(10));
    }
}

inline void Serve(int ms)
{
    WaitUntil([] { return false; }, ms);
}

class PreviewTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        window_ = MakeWindow();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Lists a clip as a job (the row adding it would make) and returns its row.
    int AddClip(const std::string& file)
    {
        TJob job = ListedJob(*window_, "clip", window_->jobModel().rowCount() + 1);
        job.InputFile = file;
        EXPECT_TRUE(window_->appendJob(std::move(job)));
        return window_->jobModel().rowCount() - 1;
    }

    // Clicks the row, which opens its file in the preview, and waits for the
    // first picture on screen.
    bool SelectAndShow(int row)
    {
        QTableView* view = window_->jobView();
        const QRect cell = view->visualRect(window_->jobModel().index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        return window_->selectedRow() == row &&
               WaitUntil([this] { return window_->videoArea()->hasPicture() && window_->player().Paused(); });
    }

    // Seconds of the picture the player shows.
    double ShownSeconds()
    {
        int64_t pts = -1;
        window_->player().CurrentFrame(pts);
        return static_cast<double>(pts) / 1e6;
    }
};

}  // namespace vexa::app::test
