#pragma once

// Logging in the engine's shape: UE_LOG(Category, Verbosity, "format {}", Args...), with fmt-style
// formatting. Messages go to standard error; tests may install a sink to capture them.

#include "CoreTypes.h"

#include <fmt/format.h>

#include <functional>

enum class ELogVerbosity : uint8
{
    Fatal,
    Error,
    Warning,
    Display,
    Log,
    Verbose,
};

struct FLogCategory
{
    const char* Name;
    ELogVerbosity Verbosity;
};

struct FLog
{
    using FSink = std::function<void(const FLogCategory&, ELogVerbosity, const FString&)>;

    static void Write(const FLogCategory& Category, ELogVerbosity Verbosity, const FString& Message);
    // Replaces the output; an empty sink restores standard error. Returns the previous sink.
    static FSink SetSink(FSink Sink);
    static const char* VerbosityName(ELogVerbosity Verbosity);
};

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity) extern FLogCategory CategoryName
#define DEFINE_LOG_CATEGORY(CategoryName, DefaultVerbosity)                                               \
    FLogCategory CategoryName{#CategoryName, ELogVerbosity::DefaultVerbosity}
#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity)                                        \
    static FLogCategory CategoryName{#CategoryName, ELogVerbosity::DefaultVerbosity}

#define UE_LOG(Category, VerbosityName, ...)                                                              \
    do                                                                                                    \
    {                                                                                                     \
        if (ELogVerbosity::VerbosityName <= (Category).Verbosity)                                         \
        {                                                                                                 \
            FLog::Write((Category), ELogVerbosity::VerbosityName, fmt::format(__VA_ARGS__));              \
        }                                                                                                 \
    } while (0)
