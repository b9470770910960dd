// How a management window goes back to the main window, and when it may not.

#include "ManagementWindow.h"
#include "TermCtl.h"
#include "TerminalConversation.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

// Needs QTEST_MAIN, since real widgets are shown and closed.
class TestManagementWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goesBackToTheMainWindow();
};

void TestManagementWindow::goesBackToTheMainWindow()
{
    TermCtl control;
    QWidget mainWindow;
    mainWindow.show();

    // The Exit button and a direct close() must behave alike, so both go through the same steps.
    for (const bool byExitButton : {true, false}) {
        auto* window = new QWidget;
        auto* exit = new QPushButton(QStringLiteral("Exit"), window);
        QObject::connect(exit, &QPushButton::clicked, window, [window] { window->close(); });
        QPointer<QWidget> alive(window);
        showManagementWindow(mainWindow, window, control.conversation());
        QVERIFY(!mainWindow.isVisible());
        QVERIFY(window->isVisible());

        {
            // Nothing goes while a conversation runs.
            const TerminalConversation reading(control.conversation());
            // The cast to void gives both branches the same type.
            byExitButton ? exit->click() : void(window->close());
            QVERIFY(window->isVisible());
            QVERIFY(!mainWindow.isVisible());
        }

        byExitButton ? exit->click() : void(window->close());
        QVERIFY(mainWindow.isVisible());
        // The window may be deleted later through the event loop, so this waits instead of
        // checking once.
        QTRY_VERIFY(alive.isNull());
    }
}

QTEST_MAIN(TestManagementWindow)
#include "tst_managementwindow.moc"
