/*
 * Passes each message to one process-wide sink, or to stderr while no sink is set.
 */
#include "Logging/LogMacros.h"

#include <cstdio>
#include <mutex>

namespace
{
struct FLogState
{
    std::mutex Mutex;
    FLog::FSink Sink;
};

// Built on first use, so logging also works while other static objects are being constructed.
FLogState& State()
{
    static FLogState Log;
    return Log;
}
} // namespace

const char* FLog::VerbosityName(ELogVerbosity Verbosity)
{
    switch (Verbosity)
    {
    case ELogVerbosity::Fatal:
        return "Fatal";
    case ELogVerbosity::Error:
        return "Error";
    case ELogVerbosity::Warning:
        return "Warning";
    case ELogVerbosity::Display:
        return "Display";
    case ELogVerbosity::Log:
        return "Log";
    case ELogVerbosity::Verbose:
        return "Verbose";
    }
    return "Log";
}

void FLog::Write(const FLogCategory& Category, ELogVerbosity Verbosity, const FString& Message)
{
    // The lock is held while the sink runs. A sink must not call Write or SetSink itself, because
    // this mutex cannot be locked twice by one thread.
    std::lock_guard Lock(State().Mutex);
    if (State().Sink)
    {
        State().Sink(Category, Verbosity, Message);
        return;
    }
    std::fprintf(stderr, "%s: %s: %s\n", Category.Name, VerbosityName(Verbosity), Message.c_str());
}

FLog::FSink FLog::SetSink(FSink Sink)
{
    std::lock_guard Lock(State().Mutex);
    FSink Previous = std::move(State().Sink);
    State().Sink = std::move(Sink);
    return Previous;
}
