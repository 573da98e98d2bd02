// A hand-edited settings file may hold any number. The stored values stay as they are; every reader
// holds them to its own range when it uses them: the physics rate the controller hands the
// simulation, the rate the HUD shows, the HUD's size, and the chase camera's view.

#include "Camera/CameraComponent.h"
#include "Framework/Application/SlateApplication.h"
#include "GameTestUtil.h"
#include "VQPhysicsSubsystem.h"
#include "VQPlayerController.h"
#include "VQVehicle.h"

#include <functional>
#include <tuple>

namespace
{
class SettingsLimits : public FGameTest
{
};

// Scans in list order and returns the first text element that starts with Prefix, or null if there
// is none. The pointer leads into List, so it is good only while List keeps its elements.
const FSlateDrawElement* FindText(const FSlateWindowElementList& List, FStringView Prefix)
{
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetElementType() == EElementType::Text && List.GetText(E).starts_with(Prefix))
        {
            return &E;
        }
    }
    return nullptr;
}

TEST_F(SettingsLimits, EveryReaderHoldsAnOutOfRangeValueToItsRange)
{
    // Store writes the raw settings; the fields after it hold what each reader must make of them.
    // HudFactor is a ratio to the label size of the defaults case, so a stored HudScale of 100
    // must give 2 and one of -3 must give 0.5.
    struct FCase
    {
        const char* What;
        std::function<void(UVQUserSettings&)> Store;
        float Rate;
        FString RateText;
        float HudFactor;
        float FieldOfView;
        double ChaseDistance;
    };
    const FCase Cases[] = {
        {"defaults", [](UVQUserSettings&) {}, 2000.f, "Physik 2000 Hz", 1.f, 75.f, 560.0},
        {"too low",
         [](UVQUserSettings& S)
         {
             S.PhysicsRate = 0;
             S.HudScale = -3.f;
             S.FieldOfView = -50.f;
             S.ChaseDistance = -99999.f;
         },
         500.f, "Physik 500 Hz", 0.5f, 40.f, 300.0},
        {"too high",
         [](UVQUserSettings& S)
         {
             S.PhysicsRate = 1000000;
             S.HudScale = 100.f;
             S.FieldOfView = 1.e6f;
             S.ChaseDistance = 99999.f;
         },
         4000.f, "Physik 4000 Hz", 2.f, 120.f, 1200.0},
    };
    // Zero means not measured yet. The defaults case has to stay first in Cases, because its label
    // size is the divisor for the cases after it.
    float DefaultLabelSize = 0.f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        UVQUserSettings* Fresh = NewObject<UVQUserSettings>();
        Fresh->ResetBindings();
        Fresh->bShowFPS = true;
        Case.Store(*Fresh);
        // make_tuple copies the four values, so a reader that wrote its limited value back into
        // Fresh would show up in the comparison at the end.
        const auto Stored =
            std::make_tuple(Fresh->PhysicsRate, Fresh->HudScale, Fresh->FieldOfView, Fresh->ChaseDistance);
        UGameUserSettings::SetGameUserSettingsForTesting(Fresh);
        FString Error;
        ASSERT_TRUE(Loop.Browse("/Game/Maps/CrashTest", UVQGameInstance::GameModeOptions, Error)) << Error;
        Tick(20);

        const UVQPhysicsSubsystem* Physics = GetPhysicsSubsystem(World());
        ASSERT_NE(Physics, nullptr);
        EXPECT_FLOAT_EQ(Physics->SubstepRate, Case.Rate);

        const FSlateWindowElementList& List = FSlateApplication::Get().GetDrawElements();
        const FSlateDrawElement* RateLine = nullptr;
        for (const FSlateDrawElement& E : List.GetElements())
        {
            // The middle dot (C2 B7 in UTF-8) must follow the rate, so the match needs a line that
            // goes on after "Hz".
            if (E.GetElementType() == EElementType::Text &&
                List.GetText(E).find(Case.RateText + " \xC2\xB7") != FStringView::npos)
            {
                RateLine = &E;
            }
        }
        EXPECT_NE(RateLine, nullptr) << "the HUD shows the rate the physics uses";
        const FSlateDrawElement* Label = FindText(List, "SCHADEN");
        ASSERT_NE(Label, nullptr);
        if (DefaultLabelSize == 0.f)
        {
            DefaultLabelSize = Label->GetFont().Size;
        }
        EXPECT_NEAR(Label->GetFont().Size / DefaultLabelSize, Case.HudFactor, 1.e-4f);

        const AVQPlayerController* Controller =
            Cast<AVQPlayerController>(World()->GetFirstPlayerController());
        ASSERT_NE(Controller, nullptr);
        AVQVehicle* Car = Controller->GetVehicle();
        ASSERT_TRUE(Car && Car->Camera);
        // Only one update runs before the checks, so the snap is asked for first: the camera has
        // to stand at its full distance after that single call.
        Car->bCameraSnap = true;
        Car->UpdateCamera(FrameSeconds);
        EXPECT_FLOAT_EQ(Car->Camera->FieldOfView, Case.FieldOfView);
        // Dist2D ignores height, so the 70 units of lift do not change the measured distance.
        const FVector Pivot = Car->GetActorLocation() + FVector(0.0, 0.0, 70.0);
        EXPECT_NEAR(FVector::Dist2D(Car->Camera->GetComponentLocation(), Pivot), Case.ChaseDistance, 1.0);

        // The file's values themselves are kept as they were stored.
        EXPECT_EQ(
            std::make_tuple(Fresh->PhysicsRate, Fresh->HudScale, Fresh->FieldOfView, Fresh->ChaseDistance),
            Stored);
        // The fixture's own settings go back in before Fresh is marked as garbage, so the engine
        // is not left holding a discarded object.
        UGameUserSettings::SetGameUserSettingsForTesting(Settings);
        Fresh->MarkAsGarbage();
    }
}
} // namespace
