// Adding 500 files through the window's "添加整个目录" on the offscreen
// platform: how long the event loop went without serving a 1 ms timer (the
// window standing still) and how long the whole add took.
//   vexa_bench_add WORK_FOLDER
#include "app/engine_run.h"
#include "app/main_window.h"
#include "media_generator.h"
#include "platform/main_thread.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace vexa;

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vexa_bench_add WORK_FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The preview panel's player needs no sound card here.
    qputenv("SDL_AUDIODRIVER", "dummy");
    platform::MainThread::SetCurrentAsMain();
    QApplication app(argc, argv);
    platform::MainThread::SetWakeUpHook([&app] {
        QMetaObject::invokeMethod(
            &app, [] { platform::MainThread::CheckSynchronize(); }, Qt::QueuedConnection);
    });
    const fs::path work = fs::absolute(argv[1]);
    fs::remove_all(work);
    fs::create_directories(work / "files");
    fs::create_directories(work / "home");
    testmedia::LoadLibraries();
    testmedia::ClipSpec clip;
    clip.path = (work / "clip.avi").string();
    clip.videoCodec = "mpeg4";
    clip.audioCodec = "libmp3lame";
    clip.width = 320;
    clip.height = 240;
    clip.seconds = 2.0;
    testmedia::MakeClip(clip);
    for (int i = 0; i < 500; ++i)
        fs::copy_file(clip.path, work / "files" / ("clip" + std::to_string(1000 + i) + ".avi"));

    int added = 0;
    {
        app::TEngineRun engine;
        app::TMainWindow window({(work / "option.ini").string(), (work / "home").string()});
        window.setRunEngine(&engine);
        window.setMessageSink([](QMessageBox::Icon, const QString&, const QString& text) {
            std::fprintf(stderr, "box: %s\n", text.toUtf8().constData());
        });
        const QString folder = QString::fromStdString((work / "files").string());
        window.setDialogs({{}, {}, [folder](const QString&) { return folder; }});
        window.show();

        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        for (QAction* action : window.findChildren<QAction*>())
            if (action->text() == QStringLiteral("添加整个目录")) {
                QElapsedTimer total;
                total.start();
                gap.start();
                tick.start(1);
                action->trigger();
                while (window.addingUnderWay())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                tick.stop();
                std::printf("add 500 files longest stall ms: %lld\n", static_cast<long long>(longest));
                std::printf("add 500 files total s: %.2f\n", static_cast<double>(total.elapsed()) / 1000.0);
                break;
            }
        added = window.jobModel().rowCount();
        window.clearJobs();
    }
    platform::MainThread::SetWakeUpHook({});
    if (added != 500) {
        std::fprintf(stderr, "bench: %d of 500 files were added\n", added);
        return 1;
    }
    return 0;
}
