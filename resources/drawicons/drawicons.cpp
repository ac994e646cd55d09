// Draws the tool's artwork: the eleven 16 x 16 icons as image/NAME.png and the application
// icon as quorvel.ico, into the folder given (by default the current one). The results are
// committed; run this only to change the artwork.
#include "icofile.h"
#include "icons.h"

#include <QDir>
#include <QImage>
#include <QStringList>
#include <cstdio>

int main(int argc, char **argv)
{
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!out.mkpath("image")) {
        std::fprintf(stderr, "drawicons: cannot create %s\n", qPrintable(out.filePath("image")));
        return 1;
    }
    const QStringList names{"Check", "Checkall", "Delall", "Delete", "Down", "Gray",
                            "Green", "Logout",   "Red",    "Save",   "Top"};
    for (const QString &name : names) {
        QImage image = drawIcon(name).convertToFormat(QImage::Format_ARGB32);
        // The tick is stored at 16 bits per channel, the others at 8.
        if (name == "Check")
            image = image.convertToFormat(QImage::Format_RGBA64);
        const QString path = out.filePath("image/" + name + ".png");
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString ico = out.filePath("quorvel.ico");
    if (!writeIco(drawApplicationIcon(), ico)) {
        std::fprintf(stderr, "drawicons: cannot write %s\n", qPrintable(ico));
        return 1;
    }
    return 0;
}
