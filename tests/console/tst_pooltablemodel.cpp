/*
 * Checks which signals PoolTableModel sends when its entries, holders or ticks change, since a
 * view keeps its selection through row insertions, removals and data changes but loses it on a
 * reset. Each test fills a model first and attaches its signal spies afterwards, so the counts
 * cover only the change under test. The helpers entries and shown translate between rows and short
 * "key@holder" texts, which lets a test compare the model directly with the list it was given.
 */
#include "console/PoolTableModel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

// How the views' model follows the pools: the smallest change that shows the new rows, so that
// what the operator selected stays selected.
class TestPoolTableModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refreshChangesOnlyWhatDiffers_data();
    void refreshChangesOnlyWhatDiffers();
    void holdersCostTheHolders();
    void tickingReportsTheRow();
};

namespace {

// Entries from "key" or "key@holder" texts.
QList<PoolTableModel::Entry> entries(const QStringList &keys)
{
    QList<PoolTableModel::Entry> result;
    for (const QString &text : keys) {
        const QString key = text.section(u'@', 0, 0);
        result.append({key, {key}, true, text.section(u'@', 1, 1), 0});
    }
    return result;
}

// Reads through the model's own indexes, with the key in column 1 and the holder in column 2. The
// @ is added only when there is a holder, so the result has the same form as the input of entries.
QStringList shown(const PoolTableModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString holder = model.index(row, 2).data().toString();
        rows.append(model.index(row, 1).data().toString()
                    + (holder.isEmpty() ? QString() : u'@' + holder));
    }
    return rows;
}

} // namespace

void TestPoolTableModel::refreshChangesOnlyWhatDiffers_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("inserts"); // insertions of runs of rows
    QTest::addColumn<int>("removes");
    QTest::addColumn<int>("changes");
    QTest::addColumn<bool>("reset");

    const QStringList abcd = {u"A"_s, u"B"_s, u"C"_s, u"D"_s};
    QTest::newRow("same rows") << abcd << abcd << 0 << 0 << 0 << false;
    QTest::newRow("a holder") << abcd << QStringList{u"A"_s, u"B@10.0.0.2"_s, u"C"_s, u"D"_s} << 0
                              << 0 << 1 << false;
    // E and F are neighbours, so they arrive in a single rowsInserted signal.
    QTest::newRow("keys added at the end, one run")
        << abcd << abcd + QStringList{u"E"_s, u"F"_s} << 1 << 0 << 0 << false;
    QTest::newRow("key added in the middle")
        << abcd << QStringList{u"A"_s, u"X"_s, u"B"_s, u"C"_s, u"D"_s} << 1 << 0 << 0 << false;
    // A is one run, and C with D is the other; B stays between them, so two removals are needed.
    QTest::newRow("two runs removed") << abcd << QStringList{u"B"_s} << 0 << 2 << 0 << false;
    // B and D go separately because C stays between them, and E is then added: two removals and
    // one insertion.
    QTest::newRow("removed and added")
        << abcd << QStringList{u"A"_s, u"C"_s, u"E"_s} << 1 << 2 << 0 << false;
    // All four keys stay but in reverse order, which the model answers with a reset and not with
    // row moves.
    QTest::newRow("another order needs a reset")
        << abcd << QStringList{u"D"_s, u"C"_s, u"B"_s, u"A"_s} << 0 << 0 << 0 << true;
    // An empty model has no selection to keep, and a reset is expected here in place of one large
    // insertion.
    QTest::newRow("from empty") << QStringList{} << abcd << 0 << 0 << 0 << true;
}

void TestPoolTableModel::refreshChangesOnlyWhatDiffers()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, inserts);
    QFETCH(int, removes);
    QFETCH(int, changes);
    QFETCH(bool, reset);

    PoolTableModel model({u"CD Key"_s});
    // Filled before the spies exist, so the signals of this first load are not counted.
    model.setEntries(entries(before));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy wasReset(&model, &QAbstractItemModel::modelReset);

    model.setEntries(entries(after));
    QCOMPARE(shown(model), after);
    QCOMPARE(wasReset.size(), reset ? 1 : 0);
    // After a reset the other counts are not compared, so their zeros in the reset rows of the
    // table carry no meaning.
    if (reset)
        return;
    QCOMPARE(inserted.size(), inserts);
    QCOMPARE(removed.size(), removes);
    QCOMPARE(changed.size(), changes);
}

void TestPoolTableModel::holdersCostTheHolders()
{
    PoolTableModel model({u"CD Key"_s});
    model.setEntries(entries({u"A"_s, u"B@10.0.0.2"_s, u"C"_s}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // B released, C held: two rows change, A is not looked at.
    model.setHolders({{u"C"_s, u"10.0.0.3"_s}, {u"gone"_s, u"10.0.0.9"_s}});
    QCOMPARE(shown(model), (QStringList{u"A"_s, u"B"_s, u"C@10.0.0.3"_s}));
    QCOMPARE(changed.size(), 2);
    // C keeps the same holder and the dropped "gone" had no row, so nothing is sent and the count
    // stays at 2.
    model.setHolders({{u"C"_s, u"10.0.0.3"_s}});
    QCOMPARE(changed.size(), 2);
}

void TestPoolTableModel::tickingReportsTheRow()
{
    PoolTableModel model({u"CD Key"_s});
    model.setEntries(entries({u"A"_s, u"B"_s}));
    QSignalSpy toggled(&model, &PoolTableModel::enabledToggled);
    // The check box sits in column 0, the one with the row number.
    QVERIFY(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable);
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(toggled.size(), 1);
    // The signal carries the key and the new state, not a row number, so a receiver does not
    // depend on how the rows are ordered at that moment.
    QCOMPARE(toggled.at(0), (QVariantList{u"B"_s, false}));
    QCOMPARE(model.index(1, 0).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    // The same state again is no change.
    QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(toggled.size(), 1);
}

QTEST_MAIN(TestPoolTableModel)
#include "tst_pooltablemodel.moc"
