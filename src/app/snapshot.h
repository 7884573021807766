#pragma once
// Snapshots of the preview: the name of the next snapshot file and the four
// picture types it can be written as.
#include "platform/bitmap.h"

#include <QImage>

#include <string>

namespace vexa::app {

enum TSnapshotType { stBMP, stJPG, stGIF, stPNG };

// "BMP", "JPG", "GIF", "PNG"; any other text is stBMP.
TSnapshotType SnapshotTypeFromText(const std::string& text);
const char* SnapshotTypeText(TSnapshotType type);
// ".bmp", ".jpg", ".gif", ".png".
const char* SnapshotExtension(TSnapshotType type);

// folder/B_N.ext, B the input's file name without folder and extension, N
// the smallest number from 1 up that names no existing file (so gaps left by
// deleted snapshots are filled first).
std::string NextSnapshotName(const std::string& folder, const std::string& inputFile, TSnapshotType type);

// The bitmap's rows seen as a QImage without copying; valid while the bitmap
// keeps its size. The writable form lets a painter draw on the bitmap.
QImage BitmapImage(const platform::Bitmap& bitmap);
QImage BitmapImage(platform::Bitmap& bitmap);

// Writes the picture: BMP as a 24-bit bitmap, JPG at the imaging library's
// default quality, GIF with 256 colours from giflib's quantiser, PNG.
// Raises vexa::Error with the reason when the file cannot be written; no
// partial file is left behind.
void SavePicture(const platform::Bitmap& bitmap, const std::string& file, TSnapshotType type);

}  // namespace vexa::app
