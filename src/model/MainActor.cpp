/*
 * Ends the process with a fatal message naming the caller's file and line.
 */
#include "model/MainActor.h"

#include <QtGlobal>

namespace MainActor {

void wrongThread(const char* file, int line)
{
    qFatal("%s:%d: Incorrect actor executor assumption; Expected same executor as MainActor.", file, line);
}

} // namespace MainActor
