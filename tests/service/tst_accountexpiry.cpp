/*
 * Runs the expiry pass of AccountExpiry by calling its timer method directly, so no test waits for
 * the timer. Each test prepares cdset.ini and List.ini through ServiceFixture, with a use time
 * that is too old or unreadable, then checks the holdings, the logged lines or whether the timer
 * still runs. Client times go in as local time text under ID_UseTime.
 */
#include "ServiceFixture.h"
#include "StderrCapture.h"
#include "common/FileLock.h"
#include "service/AccountExpiry.h"

#include <QDateTime>
#include <QtTest>

using namespace Qt::StringLiterals;

// The once-a-minute expiry pass: what it releases, and that a bad record never stops the timer.
class TestAccountExpiry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void expiredClientLosesEverything();
    void unreadableRecordIsLoggedAndTimerGoesOn();
    void lockHeldByAnotherProgramIsNotWaitedFor();
};

namespace {

// Widened before multiplying so that the seconds cannot overflow an int.
QString hoursAgo(int hours)
{
    return QDateTime::currentDateTime()
        .addSecs(-qint64(hours) * 3600)
        .toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace

void TestAccountExpiry::expiredClientLosesEverything()
{
    ServiceFixture f;
    writeFile(f.dir.filePath(u"cdset.ini"_s), "[setup]\ncheck_use_timeout=1\ntimeout_hour=12\n");
    f.accounts.addAccount(u"Steam"_s, u"user"_s, u"pw"_s, 7);
    f.accounts.replaceHoldingsWith(u"Steam"_s, u"user"_s, u"7"_s, u"10.0.0.2"_s);
    // The age is set after the holdings are taken, so it is the value the pass finds. 13 hours
    // against a limit of 12 leaves an hour to spare, whatever time the test takes.
    f.list.file().update(
        [](IniDocument &doc) { doc.setValue(u"ID_UseTime"_s, u"10.0.0.2"_s, hoursAgo(13)); });

    AccountExpiry expiry(f.accounts);
    expiry.start();
    expiry.Timer_Check_TimeOutTimer();
    QVERIFY(f.accounts.Get_UseLoginId_Ip(u"Steam"_s, u"user"_s, u"7"_s).isEmpty());
    QVERIFY(!f.list.file().document().hasEntry(u"ID_UseTime"_s, u"10.0.0.2"_s));
    QVERIFY(expiry.isActive());
}

void TestAccountExpiry::unreadableRecordIsLoggedAndTimerGoesOn()
{
    ServiceFixture f;
    writeFile(f.dir.filePath(u"cdset.ini"_s), "[setup]\ncheck_use_timeout=1\n");
    writeFile(f.listPath(), "[ID_UseTime]\n10.0.0.9=last tuesday\n");

    AccountExpiry expiry(f.accounts);
    expiry.start();
    // Capturing begins after start(), so the one line counted below comes from the pass itself.
    StderrCapture log;
    expiry.Timer_Check_TimeOutTimer();
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(u"TavroCdkey : ProcessExcept : "_s), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(u"10.0.0.9"_s), qPrintable(lines[0]));
    QVERIFY(expiry.isActive());
}

void TestAccountExpiry::lockHeldByAnotherProgramIsNotWaitedFor()
{
    ServiceFixture f;
    writeFile(f.dir.filePath(u"cdset.ini"_s), "[setup]\ncheck_use_timeout=1\ntimeout_hour=12\n");
    f.accounts.addAccount(u"Steam"_s, u"user"_s, u"pw"_s, 7);
    f.accounts.replaceHoldingsWith(u"Steam"_s, u"user"_s, u"7"_s, u"10.0.0.2"_s);
    f.list.file().update(
        [](IniDocument &doc) { doc.setValue(u"ID_UseTime"_s, u"10.0.0.2"_s, hoursAgo(13)); });

    // Never started: the passes in this test are the two direct calls, one with the lock held and
    // one without.
    AccountExpiry expiry(f.accounts);
    StderrCapture log;
    {
        // Released at the end of this block, which the second pass relies on.
        const FileLock other(f.listPath(), IniFile::LockTimeout);
        QElapsedTimer pass;
        pass.start();
        expiry.Timer_Check_TimeOutTimer();
        // The event loop is not held for the writer's lock time.
        QVERIFY(pass.elapsed() < IniFile::LockTimeout.count());
        QCOMPARE(f.accounts.Get_UseLoginId_Ip(u"Steam"_s, u"user"_s, u"7"_s), u"10.0.0.2"_s);
    }
    const QStringList lines = log.lines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(u"tried again at the next pass"_s), qPrintable(lines[0]));

    // The skipped pass must leave the record as it was, so that this one still finds it expired
    // and releases the login.
    expiry.Timer_Check_TimeOutTimer();
    QVERIFY(f.accounts.Get_UseLoginId_Ip(u"Steam"_s, u"user"_s, u"7"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TestAccountExpiry)
#include "tst_accountexpiry.moc"
