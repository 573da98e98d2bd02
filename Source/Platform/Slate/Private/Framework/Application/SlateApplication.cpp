/*
 * Runs the user interface through a frame, from queued input to drawn elements. SDL events become
 * queue entries as they arrive, and the queue is drained when a frame begins: mouse events go to
 * the capturing widget or those under the pointer, keys to the focused widget and its parents.
 * When the frame ends, the widgets are measured, ticked and painted into the element list and the
 * hit-test grid, and the renderer's overlay pass draws that list. Input is therefore tested
 * against the grid of the last paint. Widgets answer with replies that move capture and focus, and
 * deferred actions run once the event or tick is over.
 */
#include "Framework/Application/SlateApplication.h"

#include "Engine/EngineLoop.h"
#include "Engine/EngineLoopHooks.h"
#include "Input/SDLKeyNames.h"
#include "Rendering/RenderModule.h"
#include "Rendering/RenderOverlay.h"
#include "Rendering/SlateGLPainter.h"
#include "Widgets/SWidget.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogSlate, Log);

FSlateApplication& FSlateApplication::Get()
{
    // Never destroyed: the engine loop and the renderer hold it until the process ends.
    static FSlateApplication* Application = new FSlateApplication();
    return *Application;
}

FSlateApplication::FSlateApplication()
{
    // Room for a full HUD and a menu over it, so the first frames do not grow the list.
    Elements.Reserve(4096, 8192, 1024, 32768);
    HoveredPath.reserve(64);
    EventPath.reserve(64);
    HoverScratch.reserve(64);
    NavScratch.reserve(256);
    Deferred.reserve(16);
    DeferredRunning.reserve(16);
    Queue.reserve(256);
    QueueDrain.reserve(256);
}

FSlateApplication::~FSlateApplication() = default;

// A widget ticks before its children are arranged, so what it changes in Tick already counts in
// their layout. A collapsed widget takes its whole subtree out of the tick.
void FSlateApplication::TickWidgetTree(SWidget& Widget, const FGeometry& Geometry, double CurrentTime,
                                       float DeltaTime)
{
    if (Widget.GetVisibility() == EVisibility::Collapsed)
    {
        return;
    }
    if (Widget.GetCanTick())
    {
        Widget.Tick(Geometry, CurrentTime, DeltaTime);
    }
    // The children are arranged as they will be painted; a scratch per depth keeps this
    // allocation-free once the deepest tree has been seen.
    static thread_local std::vector<FArrangedChildren> Scratch;
    static thread_local size_t Depth = 0;
    if (Scratch.size() <= Depth)
    {
        Scratch.resize(Depth + 1);
    }
    // The list is moved out because deeper calls may resize Scratch, which would leave a reference
    // into it dangling. It goes back with its capacity once the children are done.
    FArrangedChildren Arranged = std::move(Scratch[Depth]);
    Arranged.clear();
    Widget.OnArrangeChildren(Geometry, Arranged);
    ++Depth;
    for (const FArrangedWidget& Child : Arranged)
    {
        TickWidgetTree(*Child.Widget, Child.Geometry, CurrentTime, DeltaTime);
    }
    --Depth;
    Scratch[Depth] = std::move(Arranged);
}

// No layer is painted before all of them have ticked, and the grid is emptied after the ticks, so
// they still find the last frame's entries in it. Returns the first free layer number: if the
// first widget paints up to 4, the next one starts at 5. An empty span returns 0.
int32 FSlateApplication::TickAndPaintLayers(std::span<const UGameViewportClient::FLayer> Layers,
                                            const FGeometry& Geometry, double CurrentTime, float DeltaTime,
                                            FSlateWindowElementList& OutElements, FSlateHitTestGrid* Grid)
{
    for (const UGameViewportClient::FLayer& Layer : Layers)
    {
        if (Layer.Widget && Layer.Widget->GetVisibility() != EVisibility::Collapsed)
        {
            Layer.Widget->SlatePrepass(Geometry.GetScale());
            TickWidgetTree(*Layer.Widget, Geometry, CurrentTime, DeltaTime);
        }
    }
    AdvanceSlatePaintFrame();
    if (Grid)
    {
        Grid->Clear();
    }
    FPaintArgs Args;
    Args.CurrentTime = CurrentTime;
    Args.DeltaTime = DeltaTime;
    Args.Grid = Grid;
    const FVector2f Size = Geometry.GetAbsoluteSize();
    const FSlateRect Culling(0.f, 0.f, Size.X, Size.Y);
    int32 Layer = 0;
    for (const UGameViewportClient::FLayer& Entry : Layers)
    {
        if (Entry.Widget)
        {
            Layer =
                Entry.Widget->Paint(Args, Geometry, Culling, OutElements, Layer, FWidgetStyle(), true) + 1;
        }
    }
    return Layer;
}

void FSlateApplication::TickAndPaintViewport(UGameViewportClient* Viewport, float DeltaTime)
{
    // The clock goes on without a viewport too, but then the element list and the grid stay empty,
    // so nothing is drawn or hit.
    CurrentTime += DeltaTime;
    Elements.Reset();
    if (!Viewport)
    {
        Grid.Clear();
        return;
    }
    FVector2f Size(static_cast<float>(Viewport->GetViewportSizeX()),
                   static_cast<float>(Viewport->GetViewportSizeY()));
    int32 DrawableWidth = 0, DrawableHeight = 0;
    if ((Size.X <= 0.f || Size.Y <= 0.f) && FRenderModule::GetViewportSize(DrawableWidth, DrawableHeight))
    {
        // A viewport that was not told its size paints for the window it is drawn into.
        Size = FVector2f(static_cast<float>(DrawableWidth), static_cast<float>(DrawableHeight));
    }
    if (Size.X <= 0.f || Size.Y <= 0.f)
    {
        // Neither the viewport nor the renderer gave a usable size, and the widgets still need an
        // area to be laid out in.
        Size = FVector2f(HeadlessWidth, HeadlessHeight);
    }
    const FGeometry Root = FGeometry::MakeRoot(Size, GetUIScale(Size.Y));
    const int32 Top =
        TickAndPaintLayers(Viewport->GetWidgetLayers(), Root, CurrentTime, DeltaTime, Elements, &Grid);
    // Menus start above the highest layer the viewport's widgets used. Hover follows once the grid
    // holds this frame's geometry, and deferred actions come last, when the widget tree is no
    // longer being walked.
    PaintMenus(Root, DeltaTime, Top);
    UpdateHover();
    RunDeferredActions();
}

// ---- Menus ----

void FSlateApplication::PushMenu(const TSharedRef<SWidget>& Owner, const TSharedRef<SWidget>& Content,
                                 const FSlateRect& Anchor, std::function<void()> OnDismissed)
{
    // If this content is already open it is closed first, together with the menus above it, so it
    // never stands in the stack twice.
    DismissMenu(Content);
    // Keyboard focus and navigation stay inside the open menu.
    Content->SetModal(true);
    Menus.push_back({Owner, Content, Anchor, std::move(OnDismissed)});
}

// Closes the menu and those stacked above it, newest first: with A, B and C open, dismissing B
// calls back C, then B, and leaves A open. Content that is not open changes nothing.
void FSlateApplication::DismissMenu(const TSharedPtr<SWidget>& Content)
{
    const auto It =
        std::find_if(Menus.begin(), Menus.end(), [&](const FMenu& Menu) { return Menu.Content == Content; });
    if (It == Menus.end())
    {
        return;
    }
    // Taken out before the callbacks run: they may open or close menus themselves.
    std::vector<FMenu> Closing(std::make_move_iterator(It), std::make_move_iterator(Menus.end()));
    Menus.erase(It, Menus.end());
    for (auto Menu = Closing.rbegin(); Menu != Closing.rend(); ++Menu)
    {
        if (Menu->OnDismissed)
        {
            Menu->OnDismissed();
        }
    }
}

void FSlateApplication::DismissAllMenus()
{
    if (!Menus.empty())
    {
        // Dismissing the bottom entry takes the whole stack with it.
        DismissMenu(TSharedPtr<SWidget>(Menus.front().Content));
    }
}

bool FSlateApplication::IsMenuOpen(const SWidget& Content) const
{
    return std::any_of(Menus.begin(), Menus.end(),
                       [&](const FMenu& Menu) { return Menu.Content.get() == &Content; });
}

// Replaces what the caller's list held with the open menus in stacking order, the topmost last.
void FSlateApplication::GetOpenMenus(std::vector<TSharedPtr<SWidget>>& OutMenus) const
{
    OutMenus.clear();
    for (const FMenu& Menu : Menus)
    {
        OutMenus.push_back(Menu.Content);
    }
}

// The test goes by grid entries, so a menu pushed since the last paint has none yet and is passed
// over.
bool FSlateApplication::IsInsideMenu(int32 Entry) const
{
    for (const FMenu& Menu : Menus)
    {
        const int32 MenuEntry = Grid.FindEntry(Menu.Content.get());
        if (MenuEntry >= 0 && Grid.IsInside(Entry, MenuEntry))
        {
            return true;
        }
    }
    return false;
}

void FSlateApplication::PaintMenus(const FGeometry& Root, float DeltaTime, int32 Layer)
{
    // A menu whose owner went away (its panel closed, its page switched) closes with it.
    for (size_t I = 0; I < Menus.size(); ++I)
    {
        const TSharedPtr<SWidget> Owner = Menus[I].Owner.lock();
        if (!Owner || !Owner->WasPaintedLastFrame())
        {
            DismissMenu(TSharedPtr<SWidget>(Menus[I].Content));
            // One dismissal is enough: the entries below were checked already and those above went
            // with this one. The callbacks may also have changed the stack, so the index no longer
            // means anything.
            break;
        }
    }
    FPaintArgs Args;
    Args.CurrentTime = CurrentTime;
    Args.DeltaTime = DeltaTime;
    Args.Grid = &Grid;
    const FVector2f View = Root.GetAbsoluteSize();
    const FSlateRect Culling(0.f, 0.f, View.X, View.Y);
    const float Scale = Root.GetScale();
    for (size_t I = 0; I < Menus.size(); ++I)
    {
        // This pointer keeps the widget alive through its tick and paint, even if the tick closes
        // its own menu.
        const TSharedPtr<SWidget> Content = Menus[I].Content;
        // Copies: ticking the menu may open another one, which moves the entries.
        const FSlateRect Anchor = Menus[I].Anchor;
        Content->SlatePrepass(Scale);
        const FVector2f Desired = Content->GetDesiredSize();
        // At least as wide as the anchor and at most as large as the view. Anchor and view are in
        // pixels but the widget's size is in local units: at scale 2 an anchor 200 pixels wide
        // asks for 100 units.
        const FVector2f LocalSize(
            std::min(std::max(Desired.X, (Anchor.Right - Anchor.Left) / Scale), View.X / Scale),
            std::min(Desired.Y, View.Y / Scale));
        const FVector2f Pixels = LocalSize * Scale;
        // Moved left when it would cross the right edge: a menu 200 pixels wide anchored at 1200
        // in a view of 1280 starts at 1080.
        const float X = std::clamp(Anchor.Left, 0.f, std::max(View.X - Pixels.X, 0.f));
        float Y = Anchor.Bottom;
        if (Y + Pixels.Y > View.Y)
        {
            // Without enough space below, the menu opens above its anchor; if that would cross the
            // top edge, it is laid against the bottom of the view. In a view 720 high, an anchor
            // from 670 to 700 and a menu of 100 give 670 - 100 = 570.
            Y = Anchor.Top - Pixels.Y >= 0.f ? Anchor.Top - Pixels.Y : std::max(View.Y - Pixels.Y, 0.f);
        }
        const FGeometry Geometry(LocalSize, FVector2f(X, Y), Scale);
        TickWidgetTree(*Content, Geometry, CurrentTime, DeltaTime);
        Layer = Content->Paint(Args, Geometry, Culling, Elements, Layer + 1, FWidgetStyle(), true) + 1;
    }
}

// ---- Routing ----

void FSlateApplication::PathUnder(const FVector2f& Position, std::vector<TSharedPtr<SWidget>>& OutPath) const
{
    Grid.GetPath(Grid.FindTopmost(Position), OutPath);
}

// Works out the hovered widgets anew from the stored pointer position. It runs after each paint as
// well as after mouse input, because widgets can move under a pointer that stands still.
void FSlateApplication::UpdateHover()
{
    HoverScratch.clear();
    if (TSharedPtr<SWidget> Captor = MouseCaptor.lock())
    {
        // While a widget holds the capture only it (and its parents) count as hovered when the
        // pointer is over it.
        if (Captor->GetCachedGeometry().IsUnderLocation(CursorPosition))
        {
            for (TSharedPtr<SWidget> W = Captor; W; W = W->GetParentWidget())
            {
                HoverScratch.push_back(W);
            }
        }
    }
    else
    {
        PathUnder(CursorPosition, HoverScratch);
    }
    // The old flags are cleared before the new ones are set, so a widget in both paths ends up
    // hovered. Weak pointers let widgets that were destroyed in between drop out.
    for (const TWeakPtr<SWidget>& Old : HoveredPath)
    {
        if (TSharedPtr<SWidget> W = Old.lock())
        {
            W->SetHovered(false);
        }
    }
    HoveredPath.clear();
    for (const TSharedPtr<SWidget>& W : HoverScratch)
    {
        W->SetHovered(true);
        HoveredPath.push_back(W);
    }
    // Reads HoverScratch, so it has to run before that list is cleared.
    UpdateCursorShape();
    HoverScratch.clear();
}

void FSlateApplication::UpdateCursorShape()
{
    EMouseCursor Wanted = EMouseCursor::Default;
    // The first widget in the path that asks for a cursor other than the default decides.
    for (const TSharedPtr<SWidget>& W : HoverScratch)
    {
        if (W->GetCursor() != EMouseCursor::Default)
        {
            Wanted = W->GetCursor();
            break;
        }
    }
    // Without a window ShownCursor is left alone, so the wanted shape is still applied once there
    // is one.
    if (Wanted == ShownCursor || !FRenderModule::GetWindow())
    {
        return;
    }
    ShownCursor = Wanted;
    // Created on first use, when a window and with it SDL's video system exist, and kept from then
    // on.
    static SDL_Cursor* Arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    static SDL_Cursor* Hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    static SDL_Cursor* Beam = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    SDL_SetCursor(Wanted == EMouseCursor::Hand ? Hand : Wanted == EMouseCursor::TextEditBeam ? Beam : Arrow);
}

// Release comes before capture, so a reply that carries both passes the mouse from the old widget
// to the new one. A widget named to receive the focus takes precedence over a request to clear it.
void FSlateApplication::ApplyReply(const FReply& Reply, SWidget* Handler)
{
    if (Reply.ShouldReleaseMouse())
    {
        ReleaseMouseCapture();
    }
    if (const TSharedPtr<SWidget>& Captor = Reply.GetMouseCaptor())
    {
        // A widget that captures again keeps what it has; without this test it would be told that
        // it had lost the capture.
        if (MouseCaptor.lock() != Captor)
        {
            ReleaseMouseCapture();
            MouseCaptor = Captor;
        }
    }
    if (const TSharedPtr<SWidget>& Focus = Reply.GetFocusRecipient())
    {
        SetKeyboardFocus(Focus, Reply.GetFocusCause());
    }
    else if (Reply.ShouldClearFocus())
    {
        ClearKeyboardFocus();
    }
}

// Offers the event to the widgets of EventPath in turn until one handles it, and applies that
// reply alone. The path holds shared pointers, so a widget survives its own removal by its
// handler. A handler must not route another event from inside, since that would change the path
// being walked.
template <typename FHandler> bool FSlateApplication::RouteAlongPath(FHandler&& Handler)
{
    for (const TSharedPtr<SWidget>& W : EventPath)
    {
        const FReply Reply = Handler(*W);
        if (Reply.IsEventHandled())
        {
            ApplyReply(Reply, W.get());
            return true;
        }
    }
    return false;
}

void FSlateApplication::ReleaseMouseCapture()
{
    if (TSharedPtr<SWidget> Old = MouseCaptor.lock())
    {
        // Cleared before the callback, so the widget sees that it no longer has the capture, and
        // calling this again from there does not notify it twice.
        MouseCaptor.reset();
        Old->OnMouseCaptureLost();
    }
    MouseCaptor.reset();
}

void FSlateApplication::ProcessMouseMove(const FVector2f& Position)
{
    // Taken before CursorPosition is overwritten.
    const FVector2f Delta = Position - CursorPosition;
    CursorPosition = Position;
    FPointerEvent Event;
    Event.ScreenSpacePosition = Position;
    Event.CursorDelta = Delta;
    Event.bLeftButtonDown = bLeftDown;
    if (TSharedPtr<SWidget> Captor = MouseCaptor.lock())
    {
        // A captor gets the move wherever the pointer is, and neither its parents nor the widgets
        // below the pointer are asked if it declines.
        ApplyReply(Captor->OnMouseMove(Captor->GetCachedGeometry(), Event), Captor.get());
    }
    else
    {
        PathUnder(Position, EventPath);
        RouteAlongPath([&](SWidget& W) { return W.OnMouseMove(W.GetCachedGeometry(), Event); });
        EventPath.clear();
    }
    UpdateHover();
    RunDeferredActions();
}

bool FSlateApplication::ProcessMouseButtonDown(const FVector2f& Position, FName Button, bool bDoubleClick)
{
    // A press can come at a position that no move announced. The extra move brings the hover state
    // up to date before the press is routed.
    if (Position != CursorPosition)
    {
        ProcessMouseMove(Position);
    }
    if (Button == SlateKeys::LeftMouseButton)
    {
        bLeftDown = true;
    }
    if (!Menus.empty() && !MouseCaptor.lock())
    {
        // A click beside the open menus closes them and counts as handled, so it does not also
        // press what lies beneath. While a widget holds the mouse this is skipped and the menus
        // stay.
        const int32 Hit = Grid.FindTopmost(Position);
        if (Hit < 0 || !IsInsideMenu(Hit))
        {
            DismissAllMenus();
            UpdateHover();
            RunDeferredActions();
            return true;
        }
    }
    FPointerEvent Event;
    Event.ScreenSpacePosition = Position;
    Event.EffectingButton = Button;
    Event.bLeftButtonDown = bLeftDown;
    bool bHandled = false;
    PathUnder(Position, EventPath);
    if (TSharedPtr<SWidget> Captor = MouseCaptor.lock())
    {
        // The captor is asked first even when the pointer is elsewhere. If it declines, the
        // widgets under the pointer follow.
        EventPath.insert(EventPath.begin(), Captor);
    }
    bHandled = RouteAlongPath(
        [&](SWidget& W)
        {
            // The second press of a double click goes to the double-click handler in place of the
            // press handler, not to both.
            return bDoubleClick ? W.OnMouseButtonDoubleClick(W.GetCachedGeometry(), Event)
                                : W.OnMouseButtonDown(W.GetCachedGeometry(), Event);
        });
    // A click that nobody takes the focus for moves it away from a text box or a button elsewhere.
    if (TSharedPtr<SWidget> Focused = FocusedWidget.lock();
        Focused && Focused->SupportsKeyboardFocus() && !Focused->IsHovered() && !bHandled)
    {
        // The focus stays when a widget handled the click or when the pointer is over the focused
        // widget itself.
        ClearKeyboardFocus(EFocusCause::Mouse);
    }
    EventPath.clear();
    UpdateHover();
    RunDeferredActions();
    return bHandled;
}

bool FSlateApplication::ProcessMouseButtonUp(const FVector2f& Position, FName Button)
{
    if (Position != CursorPosition)
    {
        ProcessMouseMove(Position);
    }
    if (Button == SlateKeys::LeftMouseButton)
    {
        bLeftDown = false;
    }
    FPointerEvent Event;
    Event.ScreenSpacePosition = Position;
    Event.EffectingButton = Button;
    bool bHandled = false;
    if (TSharedPtr<SWidget> Captor = MouseCaptor.lock())
    {
        EventPath.push_back(Captor);
        const FReply Reply = Captor->OnMouseButtonUp(Captor->GetCachedGeometry(), Event);
        ApplyReply(Reply, Captor.get());
        bHandled = Reply.IsEventHandled();
        // Letting go of the left button ends the capture even when the reply does not ask for it.
        // The comparison spares a capture that the handler has just passed to another widget.
        // Other buttons leave the capture in place.
        if (Button == SlateKeys::LeftMouseButton && MouseCaptor.lock() == Captor)
        {
            ReleaseMouseCapture();
        }
    }
    else
    {
        PathUnder(Position, EventPath);
        bHandled =
            RouteAlongPath([&](SWidget& W) { return W.OnMouseButtonUp(W.GetCachedGeometry(), Event); });
    }
    EventPath.clear();
    UpdateHover();
    RunDeferredActions();
    return bHandled;
}

// The wheel goes to what lies under the pointer, even while a widget elsewhere holds the mouse
// capture.
bool FSlateApplication::ProcessMouseWheel(const FVector2f& Position, float Steps)
{
    FPointerEvent Event;
    Event.ScreenSpacePosition = Position;
    Event.WheelDelta = Steps;
    PathUnder(Position, EventPath);
    const bool bHandled =
        RouteAlongPath([&](SWidget& W) { return W.OnMouseWheel(W.GetCachedGeometry(), Event); });
    EventPath.clear();
    RunDeferredActions();
    return bHandled;
}

// Collects the focusable entries of the last paint in grid order, limited to the topmost modal
// widget when there is one. Entries whose clip has no width are left out, so the focus does not go
// to something that cannot be seen.
void FSlateApplication::GetNavigableEntries(std::vector<int32>& OutEntries) const
{
    OutEntries.clear();
    const int32 Modal = Grid.FindTopModal();
    const auto& Entries = Grid.GetEntries();
    for (int32 I = 0; I < static_cast<int32>(Entries.size()); ++I)
    {
        if (Entries[I].bFocusable && (Modal < 0 || Grid.IsInside(I, Modal)) &&
            Entries[I].Clip.GetSize().X > 0.f)
        {
            OutEntries.push_back(I);
        }
    }
}

bool FSlateApplication::NavigateFocus(FName Key, bool bShift)
{
    GetNavigableEntries(NavScratch);
    if (NavScratch.empty())
    {
        return false;
    }
    const auto& Entries = Grid.GetEntries();
    const TSharedPtr<SWidget> Focused = FocusedWidget.lock();
    const int32 Current = Focused ? Grid.FindEntry(Focused.get()) : -1;
    const auto Pos = std::find(NavScratch.begin(), NavScratch.end(), Current);
    int32 Target = -1;
    if (Key == SlateKeys::Tab)
    {
        const int32 N = static_cast<int32>(NavScratch.size());
        int32 Index =
            Pos == NavScratch.end() ? (bShift ? 0 : -1) : static_cast<int32>(Pos - NavScratch.begin());
        // Wraps at both ends: of 4 entries, Tab goes from 3 to 0 and Shift+Tab from 0 to (0 + 3) %
        // 4 = 3. Without a current entry the start values make Tab pick the first and Shift+Tab
        // the last.
        Index = (Index + (bShift ? N - 1 : 1)) % N;
        Target = NavScratch[Index];
    }
    else
    {
        // Y grows downwards on the screen, so up is negative.
        FVector2f Dir;
        if (Key == SlateKeys::Up || Key == SlateKeys::Gamepad_DPad_Up)
        {
            Dir = FVector2f(0.f, -1.f);
        }
        else if (Key == SlateKeys::Down || Key == SlateKeys::Gamepad_DPad_Down)
        {
            Dir = FVector2f(0.f, 1.f);
        }
        else if (Key == SlateKeys::Left || Key == SlateKeys::Gamepad_DPad_Left)
        {
            Dir = FVector2f(-1.f, 0.f);
        }
        else if (Key == SlateKeys::Right || Key == SlateKeys::Gamepad_DPad_Right)
        {
            Dir = FVector2f(1.f, 0.f);
        }
        else
        {
            return false;
        }
        // With no current entry there is no place to measure from, and any direction starts at the
        // first one.
        if (Pos == NavScratch.end())
        {
            Target = NavScratch.front();
        }
        else
        {
            // The nearest widget whose centre lies ahead, with sideways distance counted double.
            const FGeometry& From = Entries[Current].Geometry;
            const FVector2f Centre = From.GetAbsolutePosition() + From.GetAbsoluteSize() * 0.5f;
            float Best = 1e30f;
            for (int32 Entry : NavScratch)
            {
                if (Entry == Current)
                {
                    continue;
                }
                const FGeometry& G = Entries[Entry].Geometry;
                const FVector2f D = G.GetAbsolutePosition() + G.GetAbsoluteSize() * 0.5f - Centre;
                const float Ahead = D.X * Dir.X + D.Y * Dir.Y;
                // Widgets behind or level with this one are no candidates. The margin of a pixel
                // also drops neighbours in the same row whose centres differ by a fraction.
                if (Ahead <= 1.f)
                {
                    continue;
                }
                const float Side = std::abs(D.X * Dir.Y - D.Y * Dir.X);
                // 100 ahead and 10 aside scores 120 and wins over 90 ahead and 20 aside, which
                // scores 130.
                const float Score = Ahead + 2.f * Side;
                if (Score < Best)
                {
                    Best = Score;
                    Target = Entry;
                }
            }
        }
    }
    // Nothing lies that way, so the focus stays where it is and the key counts as unhandled.
    if (Target < 0)
    {
        return false;
    }
    if (TSharedPtr<SWidget> Widget = Entries[Target].Widget.lock())
    {
        SetKeyboardFocus(Widget, EFocusCause::Navigation);
        return true;
    }
    return false;
}

// A key is offered to the focused widget and its parents, then used to close the top menu, and
// last to move the focus. A widget can thus use the arrow keys or Escape itself before they get
// their general meaning.
bool FSlateApplication::ProcessKeyDown(const FKeyEvent& Event)
{
    // Keys never reach what a modal widget covers: the focus moves into the topmost one first.
    const int32 Modal = Grid.FindTopModal();
    TSharedPtr<SWidget> Focused = FocusedWidget.lock();
    if (Modal >= 0)
    {
        const int32 FocusEntry = Focused ? Grid.FindEntry(Focused.get()) : -1;
        // A focused widget that was not in the last paint has no entry and counts as outside.
        if (FocusEntry < 0 || !Grid.IsInside(FocusEntry, Modal))
        {
            GetNavigableEntries(NavScratch);
            // The list is already limited to the modal widget, so its first entry lies inside it.
            // When nothing in there can take the focus, the modal widget gets it and with it the
            // keys.
            TSharedPtr<SWidget> Inside = NavScratch.empty()
                                             ? Grid.GetEntries()[Modal].Widget.lock()
                                             : Grid.GetEntries()[NavScratch.front()].Widget.lock();
            SetKeyboardFocus(Inside, EFocusCause::Navigation);
            Focused = Inside;
        }
    }
    bool bHandled = false;
    EventPath.clear();
    for (TSharedPtr<SWidget> W = Focused; W; W = W->GetParentWidget())
    {
        EventPath.push_back(W);
    }
    bHandled = RouteAlongPath([&](SWidget& W) { return W.OnKeyDown(W.GetCachedGeometry(), Event); });
    EventPath.clear();
    if (!bHandled && !Menus.empty() &&
        (Event.Key == SlateKeys::Escape || Event.Key == SlateKeys::Gamepad_FaceButton_Right))
    {
        // Just the topmost menu closes, so nested ones go one key press at a time.
        DismissMenu(TSharedPtr<SWidget>(Menus.back().Content));
        bHandled = true;
    }
    if (!bHandled)
    {
        bHandled = NavigateFocus(Event.Key, Event.Modifiers.bShift);
    }
    // Once a key was handled this stays set until ProcessQueuedEvents starts the next round.
    bKeyHandledThisFrame = bKeyHandledThisFrame || bHandled;
    RunDeferredActions();
    return bHandled;
}

// Characters go where the focus is: unlike key presses they neither move it into a modal widget
// nor navigate when unhandled.
bool FSlateApplication::ProcessKeyChar(uint32 Character)
{
    FCharacterEvent Event;
    Event.Character = Character;
    EventPath.clear();
    for (TSharedPtr<SWidget> W = FocusedWidget.lock(); W; W = W->GetParentWidget())
    {
        EventPath.push_back(W);
    }
    const bool bHandled =
        RouteAlongPath([&](SWidget& W) { return W.OnKeyChar(W.GetCachedGeometry(), Event); });
    EventPath.clear();
    RunDeferredActions();
    return bHandled;
}

// Axis values go from the focused widget up through its parents and are dropped when nothing has
// the focus.
bool FSlateApplication::ProcessAnalogInputEvent(const FAnalogInputEvent& Event)
{
    EventPath.clear();
    for (TSharedPtr<SWidget> W = FocusedWidget.lock(); W; W = W->GetParentWidget())
    {
        EventPath.push_back(W);
    }
    const bool bHandled =
        RouteAlongPath([&](SWidget& W) { return W.OnAnalogValueChanged(W.GetCachedGeometry(), Event); });
    EventPath.clear();
    RunDeferredActions();
    return bHandled;
}

void FSlateApplication::SetKeyboardFocus(const TSharedPtr<SWidget>& Widget, EFocusCause Cause)
{
    TSharedPtr<SWidget> Old = FocusedWidget.lock();
    // The cause is updated even when the focus does not move.
    FocusCause = Cause;
    if (Old == Widget)
    {
        return;
    }
    // Changed before the callbacks, so the old widget sees the new state and may send the focus
    // elsewhere. The test further down then keeps this widget from being told of a focus it no
    // longer has.
    FocusedWidget = Widget;
    FFocusEvent Event;
    Event.Cause = Cause;
    // The old widget is held until its handler is done, even if that handler removes it.
    if (Old)
    {
        Old->OnFocusLost(Event);
    }
    if (Widget && FocusedWidget.lock() == Widget)
    {
        Widget->OnFocusReceived(Event);
    }
}

void FSlateApplication::ClearKeyboardFocus(EFocusCause Cause)
{
    SetKeyboardFocus(nullptr, Cause);
}

void FSlateApplication::SyncViewportFocus(UGameViewportClient* Viewport)
{
    TSharedPtr<SWidget> Wanted = Viewport ? Viewport->GetFocusWidget() : nullptr;
    if (Viewport && Viewport->GetInputMode() == EInputModeKind::GameOnly)
    {
        Wanted.reset();
    }
    // Compared with what was applied last and not with the present focus. The user may have moved
    // on by key or mouse, and applying an unchanged wish each frame would pull the focus back.
    if (Wanted != AppliedViewportFocus.lock())
    {
        AppliedViewportFocus = Wanted;
        SetKeyboardFocus(Wanted, EFocusCause::SetDirectly);
    }
}

// Keeps work for the end of the current event or tick, when no widget path or tree is being
// walked.
void FSlateApplication::DeferAction(std::function<void()> Action)
{
    Deferred.push_back(std::move(Action));
}

void FSlateApplication::RunDeferredActions()
{
    // Actions may defer more; those run in the next round of this loop.
    while (!Deferred.empty())
    {
        // After the swap, actions can append to Deferred while the other list is walked, and both
        // lists keep their capacity. An action that always deferred another would keep this loop
        // running.
        std::swap(Deferred, DeferredRunning);
        for (std::function<void()>& Action : DeferredRunning)
        {
            Action();
        }
        DeferredRunning.clear();
    }
}

// Focus and capture are dropped without telling their widgets. Menus go first because their
// callbacks still run and may set the focus or defer work, and both are then discarded with the
// rest.
void FSlateApplication::ResetInputState()
{
    DismissAllMenus();
    FocusedWidget.reset();
    MouseCaptor.reset();
    AppliedViewportFocus.reset();
    for (const TWeakPtr<SWidget>& Old : HoveredPath)
    {
        if (TSharedPtr<SWidget> W = Old.lock())
        {
            W->SetHovered(false);
        }
    }
    HoveredPath.clear();
    // This lies outside the view, so no widget counts as under the pointer until the next move.
    CursorPosition = FVector2f(-1.f, -1.f);
    bLeftDown = false;
    std::lock_guard Lock(QueueMutex);
    Queue.clear();
    Deferred.clear();
}

// SDL may raise an event on another thread than the one that drains the queue, hence the lock.
void FSlateApplication::QueueEvent(const FQueuedEvent& Event)
{
    std::lock_guard Lock(QueueMutex);
    Queue.push_back(Event);
}

void FSlateApplication::ProcessQueuedEvents()
{
    bKeyHandledThisFrame = false;
    {
        std::lock_guard Lock(QueueMutex);
        // The lock covers just the swap. Handlers can then cause new events without blocking on
        // the mutex, and those events wait for the next call.
        std::swap(Queue, QueueDrain);
    }
    for (const FQueuedEvent& E : QueueDrain)
    {
        switch (E.Kind)
        {
        case FQueuedEvent::EKind::MouseMove:
            ProcessMouseMove(E.Position);
            break;
        case FQueuedEvent::EKind::MouseDown:
            ProcessMouseButtonDown(E.Position, E.Key);
            break;
        case FQueuedEvent::EKind::MouseDouble:
            ProcessMouseButtonDown(E.Position, E.Key, true);
            break;
        case FQueuedEvent::EKind::MouseUp:
            ProcessMouseButtonUp(E.Position, E.Key);
            break;
        case FQueuedEvent::EKind::Wheel:
            // Wheel events are queued without a position. The stored one is current, as the moves
            // queued earlier have been processed by now.
            ProcessMouseWheel(CursorPosition, E.Wheel);
            break;
        case FQueuedEvent::EKind::Key:
        {
            FKeyEvent Key;
            Key.Key = E.Key;
            Key.Modifiers = E.Modifiers;
            Key.bRepeat = E.bRepeat;
            ProcessKeyDown(Key);
            break;
        }
        case FQueuedEvent::EKind::Char:
            ProcessKeyChar(E.Character);
            break;
        case FQueuedEvent::EKind::Analog:
        {
            FAnalogInputEvent Analog;
            Analog.Key = E.Key;
            Analog.AnalogValue = E.AnalogValue;
            ProcessAnalogInputEvent(Analog);
            break;
        }
        }
    }
    QueueDrain.clear();
}

void FSlateApplication::DrawWithGL(int32 Width, int32 Height)
{
    DrawListWithGL(Elements, Width, Height);
}

// The painter is made at the first draw because it needs a current GL context. A failure is
// remembered, so the error is logged once and later frames skip the drawing.
void FSlateApplication::DrawListWithGL(const FSlateWindowElementList& List, int32 Width, int32 Height)
{
    if (bPainterFailed)
    {
        return;
    }
    if (!Painter)
    {
        Painter = new FSlateGLPainter();
        FString Error;
        if (!Painter->Initialize(Error))
        {
            UE_LOG(LogSlate, Error, "The user interface cannot be drawn: {}", Error);
            delete Painter;
            Painter = nullptr;
            bPainterFailed = true;
            return;
        }
    }
    Painter->Draw(List, Width, Height);
}

// Has to run while the GL context is still current. With Painter null again, a later draw would
// make a new one.
void FSlateApplication::ShutdownGL()
{
    if (Painter)
    {
        Painter->Shutdown();
        delete Painter;
        Painter = nullptr;
    }
}

namespace
{
FName NameOf(const char* Name)
{
    return Name ? FName(Name) : FName();
}

// Sees each SDL event as it is queued (the input module takes them off the queue).
int SDLCALL WatchEvent(void*, SDL_Event* Event)
{
    using FQueued = FSlateApplication::FQueuedEvent;
    FQueued Q;
    switch (Event->type)
    {
    case SDL_MOUSEMOTION:
        Q.Kind = FQueued::EKind::MouseMove;
        Q.Position = FVector2f(static_cast<float>(Event->motion.x), static_cast<float>(Event->motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL counts the clicks in a row, so a triple click arrives as a press, a double click and
        // another press.
        Q.Kind = Event->type == SDL_MOUSEBUTTONUP ? FQueued::EKind::MouseUp
                 : Event->button.clicks == 2      ? FQueued::EKind::MouseDouble
                                                  : FQueued::EKind::MouseDown;
        Q.Position = FVector2f(static_cast<float>(Event->button.x), static_cast<float>(Event->button.y));
        Q.Key = NameOf(FSDLKeyNames::MouseButton(Event->button.button));
        // A button without a key name is not queued, since no widget could tell which one it was.
        if (Q.Key.IsNone())
        {
            return 0;
        }
        break;
    case SDL_MOUSEWHEEL:
        Q.Kind = FQueued::EKind::Wheel;
        Q.Wheel = static_cast<float>(Event->wheel.y);
        break;
    case SDL_KEYDOWN:
        Q.Kind = FQueued::EKind::Key;
        Q.Key = NameOf(FSDLKeyNames::Keyboard(Event->key.keysym.sym, Event->key.keysym.scancode));
        Q.Modifiers.bShift = (Event->key.keysym.mod & KMOD_SHIFT) != 0;
        Q.Modifiers.bControl = (Event->key.keysym.mod & KMOD_CTRL) != 0;
        Q.Modifiers.bAlt = (Event->key.keysym.mod & KMOD_ALT) != 0;
        Q.bRepeat = Event->key.repeat != 0;
        if (Q.Key.IsNone())
        {
            return 0;
        }
        break;
    // Controller buttons enter as key presses, so they reach the same handlers, close menus and
    // move the focus like the keyboard. Releases are not queued for either.
    case SDL_CONTROLLERBUTTONDOWN:
        Q.Kind = FQueued::EKind::Key;
        Q.Key = NameOf(FSDLKeyNames::ControllerButton(Event->cbutton.button));
        if (Q.Key.IsNone())
        {
            return 0;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        Q.Kind = FQueued::EKind::Analog;
        Q.Key = NameOf(FSDLKeyNames::ControllerAxis(Event->caxis.axis));
        Q.AnalogValue = FSDLKeyNames::ControllerAxisValue(Event->caxis.axis, Event->caxis.value);
        if (Q.Key.IsNone())
        {
            return 0;
        }
        break;
    // One SDL event can carry several characters, and each becomes a queue entry of its own.
    case SDL_TEXTINPUT:
    {
        const char* Text = Event->text.text;
        for (size_t I = 0; Text[I];)
        {
            const unsigned char Lead = static_cast<unsigned char>(Text[I]);
            const size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : 4;
            // The mask keeps the payload bits of the lead byte. For two bytes it is 0x3F >> 1 =
            // 0x1F, so C3 A9 starts with 3 and ends as (3 << 6) | 0x29 = 0xE9.
            uint32 C = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
            size_t K = 1;
            // Testing for the terminator keeps a character that was cut off from reading past the
            // end of the text.
            for (; K < Length && Text[I + K]; ++K)
            {
                C = (C << 6) | (static_cast<unsigned char>(Text[I + K]) & 0x3F);
            }
            I += K;
            FQueued Char;
            Char.Kind = FQueued::EKind::Char;
            Char.Character = C;
            FSlateApplication::Get().QueueEvent(Char);
        }
        return 0;
    }
    default:
        return 0;
    }
    FSlateApplication::Get().QueueEvent(Q);
    // SDL ignores the result of an event watch, so the event stays in SDL's own queue either way.
    return 0;
}

// The engine loop's Slate frame and the renderer's overlay pass.
class FSlateLoopHook : public IEngineLoopHook, public IRenderOverlay
{
public:
    // The overlay joins the renderer with the engine (not at load), so programs that only use the
    // overlay list themselves find it as they left it.
    void OnEngineInit(FEngineLoop& Loop, FStringView CommandLine) override
    {
        FRenderOverlays::Register(this, 0);
        SDL_AddEventWatch(&WatchEvent, nullptr);
    }
    void OnBeginFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        FSlateApplication& App = FSlateApplication::Get();
        UGameViewportClient* Viewport = Loop.GetGameViewport();
        App.SyncViewportFocus(Viewport);
        // Game-only input keeps the pointer and keys from the widgets (the drive HUD takes none).
        if (Viewport && Viewport->GetInputMode() == EInputModeKind::GameOnly)
        {
            App.ResetQueueOnly();
            // Called although the queue was just emptied, because it also clears the handled-key
            // flag left from the frame before.
            App.ProcessQueuedEvents();
            return;
        }
        App.ProcessQueuedEvents();
    }
    void OnEndFrame(FEngineLoop& Loop, float DeltaSeconds) override
    {
        FSlateApplication& App = FSlateApplication::Get();
        // Repeated here because the game may have changed the focus widget or the input mode
        // during the frame.
        App.SyncViewportFocus(Loop.GetGameViewport());
        App.TickAndPaintViewport(Loop.GetGameViewport(), DeltaSeconds);
    }
    void OnEngineExit(FEngineLoop& Loop) override
    {
        // The watch goes first, so no more events are queued while the rest is taken down.
        SDL_DelEventWatch(&WatchEvent, nullptr);
        // The renderer leaves after this hook, so its context is still current here.
        if (FRenderModule::GetWindow())
        {
            FSlateApplication::Get().ShutdownGL();
        }
        FRenderOverlays::Unregister(this);
    }
    void PaintOverlay(int32 DrawableWidth, int32 DrawableHeight) override
    {
        // Only inside the game renderer's frame: other callers of the overlays (tools, tests)
        // may have no GL context at all.
        if (FRenderModule::GetWindow() && SDL_GL_GetCurrentContext())
        {
            FSlateApplication::Get().DrawWithGL(DrawableWidth, DrawableHeight);
        }
    }
};

FSlateLoopHook& SlateHook()
{
    // Made on first use, so the registration below works whatever the order of static
    // initialisation.
    static FSlateLoopHook Hook;
    return Hook;
}
} // namespace

// Drops the waiting events but, unlike ResetInputState, leaves focus, capture, hover and menus as
// they are.
void FSlateApplication::ResetQueueOnly()
{
    std::lock_guard Lock(QueueMutex);
    Queue.clear();
}

// Referenced from the module's link options, so every program that links the module joins the loop.
extern "C"
{
    int VQSlateModuleAnchor = 0;
}

namespace
{
const struct FSlateStartup
{
    // Registers the hook while the program loads, before the engine loop starts to call it.
    FSlateStartup() { FEngineLoopHooks::Register(&SlateHook(), FEngineLoopHooks::SlatePriority); }
} GSlateStartup;
} // namespace
