#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

/// The XML text of terminal requests, answers and events, handled locally:
/// elements are appended as <Tag>value</Tag> and read back by tag. Text values
/// are escaped so that any text made of XML characters round-trips exactly.
namespace XmlText {

/// True for an XML name made of ASCII letters, digits, '_', '-' and '.',
/// starting with a letter or '_'.
bool isValidTag(const QString& tag);

/// The text with &, <, >, quotes and carriage returns written as references;
/// an Error when it holds a character that XML cannot carry.
Result<QString> escape(const QString& text);

/// Appends <tag>escaped value</tag> to xml. On error xml is unchanged.
Result<void> addText(QString& xml, const QString& tag, const QString& value);
/// Appends <tag>value</tag> with a value that needs no escaping (numbers,
/// base64, true/false). On error xml is unchanged.
Result<void> addRaw(QString& xml, const QString& tag, const QString& value);

/// The text content of the first element named tag, at any depth. Fails when
/// the text is not well-formed before that element, the element is missing,
/// or it holds child elements. A leading XML declaration is allowed; document
/// type declarations are refused.
Result<QString> readText(const QString& xml, const QString& tag);
/// readText() as a signed 32-bit decimal number ("true"/"false" read as 1/0).
Result<qint32> readNumber(const QString& xml, const QString& tag);
/// The number an element's text stands for, as readNumber() reads it; `tag`
/// names the element in the error.
Result<qint32> toNumber(const QString& text, const QString& tag);
/// readText() of several tags in one reading of the text: element i of the
/// result is what readText(xml, tags[i]) gives.
std::vector<Result<QString>> readTexts(const QString& xml, const QStringList& tags);
/// readText() decoded from base64 (white space ignored).
Result<QByteArray> readBytes(const QString& xml, const QString& tag);

/// True when the whole text is well-formed as a sequence of at least one
/// element (with an optional XML declaration in front), with nothing but white
/// space between the elements.
bool isWellFormed(const QString& xml);

} // namespace XmlText
