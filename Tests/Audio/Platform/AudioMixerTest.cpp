// The audio devices and their mixer: distance attenuation and pan toward the listener, synths pulled
// on the device's thread with denormals flushed, clipping at the device, WAV output, synths let go
// before they are freed, and the engine loop that picks the device and moves the listener.

#include "Audio/AudioDevice.h"
#include "Audio/AudioTestSignal.h"
#include "Audio/AudioModule.h"
#include "Engine/EngineLoop.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TestToneSynth.h"
#include "UObject/UObjectArray.h"
#include "UObject/UObjectGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace
{
constexpr float Centre = 0.70710678f;

// Sphere of 600 cm, then 9000 cm of falloff, as the cars use it.
FSoundAttenuationSettings CarAttenuation()
{
    FSoundAttenuationSettings Settings;
    Settings.AttenuationShapeExtents = FVector(600.0, 600.0, 600.0);
    Settings.FalloffDistance = 9000.f;
    return Settings;
}

class AudioDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Device = static_cast<FOfflineAudioDevice*>(
            &FAudioDevice::SetMain(std::make_unique<FOfflineAudioDevice>()));
        World = UWorld::CreateWorld(EWorldType::Game, "AudioTestWorld");
        World->BeginPlay();
        Owner = World->SpawnActor<AActor>(AActor::StaticClass());
    }
    void TearDown() override
    {
        World->DestroyWorld();
        FAudioDevice::SetMain(nullptr);
        CollectGarbage();
    }

    // Registered with the playing world (so that it publishes where it moves), not yet playing.
    UTestToneSynth* MakeSynth(float Level, bool bAttenuated)
    {
        UTestToneSynth* Synth = NewObject<UTestToneSynth>(Owner);
        Synth->Level = Level;
        Synth->bAutoActivate = false;
        Synth->bOverrideAttenuation = bAttenuated;
        Synth->AttenuationOverrides = CarAttenuation();
        Synth->RegisterComponent();
        return Synth;
    }

    FOfflineAudioDevice* Device = nullptr;
    UWorld* World = nullptr;
    AActor* Owner = nullptr;
};
} // namespace

TEST(AudioMixer, GainsFallWithDistanceAndPanTowardTheListenersSide)
{
    struct FCase
    {
        FVector Source;
        float Left;
        float Right;
    };
    // The listener at the origin looking along +X, so +Y is its right.
    const FCase Cases[] = {
        {FVector(0.0), Centre, Centre},
        {FVector(600.0, 0.0, 0.0), Centre, Centre},
        {FVector(0.0, 600.0, 0.0), 0.f, 1.f},
        {FVector(0.0, -600.0, 0.0), 1.f, 0.f},
        {FVector(5100.0, 0.0, 0.0), 0.5f * Centre, 0.5f * Centre},
        {FVector(0.0, 5100.0, 0.0), 0.f, 0.5f},
        {FVector(0.0, 0.0, 9600.0), 0.f, 0.f},
        {FVector(0.0, -20000.0, 0.0), 0.f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        float Left = -1.f;
        float Right = -1.f;
        FAudioMixer::ComputeGains(CarAttenuation(), true, FVector(0.0), FVector(0.0, 1.0, 0.0), Case.Source,
                                  Left, Right);
        EXPECT_NEAR(Left, Case.Left, 1.e-5f) << Case.Source.X << "," << Case.Source.Y << "," << Case.Source.Z;
        EXPECT_NEAR(Right, Case.Right, 1.e-5f)
            << Case.Source.X << "," << Case.Source.Y << "," << Case.Source.Z;
    }
}

TEST_F(AudioDevices, ASynthIsHeardFromWhereItStandsRelativeToTheListener)
{
    // The listener at the origin faces +X; its right is +Y.
    UTestToneSynth* Synth = MakeSynth(1.f, true);
    Synth->SetWorldLocation(FVector(0.0, 5100.0, 0.0));
    Synth->Start();
    Device->UpdateListener();
    const auto Frame = [](const std::vector<float>& Out, int32 Index, int32 Channel)
    { return Out[size_t(2 * Index + Channel)]; };

    std::vector<float> Out;
    Device->Render(FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_EQ(Synth->InitCalls, 1);
    for (int32 I : {0, 511})
    {
        EXPECT_NEAR(Frame(Out, I, 0), 0.f, 1.e-5f);
        EXPECT_NEAR(Frame(Out, I, 1), 0.5f, 1.e-5f);
    }

    // Crossing to the listener's left: the gains glide there over one block, then hold.
    Synth->SetWorldLocation(FVector(0.0, -5100.0, 0.0));
    Out.clear();
    Device->Render(2 * FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_LT(Frame(Out, 0, 0), 0.01f);
    EXPECT_NEAR(Frame(Out, 256, 0), 0.25f, 0.01f);
    EXPECT_NEAR(Frame(Out, 700, 0), 0.5f, 1.e-5f);
    EXPECT_NEAR(Frame(Out, 700, 1), 0.f, 1.e-5f);

    // The listener turns round: the same synth is now on its right.
    Device->SetListenerTransform(FTransform(FRotator(0.0, 180.0, 0.0), FVector(0.0)));
    Device->UpdateListener();
    Out.clear();
    Device->Render(2 * FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_NEAR(Frame(Out, 700, 0), 0.f, 1.e-5f);
    EXPECT_NEAR(Frame(Out, 700, 1), 0.5f, 1.e-5f);

    EXPECT_EQ(Synth->InitCalls, 1);
    EXPECT_TRUE(Synth->bDenormalsFlushed);
}

// Beyond the falloff a synth is told that its block goes unheard, and its output is not mixed; on the
// way back the block that ramps up from silence is heard again.
TEST_F(AudioDevices, ASynthOutOfEarshotIsToldSoAndNotMixed)
{
    UTestToneSynth* Synth = MakeSynth(1.f, true);
    Synth->SetWorldLocation(FVector(20000.0, 0.0, 0.0));
    Synth->Start();
    Device->UpdateListener();
    std::vector<float> Out;
    Device->Render(2 * FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_EQ(Synth->Blocks, 2);
    EXPECT_EQ(Synth->SilentBlocks, 2);
    EXPECT_EQ(VQAudioTest::PeakAbs(Out), 0.f);

    Synth->SetWorldLocation(FVector(5100.0, 0.0, 0.0));
    Out.clear();
    Device->Render(2 * FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_EQ(Synth->SilentBlocks, 2);
    EXPECT_NEAR(Out[2 * 256], 0.25f * Centre, 0.01f);
    EXPECT_NEAR(Out[2 * 700], 0.5f * Centre, 1.e-5f);

    // Leaving again: the block that ramps down to silence is still heard, the next one is not.
    Synth->SetWorldLocation(FVector(20000.0, 0.0, 0.0));
    Out.clear();
    Device->Render(2 * FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_EQ(Synth->SilentBlocks, 3);
    EXPECT_GT(Out[2 * 100], 0.f);
    EXPECT_EQ(VQAudioTest::PeakAbs(std::span<const float>(Out).subspan(2 * 512)), 0.f);
}

TEST_F(AudioDevices, TheDeviceClipsToFullScaleAndSilencesNaN)
{
    UTestToneSynth* Loud = MakeSynth(3.f, false);
    Loud->bAlternate = true;
    Loud->AltLevel = std::nanf("");
    Loud->Start();
    std::vector<float> Out;
    Device->Render(64, Out);
    for (int32 I = 0; I < 64; ++I)
    {
        const float Expected = (I & 1) ? 0.f : 1.f;
        ASSERT_EQ(Out[size_t(2 * I)], Expected) << I;
        ASSERT_EQ(Out[size_t(2 * I + 1)], Expected) << I;
    }
}

TEST_F(AudioDevices, RendersIntoAWavFile)
{
    UTestToneSynth* Synth = MakeSynth(0.5f, false);
    Synth->Start();
    const std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("vq_audio_" + std::to_string(::getpid()) + ".wav");
    ASSERT_TRUE(Device->RenderToWavFile(1000, Path.string()));
    std::vector<uint8> Bytes;
    ASSERT_TRUE(FFileHelper::LoadFileToArray(Bytes, Path.string()));
    std::filesystem::remove(Path);
    ASSERT_EQ(Bytes.size(), 44u + 1000u * 2u * 2u);
    EXPECT_EQ(FString(Bytes.begin(), Bytes.begin() + 4), "RIFF");
    EXPECT_EQ(FString(Bytes.begin() + 8, Bytes.begin() + 16), "WAVEfmt ");
    const auto Read16 = [&Bytes](size_t At) { return int32(int16(Bytes[At] | (Bytes[At + 1] << 8))); };
    const auto Read32 = [&Bytes](size_t At)
    {
        return uint32(Bytes[At]) | uint32(Bytes[At + 1]) << 8 | uint32(Bytes[At + 2]) << 16 |
               uint32(Bytes[At + 3]) << 24;
    };
    EXPECT_EQ(Read16(22), 2);      // channels
    EXPECT_EQ(Read32(24), 48000u); // sample rate
    EXPECT_EQ(Read16(34), 16);     // bits
    EXPECT_EQ(Read32(40), 4000u);  // data bytes
    EXPECT_EQ(Read16(44), std::lround(0.5f * Centre * 32767.f));
    EXPECT_EQ(Read16(Bytes.size() - 2), std::lround(0.5f * Centre * 32767.f));
    EXPECT_FALSE(Device->RenderToWavFile(10, "/proc/no/such/folder/out.wav"));
}

// A synth that is destroyed, stopped or whose owner ends play is let go by the mixer at once, so no
// later block reads it.
TEST_F(AudioDevices, ASynthLeavesTheMixerBeforeItIsFreed)
{
    UTestToneSynth* Played = MakeSynth(0.5f, false);
    Played->Start();
    UTestToneSynth* Stopped = MakeSynth(0.5f, false);
    Stopped->Start();
    UTestToneSynth* Freed = MakeSynth(0.5f, false);
    Freed->Start();
    ASSERT_EQ(Device->GetMixer().GetSynths().size(), 3u);

    Stopped->Stop();
    Freed->DestroyComponent();
    EXPECT_FALSE(Device->GetMixer().HasSynth(Freed));
    EXPECT_FALSE(Device->GetMixer().HasSynth(Stopped));
    Owner->Destroy();
    EXPECT_TRUE(Device->GetMixer().GetSynths().empty());
    CollectGarbage();
    std::vector<float> Out;
    Device->Render(FOfflineAudioDevice::BlockFrames, Out);
    EXPECT_EQ(VQAudioTest::PeakAbs(Out), 0.f);
}

TEST(AudioModule, WithoutSoundTheNullDevicePlaysAndTheListenerFollowsItsComponentEachFrame)
{
    UTestToneSynth* Early = NewObject<UTestToneSynth>();
    Early->Start();
    FEngineLoop Loop;
    Loop.Init("-nosound -fixedframetime=0.01");
    FAudioDevice& Main = FAudioDevice::GetMain();
    EXPECT_STREQ(Main.GetName(), "Null");
    // A synth that was playing moves to the device the engine opened.
    EXPECT_EQ(Early->GetAudioDevice(), &Main);

    UWorld* World = UWorld::CreateWorld(EWorldType::Game, "ListenerWorld");
    Loop.SetGameWorld(World);
    AActor* CameraActor = World->SpawnActor<AActor>(AActor::StaticClass());
    USceneComponent* Camera = NewObject<USceneComponent>(CameraActor, "Camera");
    CameraActor->SetRootComponent(Camera);
    Camera->RegisterComponent();
    Main.SetListenerComponent(Camera);
    Camera->SetWorldLocation(FVector(100.0, 200.0, 300.0));
    EXPECT_NE(Main.GetMixer().GetListenerLocation(), FVector(100.0, 200.0, 300.0));
    Loop.Tick();
    EXPECT_EQ(Main.GetMixer().GetListenerLocation(), FVector(100.0, 200.0, 300.0));
    Early->Stop();
    Loop.Exit();
}
