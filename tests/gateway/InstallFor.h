#pragma once

#include "InstallSettings.h"
#include "TestDatabase.h"

/// Installation settings whose database values reach the test's database.
inline InstallSettings installFor(const TestDatabase& database)
{
    InstallSettings install;
    const DbSettings s = database.settings();
    install.dbHost = s.host;
    install.dbPort = s.port;
    install.dbUser = s.user;
    install.dbPassword = s.password;
    install.dbName = s.database;
    return install;
}
