#pragma once

namespace remoting::logging {

// Writes the library's log to the file at path (appended). Level: 0 writes
// information, warnings and errors; -1 adds debug lines; -2 and below add a
// line per protocol message. Positive levels write warnings (1) or errors (2)
// only. Returns false when the file cannot be opened; logging then goes on as
// before. Without a call the library writes warnings and errors to stderr.
bool InitClientLogging(int level, const wchar_t* path);

} // namespace remoting::logging
