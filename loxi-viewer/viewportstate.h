#pragma once

// Which monitors of the remote side the view shows: the whole desktop (mode 0,
// current display 0) or one display (mode 4, current display 1 ... count). A
// display count of 0 reads as one display.
struct ViewPortState
{
    bool multiScreen = true;
    int mode = 0;
    int currentDisplay = 0;
    int displayCount = 0;
};
