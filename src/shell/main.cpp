#include "Clock.h"
#include "Fungsi.h"
#include "HeadlessCommand.h"
#include "InstallSettings.h"
#include "PasswordProtector.h"
#include "QtUiServices.h"
#include "StoredSettings.h"
#include "frmMain.h"

#include <QApplication>
#include <QSettings>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (HeadlessCommand::wantsHeadless(arguments)) {
        QCoreApplication app(argc, argv);
        return HeadlessCommand(QCoreApplication::applicationFilePath()).run(arguments);
    }

    QApplication app(argc, argv);
    const QString executable = StoredSettings::sectionFor(QCoreApplication::applicationFilePath());
    QApplication::setApplicationName(executable);

    QtUiServices ui;
    Fungsi db(ui);
    const auto store = StoredSettings::openUserStore();
    PasswordProtector protector(PasswordProtector::defaultKeyFilePath());
    StoredSettings settings(*store, executable, protector);
    const SystemClock clock;

    frmMain window(frmMain::Services{ui, db, settings, InstallSettings::load(), clock, executable});
    ui.setParentWidget(&window);
    window.show();
    return QApplication::exec();
}
