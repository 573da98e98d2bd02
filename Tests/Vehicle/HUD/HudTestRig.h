#pragma once

// A drive HUD over a real car in a small game world, with the controller's side played by the
// test: its flags, settings and network session are plain members the HUD's source reads.

#include "Engine/World.h"
#include "Physics/VQSoftBody.h"
#include "VQVehicle.h"
#include "Vehicle/VQDriveHUD.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

struct FHudRig
{
    UWorld* World = nullptr;
    AVQVehicle* Car = nullptr;
    TSharedPtr<SVQDriveHud> Hud;

    bool bOwner = true;
    bool bWorld = true;
    bool bShowHud = true;
    bool bShowHelp = false;
    bool bChatOpen = false;
    float TimeScale = 1.f;
    bool bHasNet = false;
    FVQHudNet Net;
    std::vector<FVQHudPlayer> Players;
    std::vector<FString> Chat;
    // Applied over the settings defaults when set.
    std::function<void(FVQHudSettings&)> Settings;

    FSlateWindowElementList List;
    FVector2f ViewSize{1920.f, 1080.f};

    FHudRig()
    {
        World = UWorld::CreateWorld(EWorldType::Game, "HudTest");
        World->BeginPlay();
        Car = World->SpawnActor<AVQVehicle>(FTransform(FVector(0.0, 0.0, 40.0)));
        Hud = SNew(SVQDriveHud).Source([this](FVQDriveHudFrame& Frame) { return Fill(Frame); });
    }
    ~FHudRig()
    {
        Hud.reset();
        if (World)
        {
            World->DestroyWorld();
        }
    }

    bool Fill(FVQDriveHudFrame& Frame)
    {
        if (!bOwner)
        {
            return false;
        }
        Frame.World = bWorld ? World : nullptr;
        Frame.Vehicle = Car;
        Frame.bShowHud = bShowHud;
        Frame.bShowHelp = bShowHelp;
        Frame.bChatOpen = bChatOpen;
        Frame.TimeScale = TimeScale;
        if (bHasNet)
        {
            Net.Players = Players;
            Net.ChatLines = Chat;
            Frame.Net = &Net;
        }
        if (Settings)
        {
            Frame.Settings.bHasSettings = true;
            Settings(Frame.Settings);
        }
        return true;
    }

    FVQSoftBody& Body() { return *Car->SoftBody; }

    // Gives the car a copy of its definition with another redline and limiter.
    void SetEngine(float RedlineRpm, float LimiterRpm)
    {
        auto Def = std::make_shared<FVQVehicleDef>(*Body().Def);
        Def->drivetrain.engine.redlineRpm = RedlineRpm;
        Def->drivetrain.engine.limiterRpm = LimiterRpm;
        Body().Def = Def;
    }

    void Tick(float Seconds, int32 Frames = 1)
    {
        for (int32 I = 0; I < Frames; ++I)
        {
            Hud->Tick(FGeometry::MakeRoot(ViewSize), 0.0, Seconds);
        }
    }
    // Ticks until the HUD has faded in.
    void Settle() { Tick(0.05f, 10); }

    int32 Paint(int32 BaseLayer = 100)
    {
        List.Reset();
        return Hud->Paint({}, FGeometry::MakeRoot(ViewSize), {}, List, BaseLayer, {}, true);
    }

    // ---- Reading the painted list ----

    std::vector<const FSlateDrawElement*> Texts(FStringView Text) const
    {
        std::vector<const FSlateDrawElement*> Found;
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Text && List.GetText(E) == Text)
            {
                Found.push_back(&E);
            }
        }
        return Found;
    }
    // The text itself (the last of its elements; a shadow comes first).
    const FSlateDrawElement* Text(FStringView Text) const
    {
        const auto Found = Texts(Text);
        return Found.empty() ? nullptr : Found.back();
    }
    bool HasTextStartingWith(FStringView Prefix) const
    {
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Text && List.GetText(E).starts_with(Prefix))
            {
                return true;
            }
        }
        return false;
    }
    // The box whose top-left lies within a pixel of a point on a layer (null if none).
    const FSlateDrawElement* BoxAt(const FVector2f& TopLeft, int32 Layer) const
    {
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Box && E.GetLayer() == Layer &&
                E.GetPosition().Equals(TopLeft, 0.75f))
            {
                return &E;
            }
        }
        return nullptr;
    }
    int32 Count(EElementType Type) const
    {
        int32 N = 0;
        for (const FSlateDrawElement& E : List.GetElements())
        {
            N += E.GetElementType() == Type ? 1 : 0;
        }
        return N;
    }
};

#define ASSERT_RIG(Rig) ASSERT_TRUE((Rig).Car && (Rig).Car->SoftBody) << "the car did not build"
