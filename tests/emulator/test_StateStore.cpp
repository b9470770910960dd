/*
 * Runs a Qt Test case that declares no test functions.
 */
#include <QTest>
class TestStateStore : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestStateStore)
#include "test_StateStore.moc"
