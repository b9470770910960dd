#pragma once

#include <QString>
#include <QVariant>

/// Building SQL text from fixed pieces and values without letting a value
/// change the statement's form.
namespace SqlText {

/// The body of a MySQL string literal: the caller writes the surrounding
/// quotes. Escapes backslash, both quote characters, NUL, CR, LF and Ctrl-Z the
/// way the MySQL client library does.
QString escape(const QString& value);

/// A value the statement writes without quotes: the plain number when the
/// value is a whole or decimal number, NULL for a database NULL, otherwise an
/// escaped, quoted string literal.
QString numberOrLiteral(const QVariant& value);

/// True when text is a plain decimal number (optional sign, digits, optional
/// fraction) that can be written into SQL without quotes.
bool isPlainNumber(const QString& text);

/// True when text is a comma-separated list whose items are each an integer
/// or a single-quoted string without backslashes (a doubled quote stands for
/// one quote): the only forms of the work-unit list that are spliced into a
/// statement. Blanks around items are allowed; an empty list is not.
bool isValidWorkUnitList(const QString& text);

} // namespace SqlText
