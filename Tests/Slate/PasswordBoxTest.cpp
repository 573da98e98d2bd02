// A password text box draws bullets, keeps the real text as its value and gives nothing to the
// clipboard.

#include "Support/VQSlateDriver.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/SPanel.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace
{
// SDL keeps the clipboard in the process with its dummy video driver, so copying can be seen.
struct FClipboard
{
    FClipboard()
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        bReady = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~FClipboard()
    {
        if (bReady)
        {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }
    FString Get() const
    {
        char* Text = SDL_GetClipboardText();
        FString Result = Text ? Text : "";
        SDL_free(Text);
        return Result;
    }
    bool bReady = false;
};

TEST(SlatePasswordBox, DrawsOneBulletPerCodePointAndKeepsTheRealText)
{
    FVQSlateDriver Driver;
    FString Typed;
    TSharedRef<SEditableTextBox> Box =
        SNew(SEditableTextBox)
            .IsPassword(true)
            .OnTextChanged([&](const FText& Text) { Typed = Text.ToString(); });
    Driver.Add(SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[Box]);
    Driver.Tick();
    Driver.Focus(Box);
    Driver.Type("Pä$s😀");
    Driver.Tick();
    EXPECT_EQ(Box->GetText().ToString(), "Pä$s😀");
    EXPECT_EQ(Typed, "Pä$s😀");
    EXPECT_TRUE(Driver.HasText("•••••")) << "five code points, five bullets";
    for (const FSlateDrawElement& E : Driver.Elements().GetElements())
    {
        if (E.GetElementType() == EElementType::Text)
        {
            EXPECT_EQ(Driver.Elements().GetText(E).find("P"), FStringView::npos)
                << "the text itself is never drawn";
        }
    }
    // Editing works on code points as in a plain box.
    Driver.Key(SlateKeys::BackSpace);
    Driver.Tick();
    EXPECT_EQ(Box->GetString(), "Pä$s");
    EXPECT_TRUE(Driver.HasText("••••"));
}

TEST(SlatePasswordBox, CopyAndCutGiveNothingToTheClipboard)
{
    FClipboard Clipboard;
    ASSERT_TRUE(Clipboard.bReady) << SDL_GetError();
    FVQSlateDriver Driver;
    TSharedRef<SEditableTextBox> Plain = SNew(SEditableTextBox).Text(FText::FromString("visible"));
    TSharedRef<SEditableTextBox> Secret =
        SNew(SEditableTextBox).IsPassword(true).Text(FText::FromString("geheim"));
    Driver.Add(SNew(SVerticalBox) + SVerticalBox::Slot().AutoHeight()[Plain] +
               SVerticalBox::Slot().AutoHeight()[Secret]);
    Driver.Tick();

    // The check itself: a plain box does copy.
    SDL_SetClipboardText("before");
    Driver.Focus(Plain);
    Driver.Key(SlateKeys::A, false, true);
    Driver.Key(SlateKeys::C, false, true);
    EXPECT_EQ(Clipboard.Get(), "visible");

    SDL_SetClipboardText("before");
    Driver.Focus(Secret);
    Driver.Key(SlateKeys::A, false, true);
    Driver.Key(SlateKeys::C, false, true);
    EXPECT_EQ(Clipboard.Get(), "before");
    Driver.Key(SlateKeys::X, false, true);
    EXPECT_EQ(Clipboard.Get(), "before");
    EXPECT_EQ(Secret->GetString(), "geheim") << "a cut that copies nothing deletes nothing";
    // Pasting into it still works.
    SDL_SetClipboardText("!");
    Driver.Key(SlateKeys::End);
    Driver.Key(SlateKeys::V, false, true);
    EXPECT_EQ(Secret->GetString(), "geheim!");
}
} // namespace
