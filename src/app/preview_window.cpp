/*
 * Shows conversion previews in a tool window per task without ever making the conversion thread
 * wait on the GUI. TWindowPreviewer::PaintFrame runs on a conversion thread: under TShared's mutex
 * it replaces the pending bitmap and posts TShared::Show to the main thread, but only when no show
 * is already queued. Show takes the latest bitmap, creates the TPreviewWindow on first need, wraps
 * the bitmap in a QImage without copying and passes it to showFrame. The closed flag is set by the
 * window and read by PaintFrame, and the previewer's destructor queues a last Show that deletes
 * the window.
 */
#include "app/preview_window.h"

#include "platform/main_thread.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cstdio>
#include <mutex>

namespace vexa::app {

namespace {

// Main-thread only, like the windows themselves.
QList<TPreviewWindow*>& Windows()
{
    // Every window Show creates is appended here, and every window it deletes is removed.
    static QList<TPreviewWindow*> windows;
    return windows;
}

}  // namespace

QString PreviewCaption(int64_t ptsUs)
{
    // Negative times show as zero. Example: 3,723,456,789 us is 3723 s and 456 ms, so the caption
    // is 01:02:03.456.
    const int64_t us = ptsUs < 0 ? 0 : ptsUs;
    const int64_t seconds = us / 1000000;
    const int ms = static_cast<int>((us / 1000) % 1000);
    char text[40];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d.%.3d", static_cast<int>((seconds / 3600) % 24),
                  static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60), ms);
    return QString::fromLatin1(text);
}

TPreviewWindow::TPreviewWindow(std::shared_ptr<std::atomic<bool>> closed)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowSystemMenuHint),
      closed_(std::move(closed))
{
    setObjectName(QStringLiteral("TPreviewer"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewWindow::showFrame(const QImage& picture, int64_t ptsUs)
{
    // A null picture_ means nothing has been shown yet, so the first frame sizes and centres the
    // window. Later frames do this only when the frame size changes, which keeps a window the user
    // dragged where they left it.
    const bool first = picture_.isNull();
    picture_ = picture;
    setWindowTitle(PreviewCaption(ptsUs));
    if (first || size() != picture_.size()) {
        setFixedSize(picture_.size());
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    if (!isVisible())
        show();
    update();
}

void TPreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (picture_.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, picture_);
}

void TPreviewWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves the window where it can; otherwise we do.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    // The offset of the press from the frame's top-left lets mouseMoveEvent carry the frame with
    // the cursor instead of jumping its corner to it.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewWindow::mouseMoveEvent(QMouseEvent* event)
{
    // A move without the left button held ends a manual drag, so the window stops following the
    // cursor.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - dragOffset_);
    else
        dragging_ = false;
}

void TPreviewWindow::closeEvent(QCloseEvent* event)
{
    // The shared flag stops Show from showing frames and makes PaintFrame return false from then
    // on.
    closed_->store(true);
    event->accept();
}

struct TWindowPreviewer::TShared {
    std::mutex lock;
    std::shared_ptr<const platform::Bitmap> next;  // waiting to be shown
    int64_t nextPts = 0;
    bool posted = false;               // a show is queued for the main thread
    bool gone = false;                 // the previewer was freed: the window goes
    TPreviewWindow* window = nullptr;  // main thread only
    // Set by the window when the user closes it; read by the conversion.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);

    // Main thread: shows the latest picture, or takes the window away.
    void Show()
    {
        std::shared_ptr<const platform::Bitmap> picture;
        int64_t pts = 0;
        bool remove = false;
        {
            std::lock_guard<std::mutex> g(lock);
            // This is cleared under the lock, so any PaintFrame after this point posts a fresh
            // Show for its bitmap.
            posted = false;
            picture = std::move(next);
            pts = nextPts;
            remove = gone;
        }
        if (remove) {
            if (window) {
                Windows().removeAll(window);
                delete window;
                window = nullptr;
            }
            return;
        }
        if (!picture || closed->load())
            return;
        if (!window) {
            window = new TPreviewWindow(closed);
            Windows().append(window);
        }
        // The image holds the bitmap itself: no copy of the picture.
        const auto* held = new std::shared_ptr<const platform::Bitmap>(picture);
        // The heap shared_ptr keeps the bitmap alive while any copy of this QImage exists,
        // including the window's picture_. The lambda frees it when Qt releases the image data.
        const QImage image(
            picture->Bits(), picture->Width(), picture->Height(), picture->Stride(), QImage::Format_BGR888,
            [](void* p) { delete static_cast<std::shared_ptr<const platform::Bitmap>*>(p); },
            const_cast<void*>(static_cast<const void*>(held)));
        window->showFrame(image, pts);
    }

    void Post(std::unique_lock<std::mutex>& g, const std::shared_ptr<TShared>& self)
    {
        // A queued Show reads whatever next holds when it runs, so one post covers every frame
        // that arrives before then. Frames replaced in the meantime are never shown.
        if (posted)
            return;
        posted = true;
        g.unlock();
        // Capturing the shared_ptr keeps TShared alive until Show runs, even after the previewer
        // itself is destroyed.
        platform::MainThread::Post([self] { self->Show(); });
    }
};

TWindowPreviewer::TWindowPreviewer() : shared_(std::make_shared<TShared>()) {}

TWindowPreviewer::~TWindowPreviewer()
{
    // The window lives and dies on the main thread.
    std::unique_lock<std::mutex> g(shared_->lock);
    // gone makes the queued Show delete the window, and resetting next drops the pending bitmap at
    // once. If a show is already posted, that show performs the removal.
    shared_->gone = true;
    shared_->next.reset();
    shared_->Post(g, shared_);
}

bool TWindowPreviewer::PaintFrame(const std::shared_ptr<const platform::Bitmap>& ABitmap, int, int64_t APTS)
{
    // false tells the engine that the user closed this task's preview. A null or empty bitmap is
    // skipped, but the preview goes on.
    if (shared_->closed->load())
        return false;
    if (!ABitmap || ABitmap->Empty())
        return true;
    std::unique_lock<std::mutex> g(shared_->lock);
    shared_->next = ABitmap;
    shared_->nextPts = APTS;
    shared_->Post(g, shared_);
    return true;
}

QList<TPreviewWindow*> TWindowPreviewer::OpenWindows()
{
    // Returns a copy of the unguarded list, so call it on the main thread only.
    return Windows();
}

void InstallPreviewWindows()
{
    SetPreviewerFactory([] { return std::make_unique<TWindowPreviewer>(); });
}

}  // namespace vexa::app
