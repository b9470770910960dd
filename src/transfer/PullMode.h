#pragma once

#include <QtGlobal>

/// Which records a pull hands to the merge.
enum class PullMode : qint16
{
    All = 1,
    ThisMonth = 2,
    Today = 3
};
