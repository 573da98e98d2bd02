// The loading screen's layout and animation on the recorded draw list, and the module's texts.

#include "Fonts/FontMeasure.h"
#include "Modules/ModuleManager.h"
#include "Support/VQSlateDriver.h"
#include "VQLoadingScreen.h"
#include "VQLoadingScreenModule.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Paints the loading screen into a draw list without a window and looks its texts up by content.
// The loading info is shared by the process, so the fixture saves and restores it around each
// test. A test fills it before making the screen, because the screen copies its texts then.
// SetElapsedOverride pins the animation clock, while the tips advance only through Tick, so both
// can be stepped exactly.
struct FPainted
{
    FSlateWindowElementList List;

    const FSlateDrawElement* Text(FStringView Wanted) const
    {
        // The second of the two draws is the text itself (the first is its shadow).
        const FSlateDrawElement* Found = nullptr;
        for (const FSlateDrawElement& E : List.GetElements())
        {
            // No early return, since a later match must replace an earlier one. Null means that
            // the text was not drawn at all.
            if (E.GetElementType() == EElementType::Text && List.GetText(E) == Wanted)
            {
                Found = &E;
            }
        }
        return Found;
    }
};

// Paints a single frame without a Tick, so painting twice leaves the tip timer where it was.
FPainted Paint(SVQLoadingScreen& Screen, float W = 1920.f, float H = 1080.f)
{
    FPainted Out;
    Screen.Paint(FPaintArgs(), FGeometry({W, H}, {0.f, 0.f}), FSlateRect(0.f, 0.f, W, H), Out.List, 0,
                 FWidgetStyle(), true);
    return Out;
}

class LoadingScreen : public testing::Test
{
protected:
    // GetLoadingInfo gives a reference to the shared info, so a copy is kept here and written back
    // in TearDown.
    void SetUp() override { Saved = GetLoadingInfo(); }
    void TearDown() override { GetLoadingInfo() = Saved; }
    FVQLoadingInfo Saved;
};

TEST_F(LoadingScreen, TheTitleBlockSitsAboveTheTipByItsLines)
{
    FSlateFontMeasure::SetMeasureOverride(&FakeMeasure);
    GetLoadingInfo() = {FText::FromString("Straße"), FText::FromString("eine Zeile"), FText(), FText()};
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    Screen->SetElapsedOverride(5.0);
    const FPainted P = Paint(*Screen);
    // Taken back before the first assertion that could leave the test early, so the fake measure
    // never reaches another test.
    FSlateFontMeasure::SetMeasureOverride(nullptr);
    const FSlateDrawElement* Status = P.Text("WIRD GELADEN");
    ASSERT_NE(Status, nullptr);
    const float L = 70.f; // the fake measure: a line is as high as its font's size
    // 1080 - 172 - 24 - 70 - 30 = 784, counted up from the bottom edge.
    EXPECT_FLOAT_EQ(Status->GetPosition().Y, 1080.f - 172.f - 24.f - L - 30.f);
    EXPECT_NE(P.Text("STRASSE"), nullptr) << "ß becomes SS in the heading";
    EXPECT_NE(P.Text("BLECHBALLETT"), nullptr) << "the brand of a level load";
    EXPECT_EQ(P.Text("DEIN FAHRZEUG"), nullptr) << "no car block without a car";
}

TEST_F(LoadingScreen, TheStartupScreenShowsTheProductAndNoCar)
{
    // A car is given on purpose: the startup screen must leave out both it and the map's name.
    GetLoadingInfo() = {FText::FromString("Testplatz"), FText(), FText::FromString("Ventura Falco"), FText()};
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen).bIsStartup(true);
    const FPainted P = Paint(*Screen);
    EXPECT_NE(P.Text("SPIEL WIRD GESTARTET"), nullptr);
    EXPECT_EQ(P.Text("SOFT-BODY CRASH SIMULATION"), nullptr) << "no brand block";
    EXPECT_EQ(P.Text("DEIN FAHRZEUG"), nullptr);
    EXPECT_EQ(P.Text("TESTPLATZ"), nullptr);
}

TEST_F(LoadingScreen, TextsAreCopiedWhenTheScreenIsMade)
{
    IVQLoadingScreenModule* Module =
        FModuleManager::LoadModulePtr<IVQLoadingScreenModule>(IVQLoadingScreenModule::ModuleName);
    ASSERT_NE(Module, nullptr);
    Module->SetLoadingInfo(FText::FromString("Hafenstadt"), FText(), FText::FromString("Ventura Vortice"),
                           FText());
    TSharedRef<SWidget> Made = Module->CreateLoadingWidget();
    // Changed after the widget was made; the painted texts must still be those of the first call.
    Module->SetLoadingInfo(FText::FromString("Inselstadt"), FText(), FText(), FText());
    // The module returns a plain widget; the cast relies on it being the loading screen.
    auto& Screen = static_cast<SVQLoadingScreen&>(*Made);
    const FPainted P = Paint(Screen);
    EXPECT_NE(P.Text("HAFENSTADT"), nullptr);
    EXPECT_NE(P.Text("VENTURA VORTICE"), nullptr);
}

TEST_F(LoadingScreen, EverythingFadesInFromTheProcessClock)
{
    // The clock runs from the program's start, so a screen made long after it still starts dark.
    GetLoadingInfo() = {FText::FromString("Testplatz"), FText(), FText(), FText()};
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    EXPECT_GT(Screen->GetStartTime(), 0.0);
    // Elapsed time counts from the screen's own start time, so it is still small right after
    // creation.
    EXPECT_LT(Screen->GetElapsed(), 0.5);
    Screen->SetElapsedOverride(0.3);
    // At 0.3 s the fade is half done; by 10 s it has reached full opacity.
    EXPECT_NEAR(Paint(*Screen).Text("TESTPLATZ")->GetTint().A, 0.5f, 1e-4f);
    Screen->SetElapsedOverride(10.0);
    EXPECT_NEAR(Paint(*Screen).Text("TESTPLATZ")->GetTint().A, 1.f, 1e-4f);
}

TEST_F(LoadingScreen, TipsTurnEverySevenSecondsAndFadeWithin)
{
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    // Ten seconds in, the fade of the whole screen is over, so only the tip's own fade changes the
    // opacity below.
    Screen->SetElapsedOverride(10.0);
    const int32 First = Screen->GetCurrentTip();
    const FString FirstTip = Screen->GetTips()[First].ToString();
    Screen->Tick(FGeometry(), 0.0, 0.25f);
    // A tip's full opacity is 0.82, and 0.25 s after the change it is at half: 0.41.
    EXPECT_NEAR(Paint(*Screen).Text(FirstTip)->GetTint().A, 0.82f * 0.5f, 1e-4f);
    // With the tick above these make 28 ticks of 0.25 s, exactly 7 s, which must not turn the tip
    // yet; the next tick does.
    for (int32 I = 0; I < 27; ++I)
    {
        Screen->Tick(FGeometry(), 0.0, 0.25f);
    }
    EXPECT_EQ(Screen->GetCurrentTip(), First) << "seven seconds are not yet over";
    Screen->Tick(FGeometry(), 0.0, 0.25f);
    // The remainder takes the last of the eight tips back to the first.
    EXPECT_EQ(Screen->GetCurrentTip(), (First + 1) % 8);
    // The timer restarts at zero and does not carry the 0.25 s by which it overran.
    EXPECT_FLOAT_EQ(Screen->GetTipTimer(), 0.f);
}

TEST_F(LoadingScreen, AWideWindowKeepsTheScaleAndCoversTheWidth)
{
    GetLoadingInfo() = {FText::FromString("Testplatz"), FText(), FText(), FText()};
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    Screen->SetElapsedOverride(30.0);
    const FPainted Wide = Paint(*Screen, 3840.f, 1080.f);
    const FPainted Normal = Paint(*Screen);
    // Both windows are 1080 high, so the doubled width must change neither position nor font size.
    EXPECT_FLOAT_EQ(Wide.Text("TIPP")->GetPosition().Y, Normal.Text("TIPP")->GetPosition().Y);
    EXPECT_FLOAT_EQ(Wide.Text("TIPP")->GetFont().Size, Normal.Text("TIPP")->GetFont().Size);
    for (const FSlateDrawElement& E : Wide.List.GetElements())
    {
        if (E.IsImage())
        {
            // At 30 s the slow growth has ended: 3840 * 1.1 = 4224 wide.
            EXPECT_NEAR(E.GetSize().X, 3840.f * 1.1f, 1e-2f) << "grown to 110 % after 22 s";
        }
    }
}
} // namespace
