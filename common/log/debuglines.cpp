/*
 * Answers whether debug lines reach any output: the installed log writer decides when there is
 * one, otherwise the process-wide drop flag does.
 */
#include "common/log/debuglines.h"

#include "common/log/logwriter.h"

#include <atomic>

namespace {

std::atomic<bool> g_dropped{false};

} // namespace

bool debugLinesWanted()
{
    if (const LogWriter* writer = LogWriter::instance())
        return writer->isEnabled() && writer->level() <= QtDebugMsg;
    return !g_dropped.load(std::memory_order_relaxed);
}

void setDebugLinesDropped(bool dropped)
{
    g_dropped.store(dropped, std::memory_order_relaxed);
}
