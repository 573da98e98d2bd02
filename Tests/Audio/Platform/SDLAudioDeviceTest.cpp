// The sound card's path through SDL, with SDL's disk driver standing in for the card: what the
// device would have played is read back from the file it wrote.

#include "Audio/AudioDevice.h"
#include "Audio/SDLAudioDevice.h"
#include "Misc/FileHelper.h"
#include "TestToneSynth.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(SDLAudioDevice, TheDiskDriverWritesTheMixClippedToFullScale)
{
    const std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("vq_sdl_disk_" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", Path.c_str(), 1);
    FString Error;
    std::unique_ptr<FSDLAudioDevice> Opened = FSDLAudioDevice::Open(Error);
    ASSERT_TRUE(Opened) << Error;
    EXPECT_EQ(Opened->GetDriverName(), "disk");
    FAudioDevice& Device = FAudioDevice::SetMain(std::move(Opened));

    // Every other sample too loud: 0.5 and 2.0 in the middle are 0.354 and 1.414 per side.
    UTestToneSynth* Synth = NewObject<UTestToneSynth>();
    Synth->Level = 0.5f;
    Synth->bAlternate = true;
    Synth->AltLevel = 2.f;
    Synth->Start();
    EXPECT_EQ(Synth->GetAudioDevice(), &Device);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Synth->Blocks < 8 && std::chrono::steady_clock::now() < Deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(Synth->Blocks, 8);
    EXPECT_TRUE(Synth->bDenormalsFlushed);
    // Closing waits for the block in progress and flushes the file.
    FAudioDevice::SetMain(nullptr);
    EXPECT_NE(Synth->GetAudioDevice(), nullptr);
    Synth->Stop();

    std::vector<uint8> Bytes;
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Bytes, Path.string()));
    std::filesystem::remove(Path);
    std::vector<float> Samples(Bytes.size() / sizeof(float));
    std::memcpy(Samples.data(), Bytes.data(), Samples.size() * sizeof(float));
    // Blocks rendered before the synth started are silent; from its first sample on, the pattern holds.
    const auto First = std::find_if(Samples.begin(), Samples.end(), [](float X) { return X != 0.f; });
    ASSERT_NE(First, Samples.end());
    const size_t Start = size_t(First - Samples.begin());
    ASSERT_EQ(Start % 4, 0u);
    ASSERT_GE(Samples.size() - Start, size_t(4 * FSDLAudioDevice::BlockFrames * 2));
    for (size_t I = Start; I + 3 < Samples.size(); I += 4)
    {
        ASSERT_NEAR(Samples[I], 0.35355339f, 1.e-6f) << I;
        ASSERT_NEAR(Samples[I + 1], 0.35355339f, 1.e-6f) << I;
        ASSERT_EQ(Samples[I + 2], 1.f) << I;
        ASSERT_EQ(Samples[I + 3], 1.f) << I;
    }
}
