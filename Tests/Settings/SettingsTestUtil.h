#pragma once

// A fresh settings object as the engine's, over an empty user config folder and an in-memory
// secret store; the previous engine settings and store come back afterwards.

#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Online/SecretStore.h"
#include "UObject/UObjectGlobals.h"
#include "VQUserSettings.h"

#include <gtest/gtest.h>

#include <filesystem>

class FSettingsTest : public testing::Test
{
protected:
    static constexpr const char* ConfigName = "GameUserSettings";
    static constexpr const char* Section = "/Script/Blechballett.VQUserSettings";

    void SetUp() override
    {
        std::error_code Error;
        std::filesystem::remove(UserFile(), Error);
        FConfigCacheIni::Get().Reload(ConfigName);
        PreviousStore = FSecretStore::GetOverride();
        FSecretStore::SetOverride(&Store);
        PreviousSettings = UGameUserSettings::GetGameUserSettings();
        Settings = NewObject<UVQUserSettings>();
        UGameUserSettings::SetGameUserSettingsForTesting(Settings);
    }

    void TearDown() override
    {
        UGameUserSettings::SetGameUserSettingsForTesting(PreviousSettings);
        FSecretStore::SetOverride(PreviousStore);
        if (Settings)
        {
            Settings->MarkAsGarbage();
        }
        std::error_code Error;
        std::filesystem::remove(UserFile(), Error);
        FConfigCacheIni::Get().Reload(ConfigName);
    }

    static FString UserFile() { return FConfigCacheIni::GetUserConfigPath(ConfigName); }

    static FString ReadUserFile()
    {
        FString Text;
        FFileHelper::LoadFileToString(Text, UserFile());
        return Text;
    }

    static void WriteUserFile(FStringView Text)
    {
        ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, UserFile()));
        FConfigCacheIni::Get().Reload(ConfigName);
    }

    // A second object that loads what the first saved, as the next run would.
    UVQUserSettings* LoadFresh()
    {
        FConfigCacheIni::Get().Reload(ConfigName);
        FSecretStore::SetOverride(&Store); // a new run asks the store again
        UVQUserSettings* Loaded = NewObject<UVQUserSettings>();
        Loaded->LoadSettings(true);
        return Loaded;
    }

    FInMemorySecretStore Store;
    UVQUserSettings* Settings = nullptr;

private:
    ISecretStore* PreviousStore = nullptr;
    UGameUserSettings* PreviousSettings = nullptr;
};
