/*
 * Paints the artwork as QImages: drawIcon() maps each of eleven names to a painter function that
 * draws on a new transparent 16-pixel canvas, and drawApplicationIcon() paints a 32-pixel one. The
 * functions share the canvas, polygon and vertical-gradient helpers, and lamp(), arrow(),
 * redDisc(), tick() and glyph() are reused across icons. An unknown name yields a null image.
 */
#include "icons.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <initializer_list>

// Coordinates are in pixels; outlines sit on half pixels so that one-pixel lines stay sharp.

static QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Pixels left unpainted stay at alpha 0, the value writeIco's mask marks as transparent.
    image.fill(Qt::transparent);
    return image;
}

static QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QVector<QPointF>(points);
}

static QLinearGradient vertical(qreal top, qreal bottom, const QColor &from, const QColor &to)
{
    // The gradient runs along y only, so the colour changes from top to bottom and stays the same
    // across each row.
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A round lamp: shaded body, dark rim, and a white gloss fading downwards from the top.
static QImage lamp(const QColor &top, const QColor &bottom, const QColor &rim)
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(rim, 1));
    p.setBrush(vertical(1, 15, top, bottom));
    // The rectangle spans 0.5 to 15.5 and the 1-pixel pen is centred on it, so the rim covers
    // pixel rows and columns 0 through 15.
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(Qt::NoPen);
    // The gloss fades from alpha 230 at y 1.5 to 20 at y 8, the bottom of its 6.5-pixel-high
    // ellipse.
    p.setBrush(vertical(1.5, 8, QColor(255, 255, 255, 230), QColor(255, 255, 255, 20)));
    p.drawEllipse(QRectF(3.5, 1.5, 9, 6.5));
    return image;
}

// The red disc under the Delete and Delete all signs.
static void redDisc(QPainter &p)
{
    p.setPen(QPen(QColor(120, 10, 10), 1));
    p.setBrush(vertical(1, 15, QColor(240, 70, 60), QColor(180, 10, 10)));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
}

// An orange arrow pointing down onto a bar; `up` mirrors it.
static QImage arrow(bool up)
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (up) {
        // Translating before scaling maps y to 16 minus y, so the tip at y 12 lands at 4 and the
        // bar from 13.5 to 15.5 lands at 0.5 to 2.5.
        p.translate(0, 16);
        p.scale(1, -1);
    }
    const QPolygonF shape = polygon(
        {{5.5, 0.5}, {10.5, 0.5}, {10.5, 5.5}, {14.5, 5.5}, {8, 12}, {1.5, 5.5}, {5.5, 5.5}});
    // A miter join keeps the arrow's corners pointed rather than rounded.
    p.setPen(QPen(QColor(150, 60, 0), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(vertical(0, 12, QColor(255, 190, 70), QColor(240, 110, 0)));
    p.drawPolygon(shape);
    p.setBrush(QColor(240, 110, 0));
    p.drawRect(QRectF(1.5, 13.5, 13, 2));
    return image;
}

static QImage logout()
{
    QImage image = canvas(16);
    QPainter p(&image);
    // Antialiasing is still off here, so the frame and the bracket fill whole pixels; drawRect(0,
    // 0, 15, 15) with a 1-pixel pen outlines the outermost pixels.
    p.fillRect(image.rect(), vertical(0, 16, QColor(255, 170, 50), QColor(230, 100, 0)));
    p.setPen(QColor(170, 70, 0));
    p.drawRect(QRect(0, 0, 15, 15));
    const QColor white(Qt::white);
    p.fillRect(QRect(3, 3, 2, 10), white);
    p.fillRect(QRect(3, 3, 6, 2), white);
    p.fillRect(QRect(3, 11, 6, 2), white);
    // Antialiasing is switched on only now, for the slanted edges of the arrow.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawPolygon(polygon({{6, 7}, {10, 7}, {10, 4}, {14, 8}, {10, 12}, {10, 9}, {6, 9}}));
    return image;
}

static QImage prohibition()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    redDisc(p);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    p.drawLine(QPointF(4.8, 4.8), QPointF(11.2, 11.2));
    return image;
}

static QImage wasteBin()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    redDisc(p);
    // Only the disc is antialiased; the lid and body are drawn with it off so their edges stay on
    // whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor white(Qt::white);
    p.fillRect(QRect(7, 3, 2, 1), white);
    p.fillRect(QRect(4, 4, 8, 1), white);
    p.fillRect(QRect(5, 6, 6, 7), white);
    p.setPen(QColor(200, 40, 30));
    p.drawLine(6, 7, 6, 11);
    p.drawLine(8, 7, 8, 11);
    p.drawLine(10, 7, 10, 11);
    return image;
}

// A green tick through the three points, with a dark edge so that it stands out on light panels.
static void tick(QPainter &p, const QPolygonF &points, qreal width)
{
    QPainterPath path;
    path.addPolygon(points);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    // The dark stroke is 1.5 wider and drawn first, leaving a 0.75-pixel border on each side once
    // the bright stroke is painted over it.
    p.setPen(QPen(QColor(20, 90, 20), width + 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(60, 190, 40), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

static QImage check()
{
    QImage image = canvas(16);
    QPainter p(&image);
    tick(p, polygon({{2.5, 8.5}, {6, 12}, {13.5, 3.5}}), 2.5);
    return image;
}

// Draws rows of a bitmap; '#' marks a pixel.
static void glyph(QPainter &p, int x, int y, std::initializer_list<const char *> rows, QColor c)
{
    // Each string is one row, starting at x; any character other than '#' leaves its pixel
    // transparent, so "#.#" at x 2 fills pixels 2 and 4.
    for (const char *row : rows) {
        for (int i = 0; row[i]; ++i) {
            if (row[i] == '#')
                p.fillRect(x + i, y, 1, 1, c);
        }
        ++y;
    }
}

static QImage checkAll()
{
    QImage image = canvas(16);
    QPainter p(&image);
    const QColor ink(30, 30, 60);
    // Three 3-by-5 bitmaps sit at x 2, 6 and 10 in rows 0 to 4, leaving the lower half for the
    // tick.
    glyph(p, 2, 0, {".#.", "#.#", "###", "#.#", "#.#"}, ink);
    glyph(p, 6, 0, {"##.", "#.#", "##.", "#.#", "##."}, ink);
    glyph(p, 10, 0, {".##", "#..", "#..", "#..", ".##"}, ink);
    tick(p, polygon({{3, 11}, {6, 14}, {13, 7.5}}), 2);
    return image;
}

static QImage floppy()
{
    QImage image = canvas(16);
    QPainter p(&image);
    p.fillRect(image.rect(), vertical(0, 16, QColor(70, 130, 230), QColor(30, 80, 180)));
    p.setPen(QColor(15, 40, 110));
    p.drawRect(QRect(0, 0, 15, 15));
    p.fillRect(QRect(3, 1, 10, 2), QColor(245, 140, 20));
    p.fillRect(QRect(3, 3, 10, 5), Qt::white);
    p.fillRect(QRect(4, 10, 8, 5), QColor(190, 190, 195));
    p.fillRect(QRect(9, 11, 2, 3), QColor(15, 40, 110));
    return image;
}

QImage drawIcon(const QString &name)
{
    if (name == "Gray")
        return lamp(QColor(200, 200, 200), QColor(120, 120, 120), QColor(80, 80, 80));
    if (name == "Green")
        return lamp(QColor(0, 110, 20), QColor(170, 230, 40), QColor(0, 60, 10));
    if (name == "Red")
        return lamp(QColor(210, 20, 10), QColor(255, 160, 30), QColor(110, 10, 0));
    if (name == "Down")
        return arrow(false);
    if (name == "Top")
        return arrow(true);
    if (name == "Logout")
        return logout();
    if (name == "Delete")
        return prohibition();
    if (name == "Delall")
        return wasteBin();
    if (name == "Check")
        return check();
    if (name == "Checkall")
        return checkAll();
    if (name == "Save")
        return floppy();
    return QImage();
}

// A sheet of paper with two ticked boxes and a pen lying across it.
QImage drawApplicationIcon()
{
    QImage image = canvas(32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    // The top-right corner is cut from (21.5, 1.5) to (27.5, 7.5), and the next polygon fills that
    // corner's fold in grey.
    p.drawPolygon(polygon({{4.5, 1.5}, {21.5, 1.5}, {27.5, 7.5}, {27.5, 30.5}, {4.5, 30.5}}));
    p.setBrush(QColor(225, 225, 225));
    p.drawPolygon(polygon({{21.5, 1.5}, {21.5, 7.5}, {27.5, 7.5}}));

    for (int y : {5, 14}) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, y + 0.5, 6, 6));
        p.setPen(QPen(QColor(220, 20, 20), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The tick starts inside the 6-pixel box and ends at (15, y - 1), beyond its top-right
        // edge.
        p.drawPolyline(polygon({{8.5, y + 3.0}, {10.5, y + 6.0}, {15, y - 1.0}}));
        p.setPen(QPen(QColor(170, 170, 170), 1));
        p.drawLine(QPointF(17, y + 4.5), QPointF(24, y + 4.5));
    }

    // After these transforms the pen is drawn along its own x axis around (16, 20): the body runs
    // from -5 to 10, the band from 10 to 12.5, and the tip narrows to -10.5.
    p.translate(16, 20);
    p.rotate(-45);
    p.setPen(QPen(QColor(20, 30, 80), 1));
    p.setBrush(vertical(-2, 2, QColor(90, 120, 220), QColor(30, 50, 150)));
    p.drawRect(QRectF(-5, -2, 15, 4));
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(10, -2, 2.5, 4));
    p.setBrush(QColor(240, 200, 140));
    p.drawPolygon(polygon({{-5, -2}, {-10, 0}, {-5, 2}}));
    p.setBrush(QColor(30, 30, 30));
    p.drawPolygon(polygon({{-8, -0.8}, {-10.5, 0}, {-8, 0.8}}));
    return image;
}
