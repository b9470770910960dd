#include "Autopilot.h"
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

    switch (HeadlessCommand::classify(arguments)) {
    case HeadlessCommand::Launch::Headless: {
        QCoreApplication app(argc, argv);
        return HeadlessCommand(QCoreApplication::applicationFilePath()).run(arguments);
    }
    case HeadlessCommand::Launch::Usage:
        // Decided before any window toolkit starts, so that a mistyped command
        // on a machine without a display ends here too.
        return HeadlessCommand(QString::fromLocal8Bit(argv[0]))
            .printUsageError(QStringLiteral("unknown command or option: ") +
                             arguments.join(QLatin1Char(' ')));
    case HeadlessCommand::Launch::Window:
        break;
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
    // A display nobody can click (the demo, the guide's pictures) is worked
    // by the script of RAVELIN_AUTOPILOT.
    Autopilot::startFromEnvironment(&app);
    return QApplication::exec();
}
