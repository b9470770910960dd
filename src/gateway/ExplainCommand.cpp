// `ravelin explain`: one day row explained from its punches, for a payroll
// dispute. It reads only: no terminal is asked and nothing is written.

#include "CommandStreams.h"
#include "DayExplanation.h"
#include "Fungsi.h"
#include "HeadlessCommand.h"
#include "HeadlessOptions.h"

#include <QJsonDocument>

using namespace CommandStreams;

int HeadlessCommand::explain(const Options& options)
{
    StreamUi ui(m_err);
    Fungsi db(ui);
    if (!db.DbOpen(Fungsi::BuildConnectionString(options.values.db))) {
        writeLine(m_err, QStringLiteral("ravelin explain: database unreachable: ") + db.lastError().message);
        return ExitDatabase;
    }
    const Result<DayExplanation> explained =
        DayExplanation::read(db, options.values.workUnits, options.enrollNo, options.day);
    if (!explained) {
        writeLine(m_err,
                  QStringLiteral("ravelin explain: the database failed: ") + explained.error().message);
        return ExitDatabase;
    }
    if (options.format == Options::Format::Json)
        writeOut(
            QString::fromUtf8(QJsonDocument(explained->json()).toJson(QJsonDocument::Indented)).trimmed());
    else
        writeOut(explained->text());
    return ExitPulled;
}
