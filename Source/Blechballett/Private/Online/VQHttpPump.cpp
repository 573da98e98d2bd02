#include "Online/VQHttpPump.h"

#include "Engine/EngineLoopHooks.h"
#include "Online/Http.h"

namespace
{
// After the device input (100), before the viewport sync (200) and the widgets (300).
constexpr int32 HttpPumpPriority = 150;

struct FHttpPumpHook : IEngineLoopHook
{
    void OnBeginFrame(FEngineLoop&, float) override { FHttpModule::Get().Tick(); }
};
} // namespace

void FVQHttpPump::Startup()
{
    static FHttpPumpHook Hook;
    FEngineLoopHooks::Register(&Hook, HttpPumpPriority);
}
