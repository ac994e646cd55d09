#include "icofile.h"

#include <QDataStream>
#include <QFile>
#include <QImage>

bool writeIco(const QImage &image, const QString &fileName)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width();
    const int height = argb.height();
    const int maskStride = (width + 31) / 32 * 4;
    const int pixelBytes = width * height * 4;
    const int maskBytes = maskStride * height;
    const int headerBytes = 40;

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);

    // Icon directory with its one entry.
    out << quint16(0) << quint16(1) << quint16(1);
    out << quint8(width) << quint8(height) << quint8(0) << quint8(0);
    out << quint16(1) << quint16(32) << quint32(headerBytes + pixelBytes + maskBytes)
        << quint32(22);

    // Bitmap header: the height counts the colour rows and the mask rows together.
    out << quint32(headerBytes) << qint32(width) << qint32(2 * height) << quint16(1) << quint16(32)
        << quint32(0) << quint32(pixelBytes + maskBytes) << qint32(0) << qint32(0) << quint32(0)
        << quint32(0);

    // Rows run bottom-up, pixels as blue, green, red, alpha.
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < width; ++x)
            out << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x]))
                << quint8(qAlpha(row[x]));
    }

    // The AND mask marks fully transparent pixels, for readers that ignore alpha.
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        QByteArray bits(maskStride, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
        }
        out.writeRawData(bits.constData(), bits.size());
    }
    return out.status() == QDataStream::Ok && file.flush();
}
