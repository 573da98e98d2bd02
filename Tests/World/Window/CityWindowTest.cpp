// The city levels drawn in a real window from each of their starts, as a player sees them at the
// start: a frame of many colours (ground, roads, buildings, sea and sky). With VQ_CITY_SHOTS set to a
// folder the frames are kept there as <Map>_<Start>.png for a person to look at.

#include "Game/GameTestUtil.h"
#include "Game/VQViewportSync.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"
#include "Tests/VQTestMode.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{
class CityWindow : public FGameTest
{
protected:
    void SetUp() override
    {
        FRenderModule::Startup();
        FVQViewportSync::Startup();
        FGameTest::SetUp();
    }
    FString EngineSwitches() const override { return "-fixedframetime=0.02"; }

    // Screenshots the next frame (kept as Name.png in VQ_CITY_SHOTS when that is set) and counts its
    // colours.
    size_t ShotColours(const FString& Name)
    {
        const char* KeepIn = std::getenv("VQ_CITY_SHOTS");
        const FString Shot =
            KeepIn
                ? FString(KeepIn) + "/" + Name + ".png"
                : (std::filesystem::temp_directory_path() / ("vq_city_" + std::to_string(getpid()) + ".png"))
                      .string();
        EXPECT_TRUE(RequestScreenshot(GameInstance, Shot, true));
        Tick();
        int32 Width = 0;
        int32 Height = 0;
        std::vector<FColor> Pixels;
        FString Error;
        EXPECT_TRUE(FImageWriter::ReadPng(Shot, Width, Height, Pixels, Error)) << Error;
        if (!KeepIn)
        {
            std::filesystem::remove(Shot);
        }
        std::set<uint32> Colours;
        for (const FColor& Pixel : Pixels)
        {
            Colours.insert(uint32(Pixel.R) << 16 | uint32(Pixel.G) << 8 | Pixel.B);
        }
        return Colours.size();
    }
};

class DevCityWindow : public CityWindow
{
protected:
    FString InitialCommandLine() const override { return "VQMap=/Game/Maps/CityDev VQCar=Vortice"; }
};
} // namespace

TEST_F(CityWindow, EveryStartOfEveryCityIsDrawn)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    for (const char* MapId : {"Harbor", "Islands"})
    {
        const FVQMapInfo* Map = UVQGameInstance::FindMap(MapId);
        ASSERT_NE(Map, nullptr);
        for (const FVQSpawnInfo& Spawn : Map->Spawns)
        {
            GameInstance->StartSingleplayer(MapId, Spawn.Tag);
            Tick(60);
            ASSERT_NE(World(), nullptr);
            ASSERT_EQ(World()->GetMapName(), MapId);
            EXPECT_GT(ShotColours(FString(MapId) + "_" + Spawn.Tag), 200u) << MapId << " " << Spawn.Tag;
        }
    }
}

TEST_F(DevCityWindow, TheGeneratedCityIsDrawnFromItsFirstStart)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    FString Error;
    ASSERT_TRUE(GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath,
                                                UVQGameInstance::MenuGameModeOptions, Error))
        << Error;
    Tick(60);
    ASSERT_NE(World(), nullptr);
    ASSERT_EQ(World()->GetMapName(), "CityDev");
    EXPECT_GT(ShotColours("CityDev"), 200u);
}
