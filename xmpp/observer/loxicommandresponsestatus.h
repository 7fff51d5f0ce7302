#pragma once

// How a command sent to a device ended.
enum LoxiCommandResponseStatus : int
{
    LoxiResponseResult = 0,  // the device answered with an IQ of type result
    LoxiResponseError = 1,   // the device answered with an error
    LoxiResponseTimeout = 2, // no answer within the command's time-out
};
