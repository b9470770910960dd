#pragma once

#include <QString>

/// The status lines that report a connect, as the window's status frame and
/// the headless command show them.
namespace ConnectionStatus {

/// "Koneksi Database : Sukses" or "Koneksi Database : Gagal".
inline QString databaseText(bool opened)
{
    return opened ? QStringLiteral("Koneksi Database : Sukses") : QStringLiteral("Koneksi Database : Gagal");
}

/// "Koneksi FingerPrint : Sukses" or "Koneksi FingerPrint : Gagal".
inline QString fingerprintText(bool connected)
{
    return connected ? QStringLiteral("Koneksi FingerPrint : Sukses")
                     : QStringLiteral("Koneksi FingerPrint : Gagal");
}

} // namespace ConnectionStatus
