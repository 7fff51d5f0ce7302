#pragma once

#include <QMetaType>

// The verdict of a reachability check (check_point or ping).
enum LoxiCheckResult : int
{
    // The device answered: a result, or an error saying it does not know the command.
    Reachable = 0,
    // No answer in time, not sent, or any other error.
    NotReachable = 1,
};

Q_DECLARE_METATYPE(LoxiCheckResult)
