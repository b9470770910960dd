#pragma once

#include "Result.h"

#include <QByteArrayView>
#include <QString>

/// The private file into which the photo views write a fetched photo before
/// they load it as a picture: one per user and program, owner-only.
namespace PhotoFile {

/// Bytes written for every fetched photo, whatever the photo's real length.
constexpr qsizetype kPhotoBytes = 8192;

/// The user's runtime folder (or, without one, the user's cache folder) with
/// "<application name>-photo.jpg". The folder is created when missing.
QString path();

/// Rewrites the file at `path` from its start with exactly kPhotoBytes bytes:
/// the buffer's bytes, zero-filled or cut to that length. The file is created
/// with owner-only permissions (0600), an existing one is set to them, and a
/// symbolic link in its place is refused.
Result<void> write(const QString& path, QByteArrayView buffer);

} // namespace PhotoFile
