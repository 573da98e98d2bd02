#pragma once

// A synthetic-input driver for widget tests: it lays out, ticks and paints widget layers headless
// through the Slate application (so the hit-test path and the draw list are the real ones), finds
// widgets by tag, and clicks, hovers, types, presses keys and tabs as a player would.

#include "Engine/GameViewportClient.h"
#include "Fonts/FontMeasure.h"
#include "Framework/Application/SlateApplication.h"
#include "UObject/UObjectGlobals.h"
#include "Widgets/SWidget.h"

#include <gtest/gtest.h>

// Text is as wide as half its size per code point and as high as its size: layouts become sums.
inline FVector2f FakeMeasure(FStringView Text, const FSlateFontInfo& Font, float Scale)
{
    float Width = 0.f;
    float Widest = 0.f;
    int32 Lines = Text.empty() ? 0 : 1;
    for (char C : Text)
    {
        if (C == '\n')
        {
            Widest = std::max(Widest, Width);
            Width = 0.f;
            ++Lines;
        }
        else if ((static_cast<unsigned char>(C) & 0xC0) != 0x80)
        {
            Width += 0.5f * Font.Size * Scale;
        }
    }
    return {std::max(Widest, Width), std::max(Lines, 1) * Font.Size * Scale};
}

class FVQSlateDriver
{
public:
    explicit FVQSlateDriver(bool bFakeMeasure = true)
    {
        FSlateApplication::Get().ResetInputState();
        if (bFakeMeasure)
        {
            FSlateFontMeasure::SetMeasureOverride(&FakeMeasure);
        }
        Viewport = NewObject<UGameViewportClient>();
        Viewport->SetViewportSize(1920, 1080);
    }
    ~FVQSlateDriver()
    {
        FSlateFontMeasure::SetMeasureOverride(nullptr);
        FSlateApplication::Get().ResetInputState();
        Viewport->RemoveAllViewportWidgets();
    }

    void Add(const TSharedRef<SWidget>& Widget, int32 ZOrder = 0)
    {
        Viewport->AddViewportWidgetContent(Widget, ZOrder);
    }
    void Focus(const TSharedPtr<SWidget>& Widget) { FSlateApplication::Get().SetKeyboardFocus(Widget); }

    // Frames of layout, tick and paint.
    void Tick(int32 Frames = 1, float DeltaTime = 1.f / 60.f)
    {
        for (int32 I = 0; I < Frames; ++I)
        {
            FSlateApplication::Get().TickAndPaintViewport(Viewport, DeltaTime);
        }
    }
    const FSlateWindowElementList& Elements() const { return FSlateApplication::Get().GetDrawElements(); }

    // The first widget (depth first) with the tag, in the layers, then in the open menus, or under
    // Root.
    SWidget* Find(FName Tag, SWidget* Root = nullptr) const
    {
        if (!Root)
        {
            for (const auto& Layer : Viewport->GetWidgetLayers())
            {
                if (SWidget* Found = Find(Tag, Layer.Widget.get()))
                {
                    return Found;
                }
            }
            std::vector<TSharedPtr<SWidget>> Menus;
            FSlateApplication::Get().GetOpenMenus(Menus);
            for (const TSharedPtr<SWidget>& Menu : Menus)
            {
                if (SWidget* Found = Find(Tag, Menu.get()))
                {
                    return Found;
                }
            }
            return nullptr;
        }
        if (Root->GetTag() == Tag)
        {
            return Root;
        }
        for (int32 I = 0; I < Root->GetNumChildren(); ++I)
        {
            if (SWidget* Child = Root->GetChildAt(I))
            {
                if (SWidget* Found = Find(Tag, Child))
                {
                    return Found;
                }
            }
        }
        return nullptr;
    }
    template <typename T> T* FindAs(FName Tag) const { return static_cast<T*>(Find(Tag)); }

    static FVector2f CentreOf(const SWidget& Widget)
    {
        const FGeometry& G = Widget.GetCachedGeometry();
        return G.GetAbsolutePosition() + G.GetAbsoluteSize() * 0.5f;
    }
    // Moves over the widget, presses and releases the left button there, then runs a frame.
    bool Click(FName Tag)
    {
        SWidget* Widget = Find(Tag);
        EXPECT_NE(Widget, nullptr) << Tag.ToString();
        if (!Widget || !Widget->WasPaintedLastFrame())
        {
            ADD_FAILURE() << Tag.ToString() << " is not shown";
            return false;
        }
        ClickAt(CentreOf(*Widget));
        return true;
    }
    void ClickAt(const FVector2f& Position, FName Button = SlateKeys::LeftMouseButton)
    {
        PressAt(Position, Button);
        Tick();
    }
    // Moves there, presses and releases the button, without running a frame (for fixtures that
    // run their own frames).
    static void PressAt(const FVector2f& Position, FName Button = SlateKeys::LeftMouseButton)
    {
        FSlateApplication& App = FSlateApplication::Get();
        App.ProcessMouseMove(Position);
        App.ProcessMouseButtonDown(Position, Button);
        App.ProcessMouseButtonUp(Position, Button);
    }
    void Hover(FName Tag)
    {
        if (SWidget* Widget = Find(Tag))
        {
            FSlateApplication::Get().ProcessMouseMove(CentreOf(*Widget));
        }
    }
    bool Key(FName KeyName, bool bShift = false, bool bControl = false)
    {
        FKeyEvent Event;
        Event.Key = KeyName;
        Event.Modifiers.bShift = bShift;
        Event.Modifiers.bControl = bControl;
        return FSlateApplication::Get().ProcessKeyDown(Event);
    }
    void Type(FStringView Utf8)
    {
        for (size_t I = 0; I < Utf8.size();)
        {
            const unsigned char Lead = static_cast<unsigned char>(Utf8[I]);
            const size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : 4;
            uint32 C = Length == 1 ? Lead : Lead & (0x3F >> (Length - 1));
            for (size_t K = 1; K < Length; ++K)
            {
                C = (C << 6) | (static_cast<unsigned char>(Utf8[I + K]) & 0x3F);
            }
            I += Length;
            FSlateApplication::Get().ProcessKeyChar(C);
        }
    }
    void Tab(bool bBack = false) { Key(SlateKeys::Tab, bBack); }
    TSharedPtr<SWidget> Focused() const { return FSlateApplication::Get().GetKeyboardFocusedWidget(); }

    // Texts drawn this frame (their bytes).
    bool HasText(FStringView Text) const
    {
        const FSlateWindowElementList& List = Elements();
        for (const FSlateDrawElement& E : List.GetElements())
        {
            if (E.GetElementType() == EElementType::Text && List.GetText(E) == Text)
            {
                return true;
            }
        }
        return false;
    }

    UGameViewportClient* Viewport = nullptr;
};
