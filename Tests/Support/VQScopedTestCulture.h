#pragma once

// Pins the current culture for one test and puts the previous one back.

#include "Internationalization/Culture.h"

#include <gtest/gtest.h>

class FScopedTestCulture
{
public:
    explicit FScopedTestCulture(FStringView Name)
        : Previous(FInternationalization::Get().GetCurrentCulture()->GetName())
    {
        EXPECT_TRUE(FInternationalization::Get().SetCurrentCulture(Name));
    }
    ~FScopedTestCulture() { FInternationalization::Get().SetCurrentCulture(Previous); }
    FScopedTestCulture(const FScopedTestCulture&) = delete;
    FScopedTestCulture& operator=(const FScopedTestCulture&) = delete;

private:
    FString Previous;
};
