#pragma once

// The audio module's place in the engine loop (it registers itself with FEngineLoopHooks at
// AudioPriority in every program that links it):
//   engine init   opens the sound card (FSDLAudioDevice) as the main device, unless the command line
//                 has -nosound; a card that does not open leaves the null device, with a warning;
//   end of frame  makes the game world's view camera (the player's camera) the listener and hands
//                 its transform to the audio thread;
//   engine exit   closes the sound card; synths still playing move to a null device.

#include "CoreMinimal.h"

class FAudioDevice;

struct FAudioModule
{
    static FAudioDevice& OpenMainDevice(FStringView CommandLine);
    static void CloseMainDevice();
};
