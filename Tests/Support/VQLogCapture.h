#pragma once

// Collects the warnings and errors logged while it lives, for tests that check what a player or a
// modder is told.

#include "Logging/LogMacros.h"

#include <vector>

class FVQLogCapture
{
public:
    FVQLogCapture()
    {
        Previous = FLog::SetSink(
            [this](const FLogCategory&, ELogVerbosity Verbosity, const FString& Message)
            {
                if (Verbosity <= ELogVerbosity::Warning)
                {
                    Messages.push_back(Message);
                }
            });
    }
    ~FVQLogCapture() { FLog::SetSink(Previous); }
    FVQLogCapture(const FVQLogCapture&) = delete;
    FVQLogCapture& operator=(const FVQLogCapture&) = delete;

    // The first message holding every one of the parts, or null.
    const FString* Find(std::initializer_list<FStringView> Parts) const
    {
        for (const FString& Message : Messages)
        {
            bool bAll = true;
            for (const FStringView Part : Parts)
            {
                bAll = bAll && Message.find(Part) != FString::npos;
            }
            if (bAll)
            {
                return &Message;
            }
        }
        return nullptr;
    }
    FString All() const
    {
        FString Out;
        for (const FString& Message : Messages)
        {
            Out += Message + "\n";
        }
        return Out;
    }

    std::vector<FString> Messages;

private:
    FLog::FSink Previous;
};
