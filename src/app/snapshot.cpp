/*
 * Writes a bitmap of three bytes per pixel as BMP, JPG, PNG or GIF, and names snapshot files.
 * kTypes is indexed by TSnapshotType, so the enum order and the table order must match.
 * SavePicture sends GIF to giflib, which reduces the picture to a 256-entry palette, and the other
 * types to QImageWriter over a zero-copy QImage view. On failure both paths remove the file they
 * started and then raise through RaiseFmt.
 */
#include "app/snapshot.h"

#include "platform/error.h"
#include "platform/paths.h"

#include <QFile>
#include <QImageWriter>

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vexa::app {

namespace {

struct TTypeInfo {
    const char* text;
    const char* extension;
    const char* writerFormat;
};

// Rows follow stBMP, stJPG, stGIF, stPNG. GIF has no Qt format because SavePicture never passes it
// to SaveWithQt.
constexpr TTypeInfo kTypes[] = {
    {"BMP", ".bmp", "BMP"},
    {"JPG", ".jpg", "JPG"},
    {"GIF", ".gif", nullptr},
    {"PNG", ".png", "PNG"},
};

[[noreturn]] void RaiseCreate(const std::string& file, const std::string& reason)
{
    RaiseFmt("Cannot create file \"%s\". %s", file.c_str(), reason.c_str());
}

void RemovePartial(const std::string& file)
{
    std::error_code ignored;
    // The error_code overload does not throw, so cleanup cannot replace the error about to be
    // raised. A file that is already missing is ignored.
    std::filesystem::remove(file, ignored);
}

void SaveWithQt(const platform::Bitmap& bitmap, const std::string& file, TSnapshotType type)
{
    QFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseCreate(file, out.errorString().toStdString());
    QImageWriter writer(&out, kTypes[type].writerFormat);
    // The bitmap has no alpha: the writers store it as 24-bit colour.
    if (!writer.write(BitmapImage(bitmap))) {
        const std::string reason = writer.errorString().toStdString();
        out.close();
        RemovePartial(file);
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), reason.c_str());
    }
    out.close();
}

const char* GifText(int error)
{
    const char* text = GifErrorString(error);
    return text ? text : "Unknown error.";
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

void SaveGif(const platform::Bitmap& bitmap, const std::string& file)
{
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    // GifQuantizeBuffer takes separate red, green and blue planes, and indexes receives one
    // palette index per pixel. For example, 640x480 needs four vectors of 307,200 bytes.
    std::vector<GifByteType> r(count), g(count), b(count), indexes(count);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            // Each pixel is three bytes in blue, green, red order, so byte 3x of a row is blue.
            b[i] = row[3 * x];
            g[i] = row[3 * x + 1];
            r[i] = row[3 * x + 2];
        }
    }
    // Asks for 256 colours, and the map below is always built with 256 entries to match the 8-bit
    // depth given to EGifPutScreenDesc.
    int colours = 256;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &colours, r.data(), g.data(), b.data(),
                          indexes.data(), palette.data()) != GIF_OK)
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), "The colours cannot be reduced.");
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(256, palette.data()));
    if (!map)
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), GifText(E_GIF_ERR_NOT_ENOUGH_MEM));

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        RaiseCreate(file, std::strerror(errno));
    int error = 0;
    // Once this succeeds, the GifFileType owns fd and closing it closes the descriptor.
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpenFileHandle(fd, &error));
    if (!gif) {
        ::close(fd);
        RemovePartial(file);
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), GifText(error));
    }
    bool ok = EGifPutScreenDesc(gif.get(), w, h, 8, 0, map.get()) == GIF_OK &&
              EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif.get(), indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(w), w) == GIF_OK;
    // The error is read here because the handle is gone after the close below.
    const int putError = ok ? 0 : gif->Error;
    // Closing writes the trailer, which can fail on a full disk as well.
    int closeError = 0;
    // release() hands the handle to EGifCloseFile, so GifCloser does not close it a second time.
    const bool closed = EGifCloseFile(gif.release(), &closeError) == GIF_OK;
    if (!ok || !closed) {
        RemovePartial(file);
        // A failed put reports its own error; otherwise the close's error is reported.
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), GifText(ok ? closeError : putError));
    }
}

}  // namespace

TSnapshotType SnapshotTypeFromText(const std::string& text)
{
    // The match is exact and case-sensitive; text with no match gives stBMP.
    for (int t = stBMP; t <= stPNG; ++t)
        if (text == kTypes[t].text)
            return static_cast<TSnapshotType>(t);
    return stBMP;
}

const char* SnapshotTypeText(TSnapshotType type)
{
    return kTypes[type].text;
}

const char* SnapshotExtension(TSnapshotType type)
{
    return kTypes[type].extension;
}

std::string NextSnapshotName(const std::string& folder, const std::string& inputFile, TSnapshotType type)
{
    std::string base = platform::ExtractFileName(inputFile);
    const std::string ext = platform::ExtractFileExt(base);
    // For the input /v/clip.mp4, type PNG and an existing clip_1.png, the loop below returns
    // folder/clip_2.png.
    base.resize(base.size() - ext.size());
    for (unsigned n = 1;; ++n) {
        std::string name = folder + "/" + base + "_" + std::to_string(n) + SnapshotExtension(type);
        if (!platform::FileExists(name))
            return name;
    }
}

QImage BitmapImage(const platform::Bitmap& bitmap)
{
    // The const-data constructor makes a read-only image, so any write to it detaches into a copy
    // and leaves the bitmap as it was.
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

QImage BitmapImage(platform::Bitmap& bitmap)
{
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
}

void SavePicture(const platform::Bitmap& bitmap, const std::string& file, TSnapshotType type)
{
    // An empty bitmap is refused before any file is opened, so nothing is created.
    if (bitmap.Empty())
        RaiseFmt("Cannot write the picture \"%s\". %s", file.c_str(), "There is no picture.");
    if (type == stGIF)
        SaveGif(bitmap, file);
    else
        SaveWithQt(bitmap, file, type);
}

}  // namespace vexa::app
