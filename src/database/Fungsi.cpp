#include "Fungsi.h"

#include "UiServices.h"

// Placeholder until the MySQL layer lands: nothing opens.
struct Fungsi::Private
{
};

Fungsi::Fungsi(UiServices& ui) : d(new Private), m_ui(ui) {}

Fungsi::~Fungsi()
{
    delete d;
}

QString Fungsi::BuildConnectionString(const DbSettings& s)
{
    return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=") + s.host + QStringLiteral(";DATABASE=") +
           s.database + QStringLiteral(";UID=") + s.user + QStringLiteral(";PWD=") + s.password +
           QStringLiteral(";PORT=") + s.port + QStringLiteral(";OPTION=3");
}

bool Fungsi::DbOpen(const QString&)
{
    return false;
}

bool Fungsi::DbExecute(const QString&, bool)
{
    return false;
}

Result<RecordSet> Fungsi::query(const QString&)
{
    return Error{kConnectionLostError, QStringLiteral("Lost connection to MySQL server")};
}

bool Fungsi::isOpen() const
{
    return false;
}

void Fungsi::close() {}
