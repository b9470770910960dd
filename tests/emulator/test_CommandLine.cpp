/*
 * Runs a Qt Test case that declares no test functions.
 */
#include <QTest>
class TestCommandLine : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_CommandLine.moc"
