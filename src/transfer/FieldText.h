#pragma once

#include "SqlText.h"

#include <QString>
#include <QVariant>

/// A value read from a result set as text: NULL gives the empty text.
inline QString textOf(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

/// textOf(value), escaped for use between quotes in a statement.
inline QString escapedTextOf(const QVariant& value)
{
    return SqlText::escape(textOf(value));
}
