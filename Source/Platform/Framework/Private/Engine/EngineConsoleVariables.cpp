#include "Engine/FrameworkModule.h"

#include "HAL/IConsoleManager.h"

// The renderer's settings that the game sets by name. They exist whether or not a renderer runs, so
// settings can be applied headless; the renderer reads them when it draws.
void FFrameworkModule::RegisterEngineConsoleVariables()
{
    IConsoleManager& Console = IConsoleManager::Get();
    Console.RegisterConsoleVariable("r.MotionBlurQuality", "4",
                                    "Motion blur quality: 0 off, 1..4 low..epic.");
    Console.RegisterConsoleVariable("r.AntiAliasingMethod", "4",
                                    "Anti-aliasing: 0 none, 1 FXAA, 2 TAA, 4 TSR.");
    Console.RegisterConsoleVariable("r.ScreenPercentage", "100", "Internal render resolution in percent.");
    Console.RegisterConsoleVariable("r.TonemapperGamma", "0", "Tone-mapper gamma; 0 uses the display's.");
}
