#pragma once
// The program's icon, drawn from one description of its shapes: painted for
// the window and for the icon theme's fixed sizes, and written as SVG for the
// theme's scalable size, so every size shows the same picture.
#include <QIcon>
#include <QImage>

#include <string>

namespace vexa::app {

QImage AppIconImage(int side);
std::string AppIconSvg();  // 256 x 256 user units
QIcon AppIcon();           // painted at the usual window-icon sizes

}  // namespace vexa::app
