#include "app/app_run.h"

#include "app/app_icon.h"
#include "app/engine_run.h"
#include "app/job_table_model.h"
#include "app/main_window.h"
#include "app/preview_panel.h"
#include "app/preview_window.h"
#include "app/video_widget.h"
#include "jobs/job_columns.h"
#include "media/media_shell.h"
#include "platform/main_thread.h"
#include "platform/quit_signals.h"
#include "platform/shell.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

namespace vexa::app {

namespace {

struct TArguments {
    TSettingsLocation location = DefaultSettingsLocation();
    QString smokeScreenshot;
    QString runScreenshot;
    QString previewScreenshot;
    bool reportListed = false;
    bool answerQuestions = false;
    QStringList files;
};

TArguments ParseArguments(const QStringList& args)
{
    TArguments parsed;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        const bool hasValue = i + 1 < args.size();
        if (name == QStringLiteral("--settings") && hasValue)
            parsed.location.IniPath = args[++i].toStdString();
        else if (name == QStringLiteral("--home") && hasValue)
            parsed.location.HomeFolder = args[++i].toStdString();
        else if (name == QStringLiteral("--smoke-screenshot") && hasValue)
            parsed.smokeScreenshot = args[++i];
        else if (name == QStringLiteral("--run-screenshot") && hasValue)
            parsed.runScreenshot = args[++i];
        else if (name == QStringLiteral("--preview-screenshot") && hasValue)
            parsed.previewScreenshot = args[++i];
        else if (name == QStringLiteral("--report-listed"))
            parsed.reportListed = true;
        else if (name == QStringLiteral("--answer-questions"))
            parsed.answerQuestions = true;
        else if (name == QStringLiteral("--"))
            parsed.files << args.mid(i + 1);
        else if (!name.startsWith(QStringLiteral("--")))
            parsed.files << name;
        else
            continue;
        if (name == QStringLiteral("--"))
            break;
    }
    return parsed;
}

// Every caption the user reads in the window.
int MissingCaptionGlyphs(TMainWindow& window)
{
    int missing = MissingGlyphs(window.windowTitle(), window.font());
    for (const QLabel* label : window.findChildren<QLabel*>())
        missing += MissingGlyphs(label->text(), label->font());
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        missing += MissingGlyphs(button->text(), button->font());
    for (const QAction* action : window.findChildren<QAction*>())
        missing += MissingGlyphs(action->text(), window.menuBar()->font());
    for (const QTabWidget* tabs : window.findChildren<QTabWidget*>())
        for (int i = 0; i < tabs->count(); ++i)
            missing += MissingGlyphs(tabs->tabText(i), tabs->font());
    return missing;
}

// Runs `step` on the main loop every `intervalMs` with the time since the
// start until it returns true. Past `timeoutMs` (0: no limit) it prints
// "timeout=1" and closes the window instead.
void Poll(TMainWindow& window, int intervalMs, qint64 timeoutMs, std::function<bool(qint64 elapsedMs)> step)
{
    auto* timer = new QTimer(&window);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // A step that closes the window may wait in a question box, whose event
    // loop fires the timer again: a step never runs inside itself.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, &window,
                     [&window, timer, clock, busy, timeoutMs, step = std::move(step)] {
                         if (*busy)
                             return;
                         *busy = true;
                         if (timeoutMs > 0 && clock->elapsed() > timeoutMs) {
                             std::printf("timeout=1\n");
                             std::fflush(stdout);
                             timer->stop();
                             window.close();
                         } else if (step(clock->elapsed())) {
                             timer->stop();
                         }
                         *busy = false;
                     });
    timer->start(intervalMs);
}

// What the screen shows of the window, or the window's own picture where the
// screen cannot be read.
QPixmap GrabScreen(TMainWindow& window)
{
    window.repaint();
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QWindow* handle = window.windowHandle())
        if (QScreen* screen = handle->screen())
            shot = screen->grabWindow(window.winId());
    return shot.isNull() ? window.grab() : shot;
}

bool Exposed(TMainWindow& window)
{
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed();
}

void GrabWhenShown(TMainWindow& window, const QString& file)
{
    Poll(window, 50, 0, [&window, file](qint64 elapsed) {
        const bool shown = Exposed(window);
        if (!shown && elapsed < 10000)
            return false;
        const QPixmap shot = GrabScreen(window);
        const bool saved = shot.save(file, "PNG");
        std::printf("caption=%s\n", window.windowTitle().toUtf8().constData());
        std::printf("client=%dx%d\n", window.width(), window.height());
        std::printf("exposed=%d\n", shown ? 1 : 0);
        std::printf("screenshot=%s %dx%d %s\n", file.toUtf8().constData(), shot.width(), shot.height(),
                    saved ? "saved" : "failed");
        std::printf("missing_glyphs=%d\n", MissingCaptionGlyphs(window));
        std::fflush(stdout);
        window.close();
        return true;
    });
}

// Automated run for the X server test: starts the run through the toolbar,
// grabs the window the moment a row first shows progress short of the end
// (on the model's change, so a short run is never missed between polls) and
// again after the run, then prints where each output went and quits.
void RunAndGrab(TMainWindow& window, const QString& file)
{
    // The window's own picture: preview windows stay on top of it on the
    // screen and would hide the rows.
    auto grab = [&window](const QString& path) { return window.grab().save(path, "PNG"); };
    auto duringSaved = std::make_shared<bool>(false);
    TJobTableModel& model = window.jobModel();
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged, &window,
        [&window, &model, file, grab, duringSaved](const QModelIndex& from, const QModelIndex& to) {
            if (*duringSaved || !window.runUnderWay() || from.column() > jcProgress || to.column() < jcProgress)
                return;
            const TJobList& jobs = model.Jobs();
            for (int row = from.row(); row <= to.row() && row < jobs.Count(); ++row) {
                const std::string progress = jobs.Cell(row, jcProgress);
                if (progress.empty() || progress == "100%")
                    continue;
                *duringSaved = true;
                // Grabbed once the window has handled the whole
                // report, so every column of the row is filled.
                QMetaObject::invokeMethod(
                    &window,
                    [&window, file, grab, progress] {
                        QString during = file;
                        during.replace(QStringLiteral(".png"), QStringLiteral("-during.png"));
                        std::printf("during=%s %s\n", during.toUtf8().constData(), grab(during) ? "saved" : "failed");
                        std::printf("during_progress=%s\n", progress.c_str());
                        std::printf("during_remaining=%s\n", window.remainingText().toUtf8().constData());
                        std::printf("during_previews=%d\n", static_cast<int>(TWindowPreviewer::OpenWindows().size()));
                        std::fflush(stdout);
                    },
                    Qt::QueuedConnection);
                return;
            }
        });
    Poll(window, 20, 120000, [&window, file, grab, started = false](qint64) mutable {
        const TJobList& jobs = window.jobModel().Jobs();
        if (!started) {
            if (!Exposed(window) || jobs.Count() == 0 || !window.groupEnabled(TMainWindow::cgStart))
                return false;
            started = true;
            std::printf("jobs=%d\n", jobs.Count());
            window.startToolAction()->trigger();
            return false;
        }
        if (window.runUnderWay())
            return false;
        std::printf("after=%s %s\n", file.toUtf8().constData(), grab(file) ? "saved" : "failed");
        for (int row = 0; row < jobs.Count(); ++row)
            std::printf("output=%s/%s %s\n", window.outputFolder().toUtf8().constData(),
                        jobs.Cell(row, jcOutputFile).c_str(), jobs.Cell(row, jcProgress).c_str());
        std::fflush(stdout);
        window.close();
        return true;
    });
}

// Automated preview for the X server test: once the file of the command line
// shows in the preview, presses "播放", grabs the screen while it plays and
// prints where the video area and the picture are in the grab.
void PreviewAndGrab(TMainWindow& window, const QString& file)
{
    Poll(window, 50, 90000, [&window, file, playing = false](qint64) mutable {
        TVideoWidget* video = window.videoArea();
        if (!playing) {
            if (!Exposed(window) || !video->hasPicture() || window.player().FileName().empty())
                return false;
            playing = true;
            window.previewPanel()->playButton()->click();
            return false;
        }
        // A second into the file: pictures have been coming for a while.
        if (window.player().Paused() || window.player().CurrentPTS() < 1000000 || !video->hasPicture())
            return false;
        const QPixmap shot = GrabScreen(window);
        const bool saved = shot.save(file, "PNG");
        const QPoint area = video->mapTo(&window, QPoint(0, 0));
        const qreal ratio = video->devicePixelRatioF();
        const QRect picture = video->pictureRect();
        std::printf("preview_file=%s\n", window.player().FileName().c_str());
        std::printf("preview_playing=%d\n", window.player().Paused() ? 0 : 1);
        std::printf("video_area=%d,%d,%d,%d\n", area.x(), area.y(), video->width(), video->height());
        std::printf("picture=%d,%d,%d,%d\n", area.x() + static_cast<int>(picture.x() / ratio),
                    area.y() + static_cast<int>(picture.y() / ratio), static_cast<int>(picture.width() / ratio),
                    static_cast<int>(picture.height() / ratio));
        std::printf("screenshot=%s %dx%d %s\n", file.toUtf8().constData(), shot.width(), shot.height(),
                    saved ? "saved" : "failed");
        std::fflush(stdout);
        window.close();
        return true;
    });
}

// Automated start for the X server test of an unclean end: prints the
// process id and, once every file of the command line is listed, how many
// jobs there are; then waits to be killed.
void ReportListed(TMainWindow& window, int files)
{
    std::printf("pid=%d\n", static_cast<int>(QCoreApplication::applicationPid()));
    std::fflush(stdout);
    Poll(window, 50, 0, [&window, files](qint64) {
        if (window.jobModel().rowCount() < files)
            return false;
        std::printf("listed=%d\n", window.jobModel().rowCount());
        std::fflush(stdout);
        return true;
    });
}

// Automated answers: every question box the window opens is printed and
// answered with its default button, as a user pressing Enter would.
void AnswerQuestions(TMainWindow& window)
{
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->defaultButton())
            return;
        std::printf("question=%s answer=%s\n", box->text().toUtf8().constData(),
                    box->defaultButton()->text().toUtf8().constData());
        std::fflush(stdout);
        box->defaultButton()->click();
    });
    timer->start(100);
}

}  // namespace

std::unique_ptr<QTranslator> ToolkitTranslator(const QLocale& locale)
{
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder))
        return nullptr;
    return translator;
}

void SetProcessLocale()
{
    std::setlocale(LC_ALL, "");
    // Texts, sorting and character classes follow the user; numbers do not:
    // rates such as "29.97" are read and written with a point everywhere.
    std::setlocale(LC_NUMERIC, "C");
}

int RunApplication(int argc, char* argv[])
{
    platform::MainThread::SetCurrentAsMain();
    QApplication app(argc, argv);
    // After the application object, which takes the user's locale whole.
    SetProcessLocale();
    // The toolkit's own dialogs (file choosers, message box buttons) speak
    // the user's language, as the window does.
    const std::unique_ptr<QTranslator> toolkitTexts = ToolkitTranslator(QLocale::system());
    if (toolkitTexts)
        QCoreApplication::installTranslator(toolkitTexts.get());
    app.setApplicationName(QString::fromUtf8(kAppTitle));
    app.setWindowIcon(AppIcon());
    // Lets the desktop match the window to vexa.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vexa"));
    const TArguments args = ParseArguments(QCoreApplication::arguments());

    // Workers hand work to the main thread; wake the event loop to run it.
    platform::MainThread::SetWakeUpHook([&app] {
        QMetaObject::invokeMethod(
            &app, [] { platform::MainThread::CheckSynchronize(); }, Qt::QueuedConnection);
    });
    if (args.smokeScreenshot.isEmpty() && args.runScreenshot.isEmpty() && args.previewScreenshot.isEmpty())
        platform::InstallShell(std::make_unique<MediaShell>());
    else
        platform::InstallShell(std::make_unique<platform::RecordingShell>());

    InstallPreviewWindows();
    // SIGINT and SIGTERM end the application as closing its windows does
    // (which stops the preview and a run), also from inside a dialog, and
    // without a question nobody is there to answer.
    platform::TQuitSignals quitSignals;
    QSocketNotifier quitNotifier(quitSignals.Fd(), QSocketNotifier::Read);
    quitNotifier.setEnabled(quitSignals.Fd() >= 0);
    TMainWindow* mainWindow = nullptr;
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [&quitNotifier, &mainWindow] {
        quitNotifier.setEnabled(false);
        if (mainWindow)
            mainWindow->closeUnasked();
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    int rc = 0;
    {
        // Declared before the window: it outlives the window's last use.
        TEngineRun engine;
        TMainWindow window(args.location);
        mainWindow = &window;
        window.setRunEngine(&engine);
        window.show();
        // The automated runs are never left waiting for a person.
        if (args.answerQuestions || !args.smokeScreenshot.isEmpty() || !args.runScreenshot.isEmpty() ||
            !args.previewScreenshot.isEmpty())
            AnswerQuestions(window);
        // The files of the command line join the list the session restored,
        // never one that a restore would then replace.
        QTimer::singleShot(0, &window, [&window, files = args.files] {
            window.startSession();
            if (!files.isEmpty())
                window.openFiles(files);
        });
        if (!args.smokeScreenshot.isEmpty())
            GrabWhenShown(window, args.smokeScreenshot);
        if (!args.runScreenshot.isEmpty())
            RunAndGrab(window, args.runScreenshot);
        if (args.reportListed)
            ReportListed(window, static_cast<int>(args.files.size()));
        if (!args.previewScreenshot.isEmpty())
            PreviewAndGrab(window, args.previewScreenshot);
        rc = app.exec();
        mainWindow = nullptr;
    }
    SetPreviewerFactory({});
    platform::MainThread::SetWakeUpHook({});
    platform::InstallShell(nullptr);
    return rc;
}

}  // namespace vexa::app
