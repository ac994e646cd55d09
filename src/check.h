#ifndef CHECK_H
#define CHECK_H

#include <QString>

// One table row's check: its command line and its state (-1 pending, 0 failed, 1 succeeded).
struct Check {
    QString command;
    int state = -1;
    quint64 serial = 0;  // names the check for reports that arrive after rows have moved
    quint64 lastRun = 0; // the newest run of this check; only its report sets the state
};

#endif
