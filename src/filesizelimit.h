#ifndef FILESIZELIMIT_H
#define FILESIZELIMIT_H

#include <QtGlobal>

// The soft limit on the size of a file that this process writes, in bytes; the largest number
// there is where no limit is set (and on Windows, which has none).
qint64 fileSizeLimit();

// From now on a write past that limit fails (EFBIG) instead of ending the tool by SIGXFSZ. The
// signal gets a handler, not an ignore, so that every stage still starts with its default, as
// under a shell; one that the tool was started with ignored stays ignored.
void surviveFileSizeLimit();

#endif
