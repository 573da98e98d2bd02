// The menus in a real window (Mesa under xvfb-run), read back as pixels: the main menu, the play
// page with its cards, the pause menu over a driving car, the loading screen; and one run as a
// player makes it: start, click through the play page with the mouse, drive for a second, pause,
// back to the menu.

#include "Framework/Application/SlateApplication.h"
#include "Game/GameTestUtil.h"
#include "Game/VQViewportSync.h"
#include "Modules/ModuleManager.h"
#include "MoviePlayer/MoviePlayer.h"
#include "Rendering/RenderModule.h"
#include "Rendering/Screenshot.h"
#include "Support/VQSlateDriver.h"
#include "Tests/VQTestMode.h"
#include "UI/VQMainMenu.h"
#include "UI/VQOnlinePanel.h"
#include "Widgets/Views/SListView.h"
#include "UI/VQPauseMenu.h"
#include "VQLoadingScreenModule.h"
#include "VQMenuPlayerController.h"
#include "VQNetSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
// A screenshot as rows of pixels from the top left. At does not check its arguments, so X must be
// below Width and Y below Height.
struct FShot
{
    int32 Width = 0;
    int32 Height = 0;
    std::vector<FColor> Pixels;

    const FColor& At(int32 X, int32 Y) const { return Pixels[static_cast<size_t>(Y) * Width + X]; }
    // Share of the pixels of a region (fractions of the frame) that pass a test.
    template <typename F> float Share(float X0, float Y0, float X1, float Y1, F&& Test) const
    {
        // The edges are cut to whole pixels and the far edge is left out, so 0 to 0.05 of 1280
        // covers columns 0 to 63. An empty region gives 0, which fails the "greater than" checks
        // instead of dividing by zero.
        int32 Hits = 0, All = 0;
        for (int32 Y = int32(Y0 * Height); Y < int32(Y1 * Height); ++Y)
        {
            for (int32 X = int32(X0 * Width); X < int32(X1 * Width); ++X)
            {
                Hits += Test(At(X, Y)) ? 1 : 0;
                ++All;
            }
        }
        return All ? float(Hits) / float(All) : 0.f;
    }
};

// The colour tests accept a range and not one value, because smoothed edges and translucent layers
// mix the colours on the screen.
bool IsAccent(const FColor& C)
{
    return C.R > 200 && C.G > 90 && C.G < 190 && C.B < 90;
}

bool IsBright(const FColor& C)
{
    return C.R > 200 && C.G > 200 && C.B > 200;
}

bool IsDark(const FColor& C)
{
    return C.R < 60 && C.G < 60 && C.B < 70;
}

// Runs the game in its real window. Input goes in as SDL events or key states, and the result is
// read back from widgets, the world and screenshots.
class MenuWindow : public FGameTest
{
protected:
    void SetUp() override
    {
        // Both are started before the base class sets up the game.
        FRenderModule::Startup();
        FVQViewportSync::Startup();
        FGameTest::SetUp();
    }
    // A frame lasts 0.02 seconds of game time however long it takes to draw, so 50 ticks are one
    // second and the waits below do not depend on the machine.
    FString EngineSwitches() const override { return "-fixedframetime=0.02"; }
    // The main menu's first apply of the video settings would make the window borderless over the
    // whole virtual display (the default mode); the click positions and pixel shares below are
    // measured on the window's start size, so the run keeps a 1280x720 window as a player can.
    FString InitialCommandLine() const override { return "-windowed -ResX=1280 -ResY=720"; }

    FShot Shoot()
    {
        FShot Shot;
        // The process id keeps test processes that run side by side from overwriting each other's
        // picture.
        const FString File =
            (std::filesystem::temp_directory_path() / ("vq_menu_" + std::to_string(getpid()) + ".png"))
                .string();
        EXPECT_TRUE(RequestScreenshot(GameInstance, File, true));
        // The request is carried out while a frame is drawn, so this tick has to come before the
        // file is read.
        Tick();
        FString Error;
        EXPECT_TRUE(FImageWriter::ReadPng(File, Shot.Width, Shot.Height, Shot.Pixels, Error)) << Error;
        // The variable is a prefix, not a folder: "shot_" gives shot_1.png, shot_2.png and so on.
        // The count starts again with each test, so tests sharing a prefix replace each other's
        // pictures.
        if (const char* Keep = std::getenv("VQ_KEEP_SHOTS"))
        {
            std::filesystem::copy_file(File, FString(Keep) + std::to_string(++Shots) + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(File);
        return Shot;
    }
    bool StartAtTheMenu()
    {
        FString Error;
        // ASSERT cannot be used in a function that returns a value, so the error is recorded here
        // and the caller stops on the result.
        if (!GameInstance->StartGameInstance(UVQGameInstance::MainMenuPath,
                                             UVQGameInstance::MenuGameModeOptions, Error))
        {
            ADD_FAILURE() << Error;
            return false;
        }
        Tick(30);
        return World()->GetMapName() == "MainMenu";
    }
    // Looked up anew on each call, because a change of map replaces the world and its controller.
    // Null while the first controller is not the menu's, as during a drive.
    SVQMainMenu* Menu() const
    {
        auto* Controller = Cast<AVQMenuPlayerController>(World()->GetFirstPlayerController());
        return Controller ? Controller->MainMenu.get() : nullptr;
    }
    // A real click of the window: SDL events, as the player's mouse makes them.
    void ClickWidget(SWidget* Root, FName Tag)
    {
        SWidget* Widget = Driver.Find(Tag, Root);
        ASSERT_NE(Widget, nullptr) << Tag.ToString();
        const FVector2f At = FVQSlateDriver::CentreOf(*Widget);
        // The pointer is moved a frame ahead of the press, so the widget is hovered before it is
        // clicked. Press and release get a frame each as well, and the window id assigns the
        // events to the game's window.
        SDL_Event Event{};
        Event.type = SDL_MOUSEMOTION;
        Event.motion.windowID = SDL_GetWindowID(FRenderModule::GetWindow());
        Event.motion.x = int32(At.X);
        Event.motion.y = int32(At.Y);
        SDL_PushEvent(&Event);
        Tick();
        for (Uint32 Type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)})
        {
            SDL_Event Button{};
            Button.type = Type;
            Button.button.windowID = SDL_GetWindowID(FRenderModule::GetWindow());
            Button.button.button = SDL_BUTTON_LEFT;
            Button.button.clicks = 1;
            Button.button.x = int32(At.X);
            Button.button.y = int32(At.Y);
            SDL_PushEvent(&Button);
            Tick();
        }
    }

    // Used here to find widgets; frames come from the fixture's Tick and clicks from SDL.
    FVQSlateDriver Driver{false};
    int32 Shots = 0;
};

TEST_F(MenuWindow, TheMainMenuAndThePlayPageAreDrawn)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    ASSERT_TRUE(StartAtTheMenu());
    const FShot Home = Shoot();
    // The home column is shaded dark, its logo bright, and the car card carries the accent button.
    EXPECT_GT(Home.Share(0.f, 0.3f, 0.05f, 0.9f, IsDark), 0.9f);
    // Thin letters cover little of their region: 0.004 of about 24,000 pixels is roughly 96 bright
    // ones.
    EXPECT_GT(Home.Share(0.04f, 0.1f, 0.3f, 0.2f, IsBright), 0.004f) << "the logo";
    EXPECT_GT(Home.Share(0.6f, 0.7f, 1.f, 0.95f, IsAccent), 0.002f) << "Losfahren";

    Menu()->GoToPage(SVQMainMenu::Play);
    Tick(30);
    const FShot Play = Shoot();
    // Blue is left out of this test, so a bluish tint of the panel still counts as dark.
    EXPECT_GT(Play.Share(0.35f, 0.1f, 0.95f, 0.9f, [](const FColor& C) { return C.R < 90 && C.G < 90; }),
              0.6f)
        << "the glass panel";
    EXPECT_GT(Play.Share(0.35f, 0.15f, 0.95f, 0.85f, IsAccent), 0.003f)
        << "the selected cards' outlines and chips";
    EXPECT_GT(Play.Share(0.25f, 0.07f, 0.6f, 0.14f, IsBright), 0.02f) << "the title";
}

TEST_F(MenuWindow, APlayerClicksThroughTheMenuDrivesPausesAndReturns)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    ASSERT_TRUE(StartAtTheMenu());
    ClickWidget(Menu(), "NavPlay");
    // An ASSERT inside ClickWidget ends only that function, so whether the click worked is checked
    // here before going on.
    ASSERT_EQ(Menu()->GetPage(), SVQMainMenu::Play);
    // Lets the page come to rest, since a click is aimed at where the card was last laid out.
    Tick(15);
    // The map comes first, because the start point chosen next belongs to it.
    ClickWidget(Menu(), "Map_CrashTest");
    ClickWidget(Menu(), "Spawn_CrashTest_Startbahn");
    ClickWidget(Menu(), "Car_Falco");
    EXPECT_EQ(Settings->Vehicle, "Falco");
    ClickWidget(Menu(), "Drive");
    Tick(5);
    ASSERT_EQ(World()->GetMapName(), "CrashTest");
    EXPECT_GT(GetMoviePlayer()->GetFramesDrawn(), 0) << "the loading screen was drawn during the load";
    auto* Controller = Cast<AVQPlayerController>(World()->GetFirstPlayerController());
    ASSERT_NE(Controller, nullptr);
    AVQVehicle* Car = Controller->GetVehicle();
    ASSERT_NE(Car, nullptr);
    EXPECT_EQ(Car->VehicleName, "Falco");
    const FVector Start = Car->GetActorLocation();
    // The keys reach the car through the input state (the input module's own tests cover SDL's).
    FInputState::Get().SetKeyDown(EKeys::W, true);
    Tick(50);
    // The key state lasts until it is changed; without this the throttle would stay down during
    // the pause.
    FInputState::Get().SetKeyDown(EKeys::W, false);
    Tick();
    EXPECT_GT(FVector::Dist(Car->GetActorLocation(), Start), 50.0) << "a second of throttle moves the car";

    Press(EKeys::Escape);
    Tick(10);
    ASSERT_NE(Controller->PauseMenu, nullptr);
    const FShot Paused = Shoot();
    EXPECT_GT(Paused.Share(0.4f, 0.3f, 0.6f, 0.7f, [](const FColor& C) { return C.R < 80 && C.G < 80; }),
              0.5f)
        << "the pause panel over the blurred game";
    EXPECT_GT(Paused.Share(0.38f, 0.25f, 0.62f, 0.75f, IsAccent), 0.005f) << "Fortsetzen";

    // After this click Controller and Car belong to a world that has been left, so the checks
    // below ask World() and Menu() again.
    ClickWidget(Controller->PauseMenu.get(), "ToMenu");
    Tick(5);
    EXPECT_EQ(World()->GetMapName(), "MainMenu");
    EXPECT_NE(Menu(), nullptr);
}

TEST_F(MenuWindow, TheLoadingScreenIsDrawn)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    ASSERT_TRUE(StartAtTheMenu());
    auto* Module = FModuleManager::LoadModulePtr<IVQLoadingScreenModule>(IVQLoadingScreenModule::ModuleName);
    // Given before the widget is created, so the screen is built with these texts.
    Module->SetLoadingInfo(FText::FromString("Testplatz"), FText::FromString("Betonwände und Rampen"),
                           FText::FromString("Ventura Falco"), FText());
    TSharedRef<SWidget> Screen = Module->CreateLoadingWidget();
    UGameViewportClient* Viewport = Loop.GetGameViewport();
    // The high order puts the screen above the menu, which is still there and would otherwise show
    // up in the pixel checks.
    Viewport->AddViewportWidgetContent(Screen, 1000);
    Tick(50);
    const FShot Shot = Shoot();
    Viewport->RemoveViewportWidgetContent(Screen);
    EXPECT_GT(Shot.Share(0.f, 0.8f, 0.3f, 1.f, IsDark), 0.6f) << "the shades over the picture";
    EXPECT_GT(Shot.Share(0.04f, 0.62f, 0.4f, 0.8f, IsBright), 0.01f) << "the map's name";
    EXPECT_GT(Shot.Share(0.7f, 0.75f, 0.96f, 0.85f, IsBright), 0.003f) << "the car's name";
    // The arc is tiny: 0.0005 of about 9,200 pixels, so five accent pixels are enough.
    EXPECT_GT(Shot.Share(0.9f, 0.9f, 1.f, 1.f, IsAccent), 0.0005f) << "the spinner's arc";
}

TEST_F(MenuWindow, TheOnlinePageAndTheHostPageAreDrawn)
{
    if (!FRenderModule::GetWindow())
    {
        GTEST_SKIP() << "no display";
    }
    UVQNetSubsystem* Net = GetNetSubsystem(GameInstance);
    ASSERT_NE(Net, nullptr);
    // No query leaves: the list is staged below.
    Net->LanQueryIp = 0x7F000001u;
    Net->LanQueryPorts.clear();
    // Emptied before the menu starts, so that no stored favourite joins the three staged servers.
    Settings->FavoriteServers.clear();
    ASSERT_TRUE(StartAtTheMenu());
    Menu()->GoToPage(SVQMainMenu::Online);
    Tick(5);
    FVQServerInfo Friend;
    Friend.Address = "192.0.2.10:47010";
    Friend.Name = "Hafenrunde am Abend";
    Friend.Map = "Harbor";
    Friend.Players = 3;
    Friend.MaxPlayers = 8;
    Friend.PingMs = 24;
    Friend.bResponded = Friend.bFriends = Friend.bLan = true;
    Friend.FriendNames = "Anna";
    // A copy, so what is not set again carries over: this server has also responded and has 3 of 8
    // players.
    FVQServerInfo Locked = Friend;
    Locked.Address = "192.0.2.11:47010";
    Locked.Name = "Crashtest-Liga";
    Locked.Map = "CrashTest";
    Locked.PingMs = 88;
    Locked.bFriends = Locked.bLan = false;
    Locked.bFromMaster = Locked.bPassword = true;
    // A server that has not answered: no map, no players, and its address in place of a name.
    FVQServerInfo Silent;
    Silent.Address = Silent.Name = "192.0.2.12:47010";
    Silent.bFavorite = true;
    Net->Servers = {Silent, Locked, Friend};
    // Servers was assigned directly, so the panel learns of the new list through this broadcast.
    Net->OnServerListUpdated.Broadcast();
    Tick(30);
    SVQOnlinePanel* Panel = Menu()->GetOnlinePanel();
    // Has to stop the test on failure, because the next line takes the item at index 1.
    ASSERT_EQ(Panel->ServerItems().size(), 3u);
    Panel->GetServerList()->SetSelection(Panel->ServerItems()[1]);
    Tick(10);
    const FShot List = Shoot();
    EXPECT_GT(List.Share(0.25f, 0.07f, 0.6f, 0.14f, IsBright), 0.02f) << "the title";
    EXPECT_GT(List.Share(0.3f, 0.2f, 0.6f, 0.32f, IsAccent), 0.004f) << "the selected chip and the code";
    EXPECT_GT(List.Share(0.3f, 0.3f, 0.95f, 0.75f, IsBright), 0.0015f) << "the rows";
    // Nothing of the direct-connect row falls off the bottom of the window.
    SWidget* Favourite = Driver.Find("AddFavourite", Menu());
    ASSERT_NE(Favourite, nullptr);
    const FGeometry& G = Favourite->GetCachedGeometry();
    // Compares the laid-out edges with the window size of 1280 x 720. A button beyond the edge
    // would still exist as a widget, so finding it is not enough.
    EXPECT_LE(G.GetAbsolutePosition().Y + G.GetAbsoluteSize().Y, 720.f);
    EXPECT_LE(G.GetAbsolutePosition().X + G.GetAbsoluteSize().X, 1280.f);

    Panel->SetPage(1);
    Tick(30);
    const FShot Host = Shoot();
    EXPECT_GT(Host.Share(0.25f, 0.07f, 0.6f, 0.14f, IsBright), 0.02f) << "the title";
    SWidget* Start = Driver.Find("StartHost", Menu());
    ASSERT_NE(Start, nullptr);
    const FGeometry& S = Start->GetCachedGeometry();
    EXPECT_LE(S.GetAbsolutePosition().Y + S.GetAbsoluteSize().Y, 720.f) << "the start button is on screen";
}
} // namespace
