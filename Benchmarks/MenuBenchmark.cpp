// One frame of the main menu on its play page (tick, layout and paint of a few hundred widgets, with
// the hit-test path) and one frame of the loading screen. Goal: each under 0.5 ms of CPU, and no
// allocation once running.

#include "Engine/GameViewportClient.h"
#include "Framework/Application/SlateApplication.h"
#include "UI/VQMainMenu.h"
#include "UObject/UObjectGlobals.h"
#include "VQLoadingScreen.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_MenuFrame(benchmark::State& State)
{
    UGameViewportClient* Viewport = NewObject<UGameViewportClient>();
    Viewport->SetViewportSize(1920, 1080);
    TSharedRef<SVQMainMenu> Menu = SNew(SVQMainMenu).Owner(nullptr);
    Menu->GoToPage(SVQMainMenu::Play);
    Viewport->AddViewportWidgetContent(Menu, 10);
    FSlateApplication& App = FSlateApplication::Get();
    App.ProcessMouseMove({900.f, 420.f});
    for (int32 Frame = 0; Frame < 120; ++Frame)
    {
        App.TickAndPaintViewport(Viewport, 1.f / 60.f);
    }
    for (auto _ : State)
    {
        App.TickAndPaintViewport(Viewport, 1.f / 60.f);
        benchmark::DoNotOptimize(App.GetDrawElements().Num());
    }
    State.counters["Widgets"] = static_cast<double>(App.GetHitTestGrid().GetEntries().size());
    State.counters["Elements"] = App.GetDrawElements().Num();
    Viewport->RemoveAllViewportWidgets();
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_LoadingScreenPaint(benchmark::State& State)
{
    TSharedRef<SVQLoadingScreen> Screen = SNew(SVQLoadingScreen);
    FSlateWindowElementList List;
    List.Reserve(256, 1024, 16, 4096);
    const FGeometry Root({1920.f, 1080.f}, {0.f, 0.f});
    const FSlateRect Culling(0.f, 0.f, 1920.f, 1080.f);
    for (auto _ : State)
    {
        List.Reset();
        Screen->Tick(Root, 0.0, 1.f / 60.f);
        Screen->Paint(FPaintArgs(), Root, Culling, List, 0, FWidgetStyle(), true);
        benchmark::DoNotOptimize(List.Num());
    }
    State.counters["Elements"] = List.Num();
}
BENCHMARK(BM_LoadingScreenPaint)->Unit(benchmark::kMicrosecond);
} // namespace
