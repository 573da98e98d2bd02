/*
 * Checks how the player's settings are constructed, applied, saved, loaded and reset. Most tests
 * follow one path: change the fixture's Settings object, call ApplySettings or SaveSettings, read
 * the resulting file as text, then load it into a second object with LoadFresh and compare. Others
 * write a file by hand first and look at what loading makes of it. The user file, the config
 * cache, the console variables, the log sink and the C locale are shared by the whole process, so
 * a test that alters one of the last three has to put it back itself.
 */
#include "SettingsTestUtil.h"
#include "Support/VQLogCapture.h"

#include "Engine/EngineLoop.h"
#include "HAL/IConsoleManager.h"
#include "Logging/LogMacros.h"
#include "UObject/PropertyText.h"

#include "Misc/Paths.h"

#include <algorithm>
#include <clocale>
#include <map>
#include <set>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace
{
// Reads a property through reflection and returns it as config text, so one comparison serves
// numbers, strings, structs and arrays alike. An unknown name gives "<missing>", which shows up in
// the failure message instead of a null dereference.
FString Exported(const UObject& Object, const char* Name)
{
    const FProperty* Property = Object.GetClass()->FindPropertyByName(Name);
    return Property ? FPropertyText::ExportText(*Property, Property->ContainerPtrToValuePtr(&Object))
                    : "<missing>";
}

// Switches the C library to German number formatting (decimal comma). Machines without a built
// German locale get one compiled into the test's own data folder.
bool UseGermanNumbers()
{
    // Locale names are spelled differently from machine to machine. setlocale returns null for a
    // name it cannot load and leaves the current locale as it was, so trying one after the other
    // does no harm.
    for (const char* Candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
    {
        if (std::setlocale(LC_ALL, Candidate))
        {
            return true;
        }
    }
    const FString LocaleDir = FPaths::ProjectSavedDir() + "locale";
    FPaths::MakeDirectory(LocaleDir);
    const FString Target = LocaleDir + "/de_DE.UTF-8";
    // With --no-archive the compiled locale goes into the target folder and the system's shared
    // locale archive is left alone.
    std::vector<FString> Arguments = {"/usr/bin/localedef", "-i",  "de_DE", "-f", "UTF-8", "-c",
                                      "--no-archive",       Target};
    // Argv holds pointers into the strings of Arguments, so that vector must neither change nor go
    // away until the child has been spawned.
    std::vector<char*> Argv;
    for (FString& Argument : Arguments)
    {
        Argv.push_back(Argument.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    Argv.push_back(nullptr);
    FString PathVariable = "PATH=/usr/bin:/bin";
    char* Environment[] = {PathVariable.data(), nullptr};
    pid_t Child = 0;
    if (posix_spawn(&Child, Argv[0], nullptr, nullptr, Argv.data(), Environment) != 0)
    {
        return false;
    }
    int Status = 0;
    // Waits for the child to finish, as the locale files must be complete before setlocale looks
    // for them. Its exit status is not consulted: if the compilation failed, the setlocale call at
    // the end returns null and the function reports false.
    waitpid(Child, &Status, 0);
    // Has to be set before the last setlocale call, which searches this folder for de_DE.UTF-8.
    // The variable stays set for the rest of the process.
    setenv("LOCPATH", LocaleDir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

// Returns the current text of a console variable, or "<missing>" for one that is not registered,
// so a test can compare without checking for null first.
FString ConsoleValue(const char* Name)
{
    IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name);
    return Variable ? Variable->GetString() : "<missing>";
}
} // namespace

// The saved order and the construction defaults, as the config text shows them.
TEST_F(FSettingsTest, TheFortyNinePropertiesInOrderWithTheirDefaults)
{
    // The texts are in config notation: strings in quotes, an empty array as (), and floats in
    // short form such as 0.8. KeyBindings is () here because construction alone adds no bindings;
    // the 18 default ones appear after LoadSettings or SetToDefaults, as later tests show.
    const std::vector<std::pair<const char*, const char*>> Expected = {
        {"FieldOfView", "75"},
        {"bMotionBlur", "True"},
        {"bShowFPS", "True"},
        {"bShowMinimap", "True"},
        {"TrafficDensity", "2"},
        {"Brightness", "1"},
        {"RenderScalePercent", "100"},
        {"AntiAliasingMethod", "4"},
        {"CockpitFieldOfView", "80"},
        {"bHeadMovement", "True"},
        {"HeadMovementStrength", "1"},
        {"bImpactShake", "True"},
        {"ChaseDistance", "560"},
        {"ChaseHeight", "175"},
        {"bCockpitMouseLook", "True"},
        {"HudScale", "1"},
        {"bShowSpeedometer", "True"},
        {"bShowDamage", "True"},
        {"MasterVolume", "0.8"},
        {"EngineVolume", "1"},
        {"EffectsVolume", "1"},
        {"MenuMusicVolume", "0.6"},
        {"PlayerName", "\"Fahrer\""},
        {"bUseMph", "False"},
        {"bAutomaticGearbox", "True"},
        {"bABS", "True"},
        {"bTCS", "True"},
        {"KeyboardSteerSpeed", "2.6"},
        {"SpeedSensitiveSteering", "0.55"},
        {"PhysicsRate", "2000"},
        {"SuspensionStyle", "1"},
        {"DamageModel", "0"},
        {"PaintColor", "(R=0.42,G=0.02,B=0.015,A=1)"},
        {"Vehicle", "\"Vortice\""},
        {"KeyBindings", "()"},
        {"AxisBindings", "()"},
        {"ButtonBindings", "()"},
        {"WheelRotationDeg", "900"},
        {"bForceFeedback", "True"},
        {"ForceFeedbackStrength", "0.7"},
        {"ForceFeedbackDevice", "\"\""},
        {"GamepadDeadzone", "0.12"},
        {"MasterServerUrl", "\"\""},
        {"FavoriteServers", "()"},
        {"LastDirectAddress", "\"127.0.0.1:47010\""},
        {"HostServerName", "\"Blechballett Server\""},
        {"HostPort", "47010"},
        {"HostMaxPlayers", "8"},
        {"HostPassword", "\"\""},
    };
    const std::vector<FProperty>& Own = UVQUserSettings::StaticClass()->GetOwnProperties();
    // Must be fatal, since the loop indexes Own by the length of Expected. A property added to the
    // class fails here until it gets its row at the right place.
    ASSERT_EQ(Own.size(), Expected.size());
    for (size_t I = 0; I < Expected.size(); ++I)
    {
        EXPECT_EQ(Own[I].Name.ToString(), Expected[I].first) << "at " << I;
        // Without the config flag a property would still have its default, but would not belong to
        // the values the config file carries.
        EXPECT_TRUE(Own[I].HasAnyPropertyFlags(CPF_Config)) << Expected[I].first;
        EXPECT_EQ(Exported(*Settings, Expected[I].first), Expected[I].second) << Expected[I].first;
    }
}

// Runs through the three states of the engine's slot: an object of the right class, nothing at
// all, and a settings object of the plain base class. The last must give null as well, because
// handing it out as UVQUserSettings would be a wrong cast.
TEST_F(FSettingsTest, GetFindsOnlyTheEnginesSettingsObjectOfThisClass)
{
    EXPECT_EQ(UVQUserSettings::Get(), Settings);

    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
    EXPECT_EQ(UVQUserSettings::Get(), nullptr);

    UGameUserSettings* Plain = NewObject<UGameUserSettings>();
    UGameUserSettings::SetGameUserSettingsForTesting(Plain);
    EXPECT_EQ(UVQUserSettings::Get(), nullptr);
    // The slot gets the fixture's object back before Plain is marked as garbage, so that it does
    // not keep pointing at a discarded object.
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
    Plain->MarkAsGarbage();
}

TEST_F(FSettingsTest, ApplySetsTheFourConsoleVariablesClampedAndKeepsTheStoredValues)
{
    // The first four fields are put into the settings, the last four are the texts the console
    // variables must show afterwards.
    struct FCase
    {
        int32 RenderScale;
        int32 AntiAliasing;
        float Brightness;
        bool bMotionBlur;
        const char* ScreenPercentage;
        const char* Method;
        const char* Gamma;
        const char* MotionBlur;
    };
    // The rows cover both ends of each range and values beyond them. A render scale of 30 becomes
    // 50 and 250 becomes 200. An anti-aliasing method of 3 or -1 becomes 4. Gamma is 2.2 divided
    // by the brightness held to 0.5..1.5: 1.1 gives 2, 0.2 counts as 0.5 and gives 4.4, 3.0 counts
    // as 1.5 and gives 1.46667. Motion blur is either 4 or 0.
    const FCase Cases[] = {
        {100, 4, 1.0f, true, "100", "4", "2.2", "4"},      {30, 3, 0.2f, false, "50", "4", "4.4", "0"},
        {250, -1, 3.0f, true, "200", "4", "1.46667", "4"}, {50, 0, 0.5f, true, "50", "0", "4.4", "4"},
        {200, 1, 1.5f, true, "200", "1", "1.46667", "4"},  {120, 2, 1.1f, true, "120", "2", "2", "4"},
    };
    for (const FCase& Case : Cases)
    {
        Settings->RenderScalePercent = Case.RenderScale;
        Settings->AntiAliasingMethod = Case.AntiAliasing;
        Settings->Brightness = Case.Brightness;
        Settings->bMotionBlur = Case.bMotionBlur;
        Settings->ApplySettings(false);
        const FString Label =
            "scale " + std::to_string(Case.RenderScale) + ", aa " + std::to_string(Case.AntiAliasing);
        EXPECT_EQ(ConsoleValue("r.ScreenPercentage"), Case.ScreenPercentage) << Label;
        EXPECT_EQ(ConsoleValue("r.AntiAliasingMethod"), Case.Method) << Label;
        EXPECT_EQ(ConsoleValue("r.TonemapperGamma"), Case.Gamma) << Label;
        EXPECT_EQ(ConsoleValue("r.MotionBlurQuality"), Case.MotionBlur) << Label;
        // Clamping happens on the way to the console only. If it changed the settings object too,
        // the next save would overwrite what the player had stored.
        EXPECT_EQ(Settings->RenderScalePercent, Case.RenderScale);
        EXPECT_EQ(Settings->AntiAliasingMethod, Case.AntiAliasing);
        EXPECT_EQ(Settings->Brightness, Case.Brightness);
    }
    // Applying saves: the stored (unclamped) value is in the file.
    EXPECT_NE(ReadUserFile().find("RenderScalePercent=120"), FString::npos);
}

TEST_F(FSettingsTest, ApplyLeavesAValueTypedAtTheConsoleAndSkipsAMissingVariable)
{
    IConsoleManager& Console = IConsoleManager::Get();
    // A value set with console priority outranks the one from the settings, so the 150 applied
    // below must not replace this 75.
    Console.FindConsoleVariable("r.ScreenPercentage")->Set("75", ECVF_SetByConsole);
    // With this variable gone, ApplySettings has to pass over it, neither creating it nor giving
    // up on the others. The motion blur check and the file check below show that the rest of the
    // work was still done.
    Console.UnregisterConsoleObject("r.TonemapperGamma");

    Settings->bMotionBlur = false;
    Settings->RenderScalePercent = 150;
    Settings->ApplySettings(false);

    EXPECT_EQ(ConsoleValue("r.ScreenPercentage"), "75");
    EXPECT_EQ(ConsoleValue("r.MotionBlurQuality"), "0");
    EXPECT_EQ(Console.FindConsoleVariable("r.TonemapperGamma"), nullptr);
    EXPECT_NE(ReadUserFile().find("bMotionBlur=False"), FString::npos);

    // Put the engine's variables back as they were registered, for the tests that follow.
    Console.RegisterConsoleVariable("r.TonemapperGamma", "0", "");
    // Setting the value back to 100 would not be enough, as the variable would keep its console
    // priority and later tests could not change it through the settings. Removing and registering
    // it again clears that priority too.
    Console.UnregisterConsoleObject("r.ScreenPercentage");
    Console.RegisterConsoleVariable("r.ScreenPercentage", "100", "");
}

// Gives a sample of both groups values that differ from the defaults, resets, and checks each one
// by value. The test at the end of this file covers all properties by their names; this one pins
// down the concrete results, such as Horn going from J back to H.
TEST_F(FSettingsTest, SetToDefaultsResetsTheImageAndDrivingChoicesAndKeepsThePlayersOwn)
{
    Settings->FieldOfView = 100.f;
    Settings->bMotionBlur = false;
    Settings->SuspensionStyle = 0;
    Settings->DamageModel = 1;
    Settings->GamepadDeadzone = 0.3f;
    Settings->TrafficDensity = 0;
    Settings->Vehicle = "Falco";
    Settings->PlayerName = "Jana";
    Settings->PaintColor = FLinearColor(0.1f, 0.2f, 0.3f, 1.f);
    Settings->ForceFeedbackDevice = "{guid}";
    Settings->FavoriteServers = {"10.0.0.2:47010"};
    Settings->MasterServerUrl = "https://master.example";
    Settings->LastDirectAddress = "10.0.0.3:1";
    Settings->HostServerName = "Mein Server";
    Settings->HostPort = 40000;
    Settings->HostMaxPlayers = 4;
    Settings->HostPassword = "geheim";
    // The list is emptied first, so before the reset it holds nothing but the Horn binding made on
    // the next line. The 18 entries found afterwards therefore come from SetToDefaults.
    Settings->KeyBindings.clear();
    Settings->SetKey(EVQAction::Horn, EKeys::J, false);
    FVQAxisBinding Axis;
    Axis.Axis = 0;
    Settings->SetAxisBinding(Axis);
    FVQButtonBinding Button;
    Button.Action = "Gear1";
    Button.Button = 3;
    Settings->SetButtonBinding(Button);

    Settings->SetToDefaults();

    EXPECT_EQ(Settings->FieldOfView, 75.f);
    EXPECT_TRUE(Settings->bMotionBlur);
    EXPECT_EQ(Settings->SuspensionStyle, 1);
    EXPECT_EQ(Settings->DamageModel, 0);
    EXPECT_EQ(Settings->GamepadDeadzone, 0.12f);
    EXPECT_EQ(Settings->TrafficDensity, 0);
    EXPECT_EQ(Settings->Vehicle, "Falco");
    EXPECT_EQ(Settings->PlayerName, "Jana");
    EXPECT_EQ(Settings->PaintColor, FLinearColor(0.1f, 0.2f, 0.3f, 1.f));
    EXPECT_EQ(Settings->ForceFeedbackDevice, "{guid}");
    EXPECT_EQ(Settings->FavoriteServers, std::vector<FString>{"10.0.0.2:47010"});
    EXPECT_EQ(Settings->MasterServerUrl, "https://master.example");
    EXPECT_EQ(Settings->LastDirectAddress, "10.0.0.3:1");
    EXPECT_EQ(Settings->HostServerName, "Mein Server");
    EXPECT_EQ(Settings->HostPort, 40000);
    EXPECT_EQ(Settings->HostMaxPlayers, 4);
    EXPECT_EQ(Settings->HostPassword, "geheim");
    ASSERT_EQ(Settings->KeyBindings.size(), 18u);
    // Safe to dereference only because the size check above is fatal and a full default list
    // contains Horn.
    EXPECT_EQ(Settings->FindKeyBinding(EVQAction::Horn)->Primary, EKeys::H);
    EXPECT_TRUE(Settings->AxisBindings.empty());
    EXPECT_TRUE(Settings->ButtonBindings.empty());
    // It does not save; its caller decides.
    EXPECT_FALSE(FPaths::FileExists(UserFile()));
}

// Every kind of value written and read back by the next run; text the player typed cannot add a
// key, a section or a comment to the file.
TEST_F(FSettingsTest, EveryValueComesBackFromTheFileAndTypedTextInjectsNothing)
{
    // Contains everything that has a meaning in the file format: quotes, line breaks, a section
    // header, a key with a value, both comment signs and a backslash at the very end, which could
    // otherwise swallow the closing quote.
    const FString Name = "Max \"Blech\"\n[/Script/Blechballett.VQUserSettings]\nHostPort=1;#x\\";
    Settings->PlayerName = Name;
    Settings->HostServerName = "Server ; mit [Klammern] = und \"Zitat\"";
    Settings->MasterServerUrl = "http://127.0.0.1:8080/\r\nbShowFPS=False";
    // An empty entry must not be dropped from the array, and the comma, equals sign and brackets
    // inside the third entry must not be taken for separators.
    Settings->FavoriteServers = {"127.0.0.1:47010", "", "a,b=(c)"};
    Settings->FieldOfView = 91.25f;
    Settings->Brightness = 2.2f;
    Settings->MasterVolume = 0.1f;
    Settings->bShowFPS = false;
    // Lies outside the 0..3 that loading warns about. It still has to come back as -3, since
    // saving and loading keep the stored number.
    Settings->TrafficDensity = -3;
    // Chosen for float precision: a number with more digits than a float holds, one so small that
    // it may need an exponent, and one above 1. Too few digits in the file would change them on
    // the way back.
    Settings->PaintColor = FLinearColor(0.123456789f, 1e-8f, 3.5f, 0.25f);
    Settings->KeyBindings = UVQUserSettings::MakeDefaultKeyBindings();
    Settings->SetKey(EVQAction::Horn, FKey("Gamepad_DPad_Left"), true);
    FVQAxisBinding Axis;
    Axis.Action = EVQAxisAction::Clutch;
    Axis.DeviceGuid = "{6F1D2B61-D5A0-11CF-BFC7-444553540000}";
    Axis.DeviceName = "Lenkrad \"Pro\", (USB)";
    Axis.Axis = 5;
    Axis.bInvert = true;
    Axis.DeadzoneLow = 0.05f;
    Axis.DeadzoneHigh = 0.6f;
    Axis.Gamma = 1.7f;
    Settings->SetAxisBinding(Axis);
    FVQButtonBinding Button;
    Button.Action = "GearR";
    Button.DeviceGuid = Axis.DeviceGuid;
    Button.Button = 127;
    Settings->SetButtonBinding(Button);
    Settings->SaveSettings();

    const FString Text = ReadUserFile();
    int32 Sections = 0;
    for (const FString& Line : FStringUtil::Split(Text, "\n"))
    {
        // Counts lines that begin a section. Had the line break in PlayerName been written raw,
        // the header in that name would stand at the start of a line and raise the count.
        Sections += Line.front() == '[' ? 1 : 0;
        EXPECT_NE(Line.front(), ';') << Line;
        EXPECT_FALSE(FStringUtil::StartsWith(Line, "HostPort=1")) << Line;
        EXPECT_FALSE(FStringUtil::StartsWith(Line, "bShowFPS=True")) << Line;
    }
    EXPECT_EQ(Sections, 2); // the settings and the scalability groups

    UVQUserSettings* Loaded = LoadFresh();
    // Compares the two objects as exported text, property by property, so a newly added property
    // is included without a change here.
    for (const FProperty& Property : UVQUserSettings::StaticClass()->GetOwnProperties())
    {
        const FString PropertyName = Property.Name.ToString();
        EXPECT_EQ(Exported(*Loaded, PropertyName.c_str()), Exported(*Settings, PropertyName.c_str()))
            << PropertyName;
    }
    // The exact name is checked as well, since equal exports would not show a fault that the
    // export text itself hides. HostPort must still be its default 47010 and not the 1 contained
    // in the name.
    EXPECT_EQ(Loaded->PlayerName, Name);
    EXPECT_EQ(Loaded->HostPort, 47010);
    Loaded->MarkAsGarbage();
}

TEST_F(FSettingsTest, FloatsAreWrittenWithAPointUnderAGermanLocale)
{
    if (!UseGermanNumbers())
    {
        // Ends the test at this point, so a machine without the locale reports it as skipped and
        // not as passed.
        GTEST_SKIP() << "no German locale could be made";
    }
    char Probe[16];
    std::snprintf(Probe, sizeof(Probe), "%g", 2.2);
    EXPECT_STREQ(Probe, "2,2"); // the locale is really in force

    Settings->HudScale = 2.2f;
    Settings->MasterVolume = 0.8f;
    Settings->Brightness = 1.0f;
    Settings->ApplySettings(false);
    const FString Text = ReadUserFile();
    // Loads while the German locale is still active, because reading has to be independent of it
    // too: a parser that expects a comma would stop at the point and turn 2.2 into 2.
    UVQUserSettings* Loaded = LoadFresh();
    // Goes back to the C locale before the checks, so that the tests that follow format their
    // numbers as usual whatever the results are.
    std::setlocale(LC_ALL, "C");

    EXPECT_NE(Text.find("HudScale=2.2\n"), FString::npos);
    EXPECT_NE(Text.find("MasterVolume=0.8\n"), FString::npos);
    EXPECT_EQ(ConsoleValue("r.TonemapperGamma"), "2.2");
    EXPECT_EQ(Loaded->HudScale, 2.2f);
    EXPECT_EQ(Loaded->MasterVolume, 0.8f);
    Loaded->MarkAsGarbage();
}

TEST_F(FSettingsTest, ADamagedFileLoadsWhatItCanAndDefaultsTheRest)
{
    // Both files carry the same good values, a field of view of 99, the name Jana and Throttle on
    // B, so one set of checks fits both. The first breaks off in the middle of a binding. The
    // second mixes in stray bytes, unclosed brackets and quotes, a number too large for int32,
    // nan, and a binding for Count, which is not an action.
    const std::pair<const char*, FString> Files[] = {
        {"cut off half-way", "[/Script/Blechballett.VQUserSettings]\n"
                             "FieldOfView=99\n"
                             "PlayerName=\"Jana\"\n"
                             "KeyBindings=(Action=Throttle,Primary=B,Secondary=None)\n"
                             "KeyBindings=(Action=Brake,Primary=S,Secon"},
        {"garbage between good lines",
         FString("[/Script/Blechballett.VQUserSettings]\nFieldOfView=99\n\xff\xfe\x01garbage\x80\n") +
             "PlayerName=\"Jana\"\nHudScale=(((\nMasterVolume=nan\nTrafficDensity=99999999999\n"
             "PaintColor=(R=1,G=zwei,B=3)\nbABS=vielleicht\nVehicle=\"Falco\nKeyBindings=(Action=Count,"
             "Primary=W)\n"
             "KeyBindings=(Action=Throttle,Primary=B,Secondary=None)\nAxisBindings=(Action=Brake,Axis=\n"
             "= \n[\n]]]]\n"},
    };
    for (const auto& [What, Text] : Files)
    {
        WriteUserFile(Text);
        UVQUserSettings* Loaded = LoadFresh();
        EXPECT_EQ(Loaded->FieldOfView, 99.f) << What;
        EXPECT_EQ(Loaded->PlayerName, "Jana") << What;
        EXPECT_EQ(Loaded->HudScale, 1.f) << What;
        EXPECT_EQ(Loaded->MasterVolume, 0.8f) << What;
        // In the second file 99999999999 does not fit into an int32. It has to give the default 2
        // and not a wrapped or capped number.
        EXPECT_EQ(Loaded->TrafficDensity, 2) << What;
        EXPECT_EQ(Loaded->PaintColor, FLinearColor(0.42f, 0.02f, 0.015f, 1.f)) << What;
        EXPECT_TRUE(Loaded->bABS) << What;
        EXPECT_EQ(Loaded->Vehicle, "Vortice") << What;
        EXPECT_TRUE(Loaded->AxisBindings.empty()) << What;
        // The one readable binding, Throttle on B, is merged into the defaults, so the list is
        // complete again with 18 entries. An entry for Count or a second one for Throttle would
        // change that number.
        ASSERT_EQ(Loaded->KeyBindings.size(), 18u) << What;
        EXPECT_EQ(Loaded->FindKeyBinding(EVQAction::Throttle)->Primary, EKeys::B) << What;
        EXPECT_EQ(Loaded->FindKeyBinding(EVQAction::Brake)->Primary, EKeys::S) << What;
        Loaded->MarkAsGarbage();
    }
}

TEST_F(FSettingsTest, TheHostPasswordGoesToTheSecretStoreOnlyWhenItChanges)
{
    Settings->HostPassword = "s3cr3t=\"x\"";
    Settings->ApplySettings(false);
    // Three saves follow one change of the password: two through ApplySettings and one direct. The
    // store may see a single write, as the later ones find the same password as before.
    Settings->ApplySettings(false);
    Settings->SaveSettings();

    EXPECT_EQ(Store.NumWrites, 1);
    EXPECT_EQ(Store.Secrets[UVQUserSettings::HostPasswordSecretKey], "s3cr3t=\"x\"");
    const FString Text = ReadUserFile();
    EXPECT_EQ(Text.find("HostPassword"), FString::npos);
    // Searches for the password itself too, in case it ended up in the file under some other key.
    EXPECT_EQ(Text.find("s3cr3t"), FString::npos);

    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_EQ(Loaded->HostPassword, "s3cr3t=\"x\"");
    Loaded->MarkAsGarbage();

    Settings->HostPassword.clear();
    Settings->SaveSettings();
    // An emptied password removes its entry from the store; an empty string left under the key
    // would still count as 1.
    EXPECT_EQ(Store.Secrets.count(UVQUserSettings::HostPasswordSecretKey), 0u);
}

TEST_F(FSettingsTest, AClearTextPasswordOfAnOldFileMovesToTheStoreAtTheNextSave)
{
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\nHostPassword=\"alt\"\nHostPort=40001\n");
    // The store is empty at this point, so the password can only come from the file. Loading takes
    // it over, and the save below writes it to the store and leaves it out of the file.
    Settings->LoadSettings(true);
    EXPECT_EQ(Settings->HostPassword, "alt");

    Settings->SaveSettings();
    EXPECT_EQ(Store.Secrets[UVQUserSettings::HostPasswordSecretKey], "alt");
    const FString Text = ReadUserFile();
    EXPECT_EQ(Text.find("alt"), FString::npos);
    // Rewriting the file to remove the password must not lose the other values that were loaded
    // from it.
    EXPECT_NE(Text.find("HostPort=40001"), FString::npos);
}

// With the store unavailable the password lasts only as long as the object does. Saving must not
// fall back to the file, and the next load gets an empty password.
TEST_F(FSettingsTest, WithoutASecretServiceThePasswordIsNotKeptAnywhere)
{
    Store.bAvailable = false;
    Settings->HostPassword = "geheim";
    Settings->SaveSettings();
    EXPECT_EQ(ReadUserFile().find("geheim"), FString::npos);

    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_EQ(Loaded->HostPassword, "");
    Loaded->MarkAsGarbage();
}

// The engine makes the project's settings class when it starts, loads it (bindings merged), and
// saves it once more when it exits.
TEST_F(FSettingsTest, TheEngineLoadsTheSettingsAtStartAndSavesThemAtExit)
{
    // Empties the engine's slot, so that the object found after Init is the one the engine made
    // and not the fixture's.
    UGameUserSettings::SetGameUserSettingsForTesting(nullptr);
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\nFieldOfView=90\n");
    {
        FEngineLoop Loop;
        Loop.Init("");
        UVQUserSettings* Engine = UVQUserSettings::Get();
        ASSERT_NE(Engine, nullptr);
        EXPECT_EQ(Engine->FieldOfView, 90.f);
        // The file contains no bindings, so all 18 come from the defaults merged in during
        // loading.
        EXPECT_EQ(Engine->KeyBindings.size(), 18u);
        // Changed after the load and not saved by the test, so the name can reach the file only
        // through the save in Exit.
        Engine->PlayerName = "Am Ende gespeichert";
        Loop.Exit();
        Engine->MarkAsGarbage();
    }
    UGameUserSettings::SetGameUserSettingsForTesting(Settings);
    EXPECT_NE(ReadUserFile().find("PlayerName=\"Am Ende gespeichert\""), FString::npos);
}

// A hand-edited value outside the range its reader holds it to is logged once, with the key and
// that range; the value stays as stored, and values inside their ranges say nothing.
TEST_F(FSettingsTest, AnOutOfRangeValueIsLoggedOnceWithItsKeyAndRange)
{
    // Four of the five values are out of range. HudScale=1.5 is inside its range and must stay
    // silent, which the exact number of warnings below confirms.
    WriteUserFile(
        "[/Script/Blechballett.VQUserSettings]\n"
        "FieldOfView=300\nChaseDistance=100\nHudScale=1.5\nPhysicsRate=100000\nTrafficDensity=-2\n");
    std::vector<FString> Warnings;
    // The sink writes into the local Warnings by reference, so the previous one has to be restored
    // before this function ends. Messages of other levels are ignored.
    const FLog::FSink Previous = FLog::SetSink(
        [&Warnings](const FLogCategory&, ELogVerbosity Verbosity, const FString& Message)
        {
            if (Verbosity == ELogVerbosity::Warning)
            {
                Warnings.push_back(Message);
            }
        });
    Settings->LoadSettings(true);
    // The second load meets the same four values and must not repeat a warning; otherwise there
    // would be eight.
    Settings->LoadSettings(true);
    FLog::SetSink(Previous);

    const std::pair<const char*, const char*> Expected[] = {{"FieldOfView = 300", "40..120"},
                                                            {"ChaseDistance = 100", "300..1200"},
                                                            {"TrafficDensity = -2", "0..3"},
                                                            {"PhysicsRate = 100000", "500..4000"}};
    ASSERT_EQ(Warnings.size(), std::size(Expected)) << "each once, over two loads";
    for (const auto& [Key, Range] : Expected)
    {
        const auto Found = std::find_if(Warnings.begin(), Warnings.end(),
                                        [&](const FString& W) { return W.find(Key) != FString::npos; });
        ASSERT_NE(Found, Warnings.end()) << Key;
        EXPECT_NE(Found->find(Range), FString::npos) << *Found;
    }
    // The warning does not correct anything: the object keeps 300 and 100000, and a later save
    // would not replace the player's numbers by the limits.
    EXPECT_EQ(Settings->FieldOfView, 300.f) << "stored as it was";
    EXPECT_EQ(Settings->PhysicsRate, 100000);
}

// At or below zero the keyboard steers one way only (a negative rate breaks the clamp) or not at
// all: such a value, or one that is not a number, reads as the default with a warning.
TEST_F(FSettingsTest, AKeyboardSteerSpeedAtOrBelowZeroReadsAsTheDefault)
{
    for (const char* Value : {"-2.6", "0", "nan", "inf"})
    {
        WriteUserFile(FString("[/Script/Blechballett.VQUserSettings]\nKeyboardSteerSpeed=") + Value + "\n");
        // Created before LoadFresh, so that it is listening when the load gives its warning, and
        // anew for each value, so that a warning from the previous round cannot satisfy the check.
        FVQLogCapture Log;
        UVQUserSettings* Loaded = LoadFresh();
        EXPECT_EQ(Loaded->KeyboardSteerSpeed, UVQUserSettings::DefaultKeyboardSteerSpeed) << Value;
        EXPECT_NE(Log.Find({"KeyboardSteerSpeed"}), nullptr) << Value;
        Loaded->MarkAsGarbage();
    }
    // The counterpart: a small but positive speed is valid and must be read as it stands, so the
    // default replaces only values at or below zero and those that are not finite.
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\nKeyboardSteerSpeed=0.5\n");
    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_EQ(Loaded->KeyboardSteerSpeed, 0.5f);
    Loaded->MarkAsGarbage();
}

// A value that does not read is reported with the file and line it came from, so a player can find
// and mend it.
TEST_F(FSettingsTest, AValueThatDoesNotReadNamesItsFileAndLine)
{
    WriteUserFile("[/Script/Blechballett.VQUserSettings]\nPlayerName=\"Jana\"\nFieldOfView=zwei\n"
                  "KeyBindings=(Action=Throttle,Primary=W)\nKeyBindings=(Action=\n");
    FVQLogCapture Log;
    UVQUserSettings* Loaded = LoadFresh();
    EXPECT_NE(Log.Find({"GameUserSettings.ini:3: ", "FieldOfView"}), nullptr) << Log.All();
    EXPECT_NE(Log.Find({"GameUserSettings.ini:5: ", "KeyBindings"}), nullptr) << Log.All();
    Loaded->MarkAsGarbage();
}

// Every one of the settings' own properties, changed, then SetToDefaults: the image, sound, camera,
// driving and device choices come back to their defaults; the player's own (name, car, paint,
// servers, host page, traffic) stay. A property added later must be placed in one of the two lists.
TEST_F(FSettingsTest, SetToDefaultsResetsOrKeepsEveryProperty)
{
    const std::set<FString> Reset = {"FieldOfView",
                                     "bMotionBlur",
                                     "bShowFPS",
                                     "bShowMinimap",
                                     "Brightness",
                                     "RenderScalePercent",
                                     "AntiAliasingMethod",
                                     "CockpitFieldOfView",
                                     "bHeadMovement",
                                     "HeadMovementStrength",
                                     "bImpactShake",
                                     "ChaseDistance",
                                     "ChaseHeight",
                                     "bCockpitMouseLook",
                                     "HudScale",
                                     "bShowSpeedometer",
                                     "bShowDamage",
                                     "MasterVolume",
                                     "EngineVolume",
                                     "EffectsVolume",
                                     "MenuMusicVolume",
                                     "bUseMph",
                                     "bAutomaticGearbox",
                                     "bABS",
                                     "bTCS",
                                     "KeyboardSteerSpeed",
                                     "SpeedSensitiveSteering",
                                     "PhysicsRate",
                                     "SuspensionStyle",
                                     "DamageModel",
                                     "KeyBindings",
                                     "AxisBindings",
                                     "ButtonBindings",
                                     "WheelRotationDeg",
                                     "bForceFeedback",
                                     "ForceFeedbackStrength",
                                     "GamepadDeadzone"};
    const std::set<FString> Kept = {"TrafficDensity",  "PlayerName",          "PaintColor",
                                    "Vehicle",         "ForceFeedbackDevice", "MasterServerUrl",
                                    "FavoriteServers", "LastDirectAddress",   "HostServerName",
                                    "HostPort",        "HostMaxPlayers",      "HostPassword"};
    const UVQUserSettings* Fresh = NewObject<UVQUserSettings>();
    std::map<FString, FString> Changed;
    for (const FProperty& Property : UVQUserSettings::StaticClass()->GetOwnProperties())
    {
        const FString Name = Property.Name.ToString();
        // Each name must be in exactly one of the sets. The sum is 0 for a property nobody has
        // sorted in and 2 for one listed twice, and both stop the test.
        ASSERT_TRUE(Reset.count(Name) + Kept.count(Name) == 1) << Name << " is in neither list, or in both";
        void* Value = Property.ContainerPtrToValuePtr(Settings);
        FString Error;
        switch (Property.Type)
        {
        case EPropertyType::Bool:
            // A fixed value might equal the default, so the present one is read and turned round.
            ASSERT_TRUE(FPropertyText::ImportText(
                Property, Value, FPropertyText::ExportText(Property, Value) == "True" ? "False" : "True",
                Error));
            break;
        case EPropertyType::Int32:
        case EPropertyType::Float:
            // No number property has 7 as its default, so one text changes them all. It goes in
            // through ImportText, which takes it as it is, even where it lies outside a range, as
            // for FieldOfView with 40..120.
            ASSERT_TRUE(FPropertyText::ImportText(Property, Value, "7", Error)) << Name << Error;
            break;
        case EPropertyType::String:
            ASSERT_TRUE(FPropertyText::ImportText(Property, Value, "\"changed\"", Error)) << Name << Error;
            break;
        // Structs and arrays are left alone here and get their values by hand after the loop. A
        // new property of such a type needs a line there as well.
        default:
            break;
        }
    }
    Settings->PaintColor = FLinearColor(0.1f, 0.2f, 0.3f, 1.f);
    Settings->KeyBindings = {FVQKeyBinding{EVQAction::Horn, EKeys::J, FKey()}};
    Settings->AxisBindings = {FVQAxisBinding{}};
    Settings->ButtonBindings = {FVQButtonBinding{}};
    Settings->FavoriteServers = {"10.0.0.2:47010"};
    for (const FProperty& Property : UVQUserSettings::StaticClass()->GetOwnProperties())
    {
        const FString Name = Property.Name.ToString();
        Changed[Name] = FPropertyText::ExportText(Property, Property.ContainerPtrToValuePtr(Settings));
        // Guards the test itself: a property that still equals a fresh object's value would pass
        // as reset without SetToDefaults having done anything. It also catches a type that neither
        // the switch nor the lines above have changed.
        ASSERT_NE(Changed[Name],
                  FPropertyText::ExportText(
                      Property, Property.ContainerPtrToValuePtr(const_cast<UVQUserSettings*>(Fresh))))
            << Name << " was not changed";
    }
    Settings->SetToDefaults();
    for (const FProperty& Property : UVQUserSettings::StaticClass()->GetOwnProperties())
    {
        const FString Name = Property.Name.ToString();
        const FString Now = FPropertyText::ExportText(Property, Property.ContainerPtrToValuePtr(Settings));
        if (Name == "KeyBindings")
        {
            // Cannot be compared with Fresh, whose list is empty after construction, while
            // SetToDefaults fills in one binding per action. Count is the number of actions, 18.
            EXPECT_EQ(Settings->KeyBindings.size(), size_t(EVQAction::Count));
            continue;
        }
        // A property from the reset list must equal the fresh object's text, any other the text
        // recorded before the reset. Comparing with the record also shows that a kept value was
        // not altered in part.
        const FString Expected =
            Reset.count(Name)
                ? FPropertyText::ExportText(Property,
                                            Property.ContainerPtrToValuePtr(static_cast<const void*>(Fresh)))
                : Changed[Name];
        EXPECT_EQ(Now, Expected) << Name;
    }
}
