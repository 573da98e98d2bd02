/*
 * Checks who may overwrite a console variable and how its name and value are read. Both tests
 * register variables in the process-wide console manager and leave them there, so they use
 * different names to stay independent of each other. One drives a chain of writes whose outcome
 * depends on the source of the last accepted write; the other covers lookup by name and conversion
 * between text and numbers.
 */
#include "HAL/IConsoleManager.h"

#include <gtest/gtest.h>

TEST(ConsoleVariables, ASetFromALowerPriorityThanTheLastIsIgnored)
{
    IConsoleVariable* Variable =
        IConsoleManager::Get().RegisterConsoleVariable("test.PriorityProbe", "1", "priorities");
    ASSERT_NE(Variable, nullptr);
    EXPECT_EQ(Variable->GetSetBy(), ECVF_SetByConstructor);

    struct FStep
    {
        const char* Value;
        EConsoleVariableFlags SetBy;
        bool bTaken;
        const char* After;
    };
    // The rows run in order on one variable, so a row depends on the source left by those before
    // it. "4" is refused because the game setting that wrote "3" outranks scalability; "7" is
    // taken because an equal source may overwrite.
    const FStep Steps[] = {
        {"2", ECVF_SetByScalability, true, "2"},  {"3", ECVF_SetByGameSetting, true, "3"},
        {"4", ECVF_SetByScalability, false, "3"}, {"5", ECVF_SetByConsole, true, "5"},
        {"6", ECVF_SetByGameSetting, false, "5"}, {"7", ECVF_SetByConsole, true, "7"},
    };
    for (const FStep& Step : Steps)
    {
        EXPECT_EQ(Variable->Set(Step.Value, Step.SetBy), Step.bTaken) << Step.Value;
        EXPECT_EQ(Variable->GetString(), Step.After);
    }
    EXPECT_EQ(Variable->GetSetBy(), ECVF_SetByConsole);
}

TEST(ConsoleVariables, NamesIgnoreCaseAndValuesReadAsNumbers)
{
    IConsoleManager& Console = IConsoleManager::Get();
    IConsoleVariable* Variable = Console.RegisterConsoleVariable("test.Number", "0", "");
    EXPECT_EQ(Console.FindConsoleVariable("TEST.number"), Variable);
    // Registering a taken name in another spelling hands back the existing object rather than a
    // second variable.
    EXPECT_EQ(Console.RegisterConsoleVariable("test.NUMBER", "9", ""), Variable);
    EXPECT_EQ(Console.FindConsoleVariable("test.NoSuchVariable"), nullptr);

    Variable->Set("1.46667");
    EXPECT_FLOAT_EQ(Variable->GetFloat(), 1.46667f);
    EXPECT_EQ(Variable->GetInt(), 1);
    // Text that is not a number reads as 0, not as the 1 read before it.
    Variable->Set("nonsense");
    EXPECT_EQ(Variable->GetInt(), 0);
    Variable->Set(0.55f);
    EXPECT_EQ(Variable->GetString(), "0.55");
    Variable->Set(200);
    EXPECT_EQ(Variable->GetInt(), 200);

    // The renderer's variables the settings set exist whether or not a renderer runs.
    for (const char* Name :
         {"r.MotionBlurQuality", "r.AntiAliasingMethod", "r.ScreenPercentage", "r.TonemapperGamma"})
    {
        EXPECT_NE(Console.FindConsoleVariable(Name), nullptr) << Name;
    }
}
