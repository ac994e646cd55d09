#ifndef ICOFILE_H
#define ICOFILE_H

class QImage;
class QString;

// Writes one 32-bit image with alpha as a Windows icon file (BMP payload with its AND mask).
bool writeIco(const QImage &image, const QString &fileName);

#endif
