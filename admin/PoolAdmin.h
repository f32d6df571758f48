#pragma once

#include "ops/ReportLog.h"
#include "store/Store.h"

#include <QTextStream>

#include <functional>

// The operator's commands on the pools of one List.ini, through the store as the console uses it.
// cdset.ini, which holds the store key, is the one beside the List.ini. Results go to `out` as
// text; failures are thrown as Error. Resets and deletions that end a holding go to the usage
// report, as the console's do.
class PoolAdmin final
{
public:
    PoolAdmin(const QString &listPath, QTextStream &out);
    Q_DISABLE_COPY_MOVE(PoolAdmin)

    // One key a line, as the console's key box takes them (addPastedKeys): the good keys are
    // saved, and a CommandError then names each refused line, one a line. The input functions are
    // called only once the arguments have passed their checks, so that nobody types in vain.
    void addKeys(const QString &gameType, const std::function<QString()> &lines);
    void addAccount(const QString &service, const QString &id,
                    const std::function<QString()> &password);
    void list(const QString &section);
    void status();
    // `entry` is a clear key or account ID as list() shows it, or a row number of list().
    void reset(const QString &section, const QString &entry);
    void remove(const QString &section, const QString &entry);

private:
    // The entry an operator's ENTRY names: the clear key of a CD key, the entry name of an account.
    struct Picked
    {
        QString gameType; // empty for an account
        QString name;
        qsizetype row;
        QString holderIp;
    };
    Picked pick(const QString &section, const QString &entry);
    void requireList();
    void requirePool(const QString &section);

    Store m_store;
    ReportLog m_report;
    QTextStream &m_out;
};

// The canonical spelling of a CD-key game type given in any letter case; empty for any other name.
QString gameTypeNamed(const QString &name);
