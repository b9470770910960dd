/*
 * Runs a Qt Test case that declares no test functions.
 */
#include <QTest>
class TestTerminalHandler : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestTerminalHandler)
#include "test_TerminalHandler.moc"
