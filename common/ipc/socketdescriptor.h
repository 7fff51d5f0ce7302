#pragma once

#include <QtGlobal>

// Names one client connection of the IPC server. It is a connection id that the
// process never hands out twice, not the operating system's descriptor: Linux
// gives a closed socket's number to the next connection at once, and a message
// meant for a viewer that just left must not reach the one that took its number.
// Registered as a meta-type under this name by the server.
using SocketDescriptor = qintptr;
