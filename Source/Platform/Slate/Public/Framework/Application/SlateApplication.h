#pragma once

// Slate in the engine loop. At the start of every frame (after the input module has pumped SDL) it
// routes the pointer, key and text events that arrived to the widgets; at the end of the frame
// (FEngineLoopHooks::SlatePriority, before the renderer) it lays out, ticks and paints the game
// viewport's widget layers, bottom to top, into the frame's draw-element list, recording the
// hit-test path the next frame's events follow. Without a window (-nullrhi) the list is built all
// the same, for a 1920 x 1080 viewport, so tests and tools see what would be drawn. With a window the
// renderer's overlay pass draws the list with the GL painter after the 3D scene.
//
// Layout units are pixels of a 1080-line screen: the root geometry's scale is the viewport height
// divided by 1080, so the menus keep their proportions at every window size.
//
// Routing: the pointer goes to the topmost hit-testable widget under it and bubbles to its parents
// until one handles it; a widget holding the mouse capture gets every pointer event first. Keys go
// to the keyboard focus and bubble up its parents; Tab (Shift+Tab back), the arrows and the
// gamepad's D-pad that nobody handles move the focus between the focusable widgets, and while a
// modal widget (an overlay that stands for everything beneath it) is shown, the focus stays inside
// the topmost one. The widgets of an event's path are held alive until the event is done, and work
// that must not run inside a handler (removing the widget that handles it) is deferred to the end
// of event processing with DeferAction.
//
// Menus (a combo box's open list) are widgets painted above every layer, each beside the widget
// that opened it. While one is open the keyboard focus stays inside the topmost, and a press
// outside every open menu closes them all and goes no further, so a click beside an open list
// never also clicks what lies beneath it.

#include "CoreMinimal.h"
#include "Engine/GameViewportClient.h"
#include "Input/Events.h"
#include "Input/HittestGrid.h"
#include "Input/Reply.h"
#include "Rendering/DrawElements.h"

#include <functional>
#include <mutex>
#include <span>
#include <vector>

class FSlateGLPainter;
class SWidget;

class FSlateApplication
{
public:
    // The viewport size used when there is no window.
    static constexpr float HeadlessWidth = 1920.f;
    static constexpr float HeadlessHeight = 1080.f;
    // Layout units per screen height.
    static constexpr float ReferenceHeight = 1080.f;

    static FSlateApplication& Get();

    // Lays out, ticks and paints every widget of the layers (those that can tick and are not
    // collapsed) into the list; returns the highest layer used. Records the hit-test path in Grid
    // when one is given.
    static int32 TickAndPaintLayers(std::span<const UGameViewportClient::FLayer> Layers,
                                    const FGeometry& Geometry, double CurrentTime, float DeltaTime,
                                    FSlateWindowElementList& OutElements, FSlateHitTestGrid* Grid = nullptr);
    // Ticks one widget tree: the widget, then its arranged children.
    static void TickWidgetTree(SWidget& Widget, const FGeometry& Geometry, double CurrentTime,
                               float DeltaTime);
    // The scale of the root geometry for a viewport of that height.
    static float GetUIScale(float ViewportHeight)
    {
        return ViewportHeight > 0.f ? ViewportHeight / ReferenceHeight : 1.f;
    }

    // One frame for a viewport (null: an empty list); the size comes from the viewport, else from
    // the game window's drawable, else it is the headless size.
    void TickAndPaintViewport(UGameViewportClient* Viewport, float DeltaTime);

    // What the last frame painted.
    const FSlateWindowElementList& GetDrawElements() const { return Elements; }
    const FSlateHitTestGrid& GetHitTestGrid() const { return Grid; }
    double GetCurrentTime() const { return CurrentTime; }

    // ---- Events (absolute pixels); the SDL events of the game window arrive here too ----

    void ProcessMouseMove(const FVector2f& Position);
    bool ProcessMouseButtonDown(const FVector2f& Position, FName Button, bool bDoubleClick = false);
    bool ProcessMouseButtonUp(const FVector2f& Position, FName Button);
    bool ProcessMouseWheel(const FVector2f& Position, float Steps);
    bool ProcessKeyDown(const FKeyEvent& Event);
    bool ProcessKeyChar(uint32 Character);
    bool ProcessAnalogInputEvent(const FAnalogInputEvent& Event);
    // Routes the SDL events queued since the last call (the loop does this each frame).
    void ProcessQueuedEvents();
    // Whether a widget handled a key in this frame's events (the game then leaves that key alone).
    bool WasKeyHandledThisFrame() const { return bKeyHandledThisFrame; }
    // Runs the deferred actions now (after each event and at the end of the frame).
    void RunDeferredActions();
    void DeferAction(std::function<void()> Action);

    // ---- Focus and capture ----

    void SetKeyboardFocus(const TSharedPtr<SWidget>& Widget, EFocusCause Cause = EFocusCause::SetDirectly);
    void ClearKeyboardFocus(EFocusCause Cause = EFocusCause::Cleared);
    TSharedPtr<SWidget> GetKeyboardFocusedWidget() const { return FocusedWidget.lock(); }
    // How the focus came to the focused widget (the focus ring is shown after keyboard navigation).
    EFocusCause GetFocusCause() const { return FocusCause; }
    TSharedPtr<SWidget> GetMouseCaptor() const { return MouseCaptor.lock(); }
    void ReleaseMouseCapture();
    const FVector2f& GetCursorPosition() const { return CursorPosition; }
    // Moves the focus as Tab, Shift+Tab or a direction would; false when there is nowhere to go.
    bool NavigateFocus(FName Key, bool bShift);
    // The viewport's focus request applied: its focus widget is focused once when it changes.
    void SyncViewportFocus(UGameViewportClient* Viewport);

    // ---- Menus ----

    // Opens Content below the anchor rectangle (absolute pixels), or above it when it does not fit
    // below, at least as wide as the anchor and moved inside the viewport. It closes on a press
    // outside every open menu, on Escape (or the gamepad's right face button) that nothing inside
    // handles, on DismissMenu, and when Owner was not painted in a frame; OnDismissed runs then.
    void PushMenu(const TSharedRef<SWidget>& Owner, const TSharedRef<SWidget>& Content,
                  const FSlateRect& Anchor, std::function<void()> OnDismissed = nullptr);
    // Closes that menu (and the menus opened after it).
    void DismissMenu(const TSharedPtr<SWidget>& Content);
    void DismissAllMenus();
    bool HasOpenMenus() const { return !Menus.empty(); }
    bool IsMenuOpen(const SWidget& Content) const;
    // The open menus' content, bottom to top.
    void GetOpenMenus(std::vector<TSharedPtr<SWidget>>& OutMenus) const;

    // Forgets focus, capture, hover, open menus and queued events (tests start from a clean
    // application).
    void ResetInputState();

    // Draws the last frame's list into the current GL framebuffer (the renderer's overlay pass);
    // the painter is made on first use, and a painter that cannot be made is reported once.
    void DrawWithGL(int32 Width, int32 Height);
    // Draws another list (the loading screen's) with the same painter.
    void DrawListWithGL(const FSlateWindowElementList& List, int32 Width, int32 Height);
    // Frees the painter's GL objects (the GL context must be current).
    void ShutdownGL();

    // Queued by the SDL event watch.
    struct FQueuedEvent
    {
        enum class EKind : uint8
        {
            MouseMove,
            MouseDown,
            MouseUp,
            MouseDouble,
            Wheel,
            Key,
            Char,
            Analog,
        };
        EKind Kind = EKind::MouseMove;
        FVector2f Position;
        FName Key;
        FModifierKeysState Modifiers;
        bool bRepeat = false;
        float Wheel = 0.f;
        uint32 Character = 0;
        float AnalogValue = 0.f;
    };
    void QueueEvent(const FQueuedEvent& Event);
    // Drops the queued events (game-only input).
    void ResetQueueOnly();

private:
    FSlateApplication();
    ~FSlateApplication();

    // The live widgets of the path under a point (leaf first); empty when nothing is hit.
    void PathUnder(const FVector2f& Position, std::vector<TSharedPtr<SWidget>>& OutPath) const;
    void UpdateHover();
    void ApplyReply(const FReply& Reply, SWidget* Handler);
    // Offers the event to each widget of EventPath in turn (leaf first) until one handles it.
    template <typename FHandler> bool RouteAlongPath(FHandler&& Handler);
    // The focusable entries navigation may visit now (inside the top modal widget, if any).
    void GetNavigableEntries(std::vector<int32>& OutEntries) const;
    void UpdateCursorShape();
    // Lays out and paints the open menus above Layer; closes those whose owner was not painted.
    void PaintMenus(const FGeometry& Root, float DeltaTime, int32 Layer);
    // Whether the hit-test entry lies inside an open menu.
    bool IsInsideMenu(int32 Entry) const;

    struct FMenu
    {
        TWeakPtr<SWidget> Owner;
        TSharedPtr<SWidget> Content;
        FSlateRect Anchor;
        std::function<void()> OnDismissed;
    };
    std::vector<FMenu> Menus;

    FSlateWindowElementList Elements;
    FSlateHitTestGrid Grid;
    double CurrentTime = 0.0;
    FSlateGLPainter* Painter = nullptr;
    bool bPainterFailed = false;

    TWeakPtr<SWidget> FocusedWidget;
    EFocusCause FocusCause = EFocusCause::SetDirectly;
    TWeakPtr<SWidget> MouseCaptor;
    TWeakPtr<SWidget> AppliedViewportFocus;
    std::vector<TWeakPtr<SWidget>> HoveredPath;
    std::vector<TSharedPtr<SWidget>> EventPath;
    std::vector<TSharedPtr<SWidget>> HoverScratch;
    std::vector<int32> NavScratch;
    FVector2f CursorPosition = FVector2f(-1.f, -1.f);
    bool bLeftDown = false;
    std::vector<std::function<void()>> Deferred;
    std::vector<std::function<void()>> DeferredRunning;
    std::mutex QueueMutex;
    std::vector<FQueuedEvent> Queue;
    std::vector<FQueuedEvent> QueueDrain;
    EMouseCursor ShownCursor = EMouseCursor::Default;
    bool bKeyHandledThisFrame = false;
};
