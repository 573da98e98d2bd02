// Reflected functions called by name with text arguments, as a tool calls them.

#include "UObject/Object.h"
#include "UObject/ReflectedFunction.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

namespace
{
class UScriptedThing : public UObject
{
    DECLARE_CLASS(UScriptedThing, UObject)

public:
    bool Build(FString Path, FString Root)
    {
        // The "|" shows where the command text was split, since an argument may itself contain
        // spaces.
        LastCall = Path + "|" + Root;
        return Path != "bad";
    }
    void Scale(float Factor, int32 Times) { Value *= Factor * float(Times); }
    // The non-const reference parameters are outputs: the command gives no text for them, and
    // their values come back in the result string.
    void GetBoth(std::vector<FString>& Names, float& Sum) const
    {
        Names = {"a", "b c"};
        Sum = Value;
    }

    FString LastCall;
    float Value = 1.f;
};

class UScriptedChild : public UScriptedThing
{
    DECLARE_CLASS(UScriptedChild, UScriptedThing)
};
} // namespace

IMPLEMENT_CLASS(UScriptedThing, "Tests")
{
    Class.AddFunction("Build", &UScriptedThing::Build);
    Class.AddFunction("Scale", &UScriptedThing::Scale);
    Class.AddFunction("GetBoth", &UScriptedThing::GetBoth);
}
IMPLEMENT_CLASS(UScriptedChild, "Tests") {}

TEST(ReflectedFunction, CallsByNameWithArgumentsReturnValueAndOutParameters)
{
    auto* Thing = NewObject<UScriptedChild>();
    FString Result;
    FString Error;
    // The quotes keep the space inside one argument and are not passed on. The lower-case name
    // still matches, and the function is found on the parent class.
    ASSERT_TRUE(
        CallFunctionByNameWithArguments(Thing, "build \"/tmp/a city.json\" /Game/World", Result, Error))
        << Error;
    EXPECT_EQ(Thing->LastCall, "/tmp/a city.json|/Game/World");
    EXPECT_EQ(Result, "True");
    // The call itself succeeds; the function's own false comes back as text.
    ASSERT_TRUE(CallFunctionByNameWithArguments(Thing, "Build bad x", Result, Error));
    EXPECT_EQ(Result, "False");
    ASSERT_TRUE(CallFunctionByNameWithArguments(Thing, "Scale 2.5 2", Result, Error)) << Error;
    EXPECT_FLOAT_EQ(Thing->Value, 5.f);
    EXPECT_EQ(Result, "");
    ASSERT_TRUE(CallFunctionByNameWithArguments(Thing, "GetBoth", Result, Error)) << Error;
    // Outputs appear in parameter order. The 5 is Value after the Scale call above, 1 * 2.5 * 2,
    // so the order of these calls matters.
    EXPECT_EQ(Result, "(\"a\",\"b c\") 5");
    Thing->MarkAsGarbage();
}

TEST(ReflectedFunction, BadCallsSayWhyAndCallNothing)
{
    auto* Thing = NewObject<UScriptedThing>();
    struct FCase
    {
        const char* Command;
        const char* ErrorPart;
    };
    // In turn: an unknown name, too few arguments, text that is not a number, a quote that is
    // never closed, and an empty command. The last two yield no function name to quote, so their
    // message differs from the one for Fly.
    for (const FCase& Case :
         {FCase{"Fly", "no function \"Fly\""}, FCase{"Build onlyone", "expects 2 argument(s), got 1"},
          FCase{"Scale lots 2", "Scale: "}, FCase{"Build \"open", "no function named"},
          FCase{"", "no function named"}})
    {
        FString Result;
        FString Error;
        EXPECT_FALSE(CallFunctionByNameWithArguments(Thing, Case.Command, Result, Error)) << Case.Command;
        EXPECT_NE(Error.find(Case.ErrorPart), FString::npos) << Case.Command << ": " << Error;
    }
    // Neither Build nor Scale ran, so arguments that fail to convert never reach the function.
    EXPECT_TRUE(Thing->LastCall.empty());
    EXPECT_FLOAT_EQ(Thing->Value, 1.f);
    FString Result;
    FString Error;
    EXPECT_FALSE(CallFunctionByNameWithArguments(nullptr, "Build a b", Result, Error));
    Thing->MarkAsGarbage();
}
