#ifndef ICONS_H
#define ICONS_H

class QImage;
class QString;

// The artwork of the tool: the 16 x 16 icons by file name (without ".png"), and the
// 32 x 32 application icon.
QImage drawIcon(const QString &name);
QImage drawApplicationIcon();

#endif
