#pragma once

#include <QStringList>
#include <QTextStream>

// rolvan-admin report [--days N] [--format text|csv|json]: how each pool was used over the last N
// local dates (today included; default 7), from the report log in `folder`, against the pool sizes
// of the List.ini there. `arguments` are the ones after "report". Returns the exit code: 0 done,
// 1 failed, 2 wrong usage; either failure writes one line to `err`.
int runReport(const QStringList &arguments, QTextStream &out, QTextStream &err,
              const QString &folder);
