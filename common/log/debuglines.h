#pragma once

// Whether debug lines are written anywhere: by the process's log writer when
// it has one (logging on, at the debug level), else unless the program said
// its own message handler drops them. A line that costs much to build (a
// whole page, one line per device of a long list) is built only then.
bool debugLinesWanted();

// For a program whose own message handler drops debug lines.
void setDebugLinesDropped(bool dropped);
