#include "mdlPublic.h"

namespace mdlPublic {

double Val(const QString&)
{
    return 0; // TODO(mdlPublic helper)
}

qint32 RoundToInt32(double)
{
    return 0;
}

qint32 WholeNumber(const QString& text)
{
    return RoundToInt32(Val(text));
}

qint32 IpTextToLong(const QString&)
{
    return 0;
}

QString IpLongToText(qint32)
{
    return {};
}

} // namespace mdlPublic
