// Build step: writes the program's icon into an icon theme tree,
//   OUTDIR/hicolor/<n>x<n>/apps/vexa.png and OUTDIR/hicolor/scalable/apps/vexa.svg
#include "app/app_icon.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <fstream>

// Writes the icon set into the directory given as the only argument: a PNG at each of eight sizes
// from 16 to 256 under hicolor/<n>x<n>/apps, then the SVG under hicolor/scalable/apps. A wrong
// argument count exits with 2, and the first folder or file it cannot write exits with 1. If the
// scalable folder cannot be made, the stream is never opened, so the write sets its fail state and
// the check after close reports it.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_app_icon OUTDIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = root + QStringLiteral("%1x%1/apps").arg(side);
        if (!QDir().mkpath(folder) ||
            !vexa::app::AppIconImage(side).save(folder + QStringLiteral("/vexa.png"), "PNG")) {
            std::fprintf(stderr, "make_app_icon: cannot write %s\n", folder.toLocal8Bit().constData());
            return 1;
        }
    }
    const QString scalable = root + QStringLiteral("scalable/apps");
    std::ofstream svg;
    if (QDir().mkpath(scalable))
        svg.open((scalable + QStringLiteral("/vexa.svg")).toLocal8Bit().constData(), std::ios::binary);
    svg << vexa::app::AppIconSvg();
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "make_app_icon: cannot write %s\n", scalable.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
