/*
 * Checks the order in which the engine loop calls its hooks. Recording hooks share one string and
 * append a letter for the call and one for themselves, so a whole run from Init to Exit becomes a
 * single string to compare.
 */
#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Engine/World.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct FRecordingHook : IEngineLoopHook
{
    FRecordingHook(std::string& InLog, char InTag) : Log(InLog), Tag(InTag) {}
    void OnEngineInit(FEngineLoop&, FStringView) override { Log += std::string("i") + Tag; }
    void OnBeginFrame(FEngineLoop&, float) override { Log += std::string("b") + Tag; }
    void OnEndFrame(FEngineLoop&, float) override { Log += std::string("e") + Tag; }
    void OnEngineExit(FEngineLoop&) override { Log += std::string("x") + Tag; }
    // A reference, so the string has to outlive the hook.
    std::string& Log;
    char Tag;
};
} // namespace

TEST(EngineLoopHooks, RunByPriorityThenRegistrationOrderAroundTheWorldTick)
{
    // Linked modules (the renderer) register hooks of their own; those stay.
    const std::vector<IEngineLoopHook*> ModuleHooks = FEngineLoopHooks::GetHooks();
    std::string Log;
    FRecordingHook Late(Log, 'L'), EarlyA(Log, 'A'), EarlyB(Log, 'B');
    FEngineLoopHooks::Register(&Late, 400);
    FEngineLoopHooks::Register(&EarlyA, 100);
    FEngineLoopHooks::Register(&EarlyB, 100);
    FEngineLoopHooks::Register(&EarlyA, 500); // a second registration keeps the first place

    {
        // The hooks are registered before Init, or they would miss its call, and stay registered
        // until Exit has made the last one.
        FEngineLoop Loop;
        Loop.Init("-fixedframetime=0.01 -nullrhi");
        UWorld* World = UWorld::CreateWorld(EWorldType::Game, "HookWorld");
        Loop.SetGameWorld(World);
        Loop.Tick();
        Loop.Exit();
    }
    FEngineLoopHooks::Unregister(&Late);
    FEngineLoopHooks::Unregister(&EarlyA);
    FEngineLoopHooks::Unregister(&EarlyB);

    // A and B share priority 100 and run in order of registration, then L with 400. Ending a frame
    // and exiting use the same order, not the reverse. If the second registration with 500
    // counted, A would come after L.
    EXPECT_EQ(Log, "iAiBiLbAbBbLeAeBeLxAxBxL");
    EXPECT_EQ(FEngineLoopHooks::GetHooks(), ModuleHooks);
}
