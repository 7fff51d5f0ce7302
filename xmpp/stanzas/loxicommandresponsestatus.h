#pragma once

#include <QMetaType>

// How a command sent to a device ended.
enum LoxiCommandResponseStatus
{
    // The answer was of type result.
    LoxiCommandResult = 0,
    // The answer was of type error.
    LoxiCommandError = 1,
    // No answer in time.
    LoxiCommandNoAnswer = 2,
};

Q_DECLARE_METATYPE(LoxiCommandResponseStatus)
