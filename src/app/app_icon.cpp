/*
 * Describes the application icon once, as a list of shapes on a 256-unit grid, and renders that
 * list two ways: painted with QPainter into a square image of any side, or written out as SVG
 * text. Each shape is a rounded rectangle or a polygon, filled with a vertical gradient from its
 * Top colour to its Bottom colour. AppIcon collects the painted images at seven sizes into one
 * QIcon. Both outputs call Shapes, so a change made there shows up in both the raster and the SVG
 * forms.
 */
#include "app/app_icon.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <sstream>
#include <vector>

namespace vexa::app {

namespace {

// All shape coordinates are in these units. Painting scales by side/256, so for side 32 the scale
// is 0.125 and the 240-unit tile becomes 30 pixels.
constexpr qreal kGrid = 256;

// A rounded rectangle (no points) or a polygon, filled from Top at its box's
// top to Bottom at its box's bottom.
struct TIconShape {
    // For a polygon this is left empty at first and later set to the points' bounding box, which
    // the gradient spans.
    QRectF Box;
    qreal Radius = 0;
    std::vector<QPointF> Points;
    QColor Top;
    QColor Bottom;
};

// A film strip across a blue tile with an arrow through its frame: a video
// that becomes another.
std::vector<TIconShape> Shapes()
{
    std::vector<TIconShape> shapes;
    shapes.push_back({QRectF(8, 8, 240, 240), 48, {}, QColor(0x3d, 0x74, 0xb0), QColor(0x16, 0x2a, 0x4c)});
    shapes.push_back({QRectF(24, 60, 208, 136), 10, {}, QColor(0x14, 0x1c, 0x2b), QColor(0x0a, 0x10, 0x1a)});
    // Six holes along each edge of the strip, at x = 38, 70, …, 198. The last one ends at 214,
    // inside the strip's 24–232 range.
    for (int i = 0; i < 6; ++i) {
        const qreal x = 38 + i * 32;
        shapes.push_back({QRectF(x, 68, 16, 16), 3, {}, QColor(0xee, 0xf2, 0xf8), QColor(0xee, 0xf2, 0xf8)});
        shapes.push_back({QRectF(x, 172, 16, 16), 3, {}, QColor(0xee, 0xf2, 0xf8), QColor(0xee, 0xf2, 0xf8)});
    }
    shapes.push_back({QRectF(36, 94, 184, 68), 6, {}, QColor(0xff, 0xb8, 0x4d), QColor(0xf0, 0x6a, 0x1a)});
    const std::vector<QPointF> arrow{{64, 116}, {146, 116}, {146, 102}, {194, 128}, {146, 154}, {146, 140}, {64, 140}};
    shapes.push_back({{}, 0, arrow, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xf1, 0xe0)});
    // For the arrow this gives the box (64,102) to (194,154), so its gradient runs from y 102 to y
    // 154.
    for (TIconShape& s : shapes)
        if (!s.Points.empty())
            s.Box = QPolygonF(QList<QPointF>(s.Points.begin(), s.Points.end())).boundingRect();
    return shapes;
}

std::string Hex(const QColor& colour)
{
    // HexRgb drops the alpha and gives "#rrggbb", which SVG accepts as a fill or stop colour.
    return colour.name(QColor::HexRgb).toStdString();
}

}  // namespace

QImage AppIconImage(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling the painter lets the fixed 256-unit coordinates fill an image of any side.
    p.scale(side / kGrid, side / kGrid);
    p.setPen(Qt::NoPen);
    for (const TIconShape& s : Shapes()) {
        // In ObjectBoundingMode, 0 to 1 maps to each path's own box from top to bottom. This
        // matches the SVG gradient's default objectBoundingBox units with x1=0, y1=0, x2=0, y2=1.
        QLinearGradient fill(0, 0, 0, 1);
        fill.setCoordinateMode(QGradient::ObjectBoundingMode);
        fill.setColorAt(0, s.Top);
        fill.setColorAt(1, s.Bottom);
        p.setBrush(fill);
        QPainterPath path;
        if (s.Points.empty())
            path.addRoundedRect(s.Box, s.Radius, s.Radius);
        else
            path.addPolygon(QPolygonF(QList<QPointF>(s.Points.begin(), s.Points.end())));
        // addPolygon leaves the outline open, and this joins its last point to its first.
        path.closeSubpath();
        p.drawPath(path);
    }
    p.end();
    return image;
}

std::string AppIconSvg()
{
    const std::vector<TIconShape> shapes = Shapes();
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        << "  <defs>\n";
    // A gradient is written only for shapes whose two colours differ, and its id uses the shape's
    // index, so the url(#gN) reference written below names the same shape.
    for (size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].Top != shapes[i].Bottom)
            svg << "    <linearGradient id=\"g" << i << "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                << "<stop offset=\"0\" stop-color=\"" << Hex(shapes[i].Top) << "\"/>"
                << "<stop offset=\"1\" stop-color=\"" << Hex(shapes[i].Bottom) << "\"/></linearGradient>\n";
    svg << "  </defs>\n";
    for (size_t i = 0; i < shapes.size(); ++i) {
        const TIconShape& s = shapes[i];
        if (s.Points.empty()) {
            // Only rx is written; SVG uses rx for ry when ry is absent, which matches the equal
            // radii painted above.
            svg << "  <rect x=\"" << s.Box.x() << "\" y=\"" << s.Box.y() << "\" width=\"" << s.Box.width()
                << "\" height=\"" << s.Box.height() << "\" rx=\"" << s.Radius << "\"";
        } else {
            svg << "  <polygon points=\"";
            for (size_t k = 0; k < s.Points.size(); ++k)
                svg << (k ? " " : "") << s.Points[k].x() << "," << s.Points[k].y();
            svg << "\"";
        }
        if (s.Top == s.Bottom)
            svg << " fill=\"" << Hex(s.Top) << "\"/>\n";
        else
            svg << " fill=\"url(#g" << i << ")\"/>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

QIcon AppIcon()
{
    QIcon icon;
    // Each size is painted at its own resolution rather than scaled down from 256, and QIcon picks
    // the closest pixmap for the size it is asked to show.
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(side)));
    return icon;
}

}  // namespace vexa::app
