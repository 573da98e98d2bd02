// The online panel's host page: the form, its corrections, the start with its status line, and the
// error line.

#include "UI/Settings/VQSettingsValues.h"
#include "UI/VQOnlinePanel.h"
#include "UI/VQStyle.h"
#include "VQGameInstance.h"
#include "VQUserSettings.h"
#include "Widgets/Images/SImage.h"
#include "Widgets/Input/SEditableTextBox.h"
#include "Widgets/Layout/SBox.h"
#include "Widgets/Layout/SSpacer.h"
#include "Widgets/SPanel.h"
#include "Widgets/Text/STextBlock.h"

// Shared with the list page, so a key used there must not be given another text here: the password
// hints are PwHint there and PwHint2 here.
#define LOCTEXT_NAMESPACE "VQOnline"

// MakeFieldRow aligns its content to the left, which leaves a text box at its own desired width.
// The fixed box gives it a set width, and HAlign_Fill makes it use all of that.
TSharedRef<SWidget> SVQOnlinePanel::MakeFixedWidth(TSharedRef<SWidget> Content, float Width)
{
    return SNew(SBox).WidthOverride(Width).HAlign(HAlign_Fill)[Content];
}

// An empty Hint is collapsed and takes no room, so the label alone is centred in the row. This is
// decided once, when the row is built. The 54 units are a minimum, so a long hint that wraps can
// make the row taller.
TSharedRef<SWidget> SVQOnlinePanel::MakeFieldRow(const FText& Label, TSharedRef<SWidget> Content,
                                                 const FText& Hint)
{
    return SNew(SVQRow)[SNew(SBox).MinDesiredHeight(
        54.f)[SNew(SHorizontalBox) +
              SHorizontalBox::Slot()
                  .FillWidth(0.38f)
                  .VAlign(VAlign_Center)
                  .Padding(FMargin(0.f, 9.f, 18.f, 9.f))
                      [SNew(SVerticalBox) +
                       SVerticalBox::Slot().AutoHeight()[SNew(STextBlock)
                                                             .Text(Label)
                                                             .Font(FVQStyle::Font(15.f, 1))
                                                             .ColorAndOpacity(FVQStyle::TextPrimary)] +
                       SVerticalBox::Slot().AutoHeight().Padding(FMargin(
                           0.f, 2.f, 0.f, 0.f))[SNew(STextBlock)
                                                    .Text(Hint)
                                                    .Font(FVQStyle::Font(12.f, 0))
                                                    .ColorAndOpacity(FVQStyle::TextMuted)
                                                    .AutoWrapText(true)
                                                    .Visibility(Hint.IsEmpty() ? EVisibility::Collapsed
                                                                               : EVisibility::Visible)]] +
              SHorizontalBox::Slot()
                  .FillWidth(0.62f)
                  .HAlign(HAlign_Left)
                  .VAlign(VAlign_Center)
                  .Padding(FMargin(0.f, 8.f, 0.f, 8.f))[Content]]];
}

// Builds the form and stores the start action that reads it. The boxes are filled from the
// settings once, here; later changes to the settings do not reach them.
TSharedRef<SWidget> SVQOnlinePanel::BuildHostPage()
{
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    FHostForm Form;
    // The form is copied into the start action, and the chips and the toggle hold these two
    // pointers. Shared pointers let all copies see one value, where plain members would leave the
    // start action with the values from build time. Map and public flag start at 0 and false each
    // time, as neither is saved.
    Form.SelectedMap = std::make_shared<int32>(0);
    Form.bPublic = std::make_shared<bool>(false);
    // Makes a styled, tagged text box; only the password box asks for hidden characters.
    const auto Box = [](const FString& Text, const char* Tag, bool bPassword = false)
    {
        TSharedRef<SEditableTextBox> Result = SNew(SEditableTextBox)
                                                  .Style(&FVQStyle::GetTextBoxStyle())
                                                  .Text(FText::FromString(Text))
                                                  .IsPassword(bPassword);
        Result->SetTag(Tag);
        return Result;
    };
    // Without settings the form falls back to fixed values: this name, 8 players, port 47010 and
    // no password.
    Form.NameBox = Box(Settings ? Settings->HostServerName : FString("Blechballett Server"), "HostName");
    Form.PlayersBox =
        Box(FVQSettingsValues::HostPlayersText(Settings ? Settings->HostMaxPlayers : 8), "HostPlayers");
    Form.PasswordBox = Box(Settings ? Settings->HostPassword : FString(), "HostPassword", true);
    Form.PortBox = Box(FVQSettingsValues::HostPortText(Settings ? Settings->HostPort : 47010), "HostPort");

    TSharedRef<SHorizontalBox> MapChips = SNew(SHorizontalBox);
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    // Each chip stands for a position in GetMaps, and StartHost later looks the map up by the same
    // position. The list must therefore keep its order while the panel lives.
    for (int32 I = 0; I < static_cast<int32>(Maps.size()); ++I)
    {
        TSharedRef<SVQChip> Chip = SNew(SVQChip)
                                       .Text(Maps[I].DisplayName)
                                       .FontSize(13.f)
                                       .Padding(FMargin(15.f, 8.f, 15.f, 8.f))
                                       .IsSelected(TAttribute<bool>::Create([Selected = Form.SelectedMap, I]
                                                                            { return *Selected == I; }))
                                       .OnClicked(
                                           [Selected = Form.SelectedMap, I]
                                           {
                                               *Selected = I;
                                               return FReply::Handled();
                                           });
        Chip->SetTag(FName("HostMap_" + Maps[I].Id));
        MapChips->AddSlot().AutoWidth().Padding(FMargin(0.f, 0.f, 8.f, 0.f))[Chip];
    }

    // The toggle keeps no state of its own here: it shows the shared flag and writes each change
    // back to it, where ReadHostForm picks it up.
    TSharedRef<SVQToggle> Public = SNew(SVQToggle)
                                       .IsOn(TAttribute<bool>::Create([On = Form.bPublic] { return *On; }))
                                       .OnToggled([On = Form.bPublic](bool bOn) { *On = bOn; });
    Public->SetTag("HostPublic");

    TSharedRef<STextBlock> Error = SNew(STextBlock)
                                       .Text(TAttribute<FText>::Create([this] { return HostError; }))
                                       .Font(FVQStyle::Font(14.f, 2))
                                       .ColorAndOpacity(FLinearColor(0.95f, 0.25f, 0.20f, 1.f))
                                       .AutoWrapText(true);
    Error->SetTag("HostError");
    // The line is collapsed while HostStatus is empty, so it takes no room until a start is
    // waiting.
    TSharedRef<STextBlock> Status =
        SNew(STextBlock)
            .Text(TAttribute<FText>::Create([this] { return HostStatus; }))
            .Font(FVQStyle::Font(14.f, 1))
            .ColorAndOpacity(FVQStyle::TextMuted)
            .Visibility(TAttribute<EVisibility>::Create(
                [this] { return HostStatus.IsEmpty() ? EVisibility::Collapsed : EVisibility::Visible; }));
    Status->SetTag("HostStatus");

    TSharedRef<SVQButton> Back = SNew(SVQButton)
                                     .Variant(1)
                                     .Text(LOCTEXT("BackList", "Zurück zur Liste"))
                                     .FontSize(13.f)
                                     .Padding(FMargin(18.f, 10.f, 18.f, 10.f))
                                     .OnClicked(
                                         [this]
                                         {
                                             SetPage(0);
                                             return FReply::Handled();
                                         });
    Back->SetTag("BackToList");
    // The handler looks StartHostAction up at the click, so it does not matter that the action is
    // assigned only below. A click and TriggerStartHost thus run the same function.
    TSharedRef<SVQNavButton> Start =
        SNew(SVQNavButton)
            .bCompact(true)
            .Label(LOCTEXT("StartHost", "STARTEN & BEITRETEN"))
            .OnClicked([this] { return StartHostAction ? StartHostAction() : FReply::Handled(); });
    Start->SetTag("StartHost");

    // The copied form keeps its boxes and shared choices alive as long as the action. The panel
    // pointer can be a plain one, since the action is a member of that panel and goes with it.
    StartHostAction = [this, Form] { return OnStartHost(Form); };

    return SNew(SVerticalBox) +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               0.f, 0.f, 0.f, 14.f))[SNew(SHorizontalBox) +
                                     SHorizontalBox::Slot().FillWidth(1.f)[FVQStyle::MakePageTitle(
                                         LOCTEXT("HostTitle", "SERVER HOSTEN"),
                                         LOCTEXT("HostSub", "Eigener Server für dich und deine Freunde."))] +
                                     SHorizontalBox::Slot().AutoWidth().VAlign(VAlign_Center)[Back]] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(
               14.f, 0.f, 0.f,
               10.f))[SNew(STextBlock)
                          .Text(LOCTEXT(
                              "HostInfo",
                              "„Starten“ startet den mitgelieferten Dedicated Server (BlechballettServer) im "
                              "Hintergrund und verbindet dich direkt. Freunde im selben Netzwerk finden dich "
                              "unter LAN; über das Internet brauchen sie deine öffentliche IP und eine "
                              "Portfreigabe (TCP + UDP). Für einen Server, der rund um die Uhr läuft, "
                              "installiere den Server auf einem Linux-Rechner (siehe Ordner „Server“ im "
                              "Installationsverzeichnis)."))
                          .Font(FVQStyle::Font(13.f, 0))
                          .ColorAndOpacity(FVQStyle::TextMuted)
                          .AutoWrapText(true)] +
           SVerticalBox::Slot().AutoHeight().Padding(
               FMargin(0.f, 6.f, 0.f, 4.f))[FVQStyle::MakeSectionHeader(LOCTEXT("HostSec", "Server"))] +
           SVerticalBox::Slot().AutoHeight()[MakeFieldRow(LOCTEXT("SName", "Servername"),
                                                          MakeFixedWidth(Form.NameBox, 420.f), FText())] +
           SVerticalBox::Slot()
               .AutoHeight()[MakeFieldRow(LOCTEXT("SMap", "Karte"), MapChips,
                                          LOCTEXT("MapHint", "Gilt für alle Spieler auf dem Server."))] +
           SVerticalBox::Slot().AutoHeight()[MakeFieldRow(LOCTEXT("SMax", "Max. Spieler"),
                                                          MakeFixedWidth(Form.PlayersBox, 120.f), FText())] +
           SVerticalBox::Slot()
               .AutoHeight()[MakeFieldRow(LOCTEXT("SPw", "Passwort"), MakeFixedWidth(Form.PasswordBox, 280.f),
                                          LOCTEXT("PwHint2", "Leer = offen für alle."))] +
           SVerticalBox::Slot().AutoHeight().Padding(
               FMargin(0.f, 18.f, 0.f, 4.f))[FVQStyle::MakeSectionHeader(LOCTEXT("NetSec", "Netzwerk"))] +
           SVerticalBox::Slot()
               .AutoHeight()[MakeFieldRow(LOCTEXT("SPort", "Port"), MakeFixedWidth(Form.PortBox, 140.f),
                                          LOCTEXT("PortHint", "TCP und UDP, Standard 47010."))] +
           SVerticalBox::Slot().AutoHeight()[MakeFieldRow(
               LOCTEXT("SPublic", "In Internet-Liste eintragen"),
               SNew(SHorizontalBox) + SHorizontalBox::Slot().AutoWidth()[Public],
               LOCTEXT("PubHint", "Benötigt eine Master-Server-Adresse unter Einstellungen › Netzwerk."))] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(14.f, 8.f, 14.f, 0.f))[Status] +
           SVerticalBox::Slot().AutoHeight().Padding(FMargin(14.f, 8.f, 14.f, 8.f))[Error] +
           SVerticalBox::Slot().FillHeight(1.f)[SNew(SSpacer)] +
           SVerticalBox::Slot().AutoHeight()[SNew(SBox).HeightOverride(
               1.f)[SNew(SImage).Image(FVQStyle::GetColorBrush(FVQStyle::Hairline))]] +
           SVerticalBox::Slot()
               .AutoHeight()
               .HAlign(HAlign_Right)
               .Padding(FMargin(0.f, 16.f, 0.f, 0.f))[Start];
}

// Expects a form as BuildHostPage fills it, since no box or choice is tested for null. Name, port,
// player count and map go through the correcting helpers; the password is taken exactly as typed,
// spaces included.
SVQOnlinePanel::FHostRequest SVQOnlinePanel::ReadHostForm(const FHostForm& Form)
{
    FHostRequest Request;
    Request.Name = FVQSettingsValues::ServerNameFromText(Form.NameBox->GetString());
    Request.Port = FVQSettingsValues::HostPortFromText(Form.PortBox->GetString());
    Request.MaxPlayers = FVQSettingsValues::HostPlayersFromText(Form.PlayersBox->GetString());
    Request.Password = Form.PasswordBox->GetString();
    // StartHost indexes the map list with this value without a further range check, so it must be
    // clamped here.
    Request.MapIndex = FVQSettingsValues::ClampMapIndex(
        *Form.SelectedMap, static_cast<int32>(UVQGameInstance::GetMaps().size()));
    Request.bPublic = *Form.bPublic;
    return Request;
}

// Reads and saves the form, then either starts the server at once or leaves the start waiting for
// its status line. A waiting start passes from here to OnPaint, which notes that the line was
// drawn, and then to Tick, which starts the server.
FReply SVQOnlinePanel::OnStartHost(const FHostForm& Form)
{
    // While one start waits, further clicks are ignored, so they neither queue a second server nor
    // replace the values of the first.
    if (!GameInstance.Get() || PendingHost)
    {
        return FReply::Handled();
    }
    // The values are fixed at this point: editing the boxes while the start waits does not change
    // it.
    const FHostRequest Request = ReadHostForm(Form);
    // Saved before the start is tried, so the corrected values are kept even when it fails. The
    // map and the public flag are not among them.
    if (UVQUserSettings* Settings = UVQUserSettings::Get())
    {
        Settings->HostServerName = Request.Name;
        Settings->HostPort = Request.Port;
        Settings->HostMaxPlayers = Request.MaxPlayers;
        Settings->HostPassword = Request.Password;
        Settings->SaveSettings();
    }
    // A waiting start is released only by a paint, so on a panel that is not being painted it
    // would stay pending until the panel is shown.
    if (!WasPaintedLastFrame())
    {
        // Nobody sees the page: there is no line to show first.
        StartHost(Request);
        return FReply::Handled();
    }
    HostStatus = LOCTEXT("HostStarting", "Server wird gestartet …");
    // The flag is still true from an earlier start, because nothing else clears it. Left so, the
    // next Tick would start the server before the new line had been drawn.
    bHostStatusShown = false;
    PendingHost = Request;
    return FReply::Handled();
}

void SVQOnlinePanel::StartHost(const FHostRequest& Request)
{
    // Looked up again although OnStartHost has tested it: a frame may have passed, and the
    // instance is held only weakly.
    UVQGameInstance* Instance = GameInstance.Get();
    const std::vector<FVQMapInfo>& Maps = UVQGameInstance::GetMaps();
    // An empty map list has no valid index at all, so the clamped one could not be used either.
    // This exit leaves HostError as it was.
    if (!Instance || Maps.empty())
    {
        return;
    }
    FString Error;
    // The call blocks the game thread until the server listens or the start fails. Error is filled
    // by the call and shown only in the failing case.
    if (Instance->HostLocalServer(Request.Name, Request.Port, Request.MaxPlayers, Request.Password,
                                  Maps[Request.MapIndex], Request.bPublic, Error))
    {
        // Clears the message of an earlier failed attempt, which would otherwise stay on the page.
        HostError = FText();
    }
    else
    {
        HostError = FText::FromString(Error);
    }
}

void SVQOnlinePanel::Tick(const FGeometry& AllottedGeometry, const double InCurrentTime,
                          const float InDeltaTime)
{
    SCompoundWidget::Tick(AllottedGeometry, InCurrentTime, InDeltaTime);
    // Both conditions are needed. In the frame of the click, the start is pending but the flag is
    // false, so nothing happens here and OnPaint then sets it. In the next frame both hold, and
    // the server starts with the status line already on screen.
    if (PendingHost && bHostStatusShown)
    {
        // Copied out first, because the reset on the next line destroys the stored request.
        const FHostRequest Request = *PendingHost;
        // The waiting state and its text are cleared before the blocking call, so the panel is
        // ready for another start whether this one succeeds or fails. The line drawn last stays
        // visible meanwhile, as nothing repaints while the game thread is blocked.
        PendingHost.reset();
        HostStatus = FText();
        StartHost(Request);
    }
}

int32 SVQOnlinePanel::OnPaint(const FPaintArgs& Args, const FGeometry& AllottedGeometry,
                              const FSlateRect& MyCullingRect, FSlateWindowElementList& OutDrawElements,
                              int32 LayerId, const FWidgetStyle& InWidgetStyle, bool bParentEnabled) const
{
    // Notes only paints that happen while a start is waiting. The flag is mutable because OnPaint
    // is const; the start itself is left to Tick, so the server is not launched in the middle of
    // drawing.
    if (PendingHost)
    {
        bHostStatusShown = true;
    }
    return SCompoundWidget::OnPaint(Args, AllottedGeometry, MyCullingRect, OutDrawElements, LayerId,
                                    InWidgetStyle, bParentEnabled);
}

#undef LOCTEXT_NAMESPACE
