#pragma once

// Config files in the engine's ini form. A config ("Game", "Engine", "GameUserSettings") is read in
// layers: the project's Config/Default<Name>.ini, then the user's <Name>.ini in FPaths::UserConfigDir()
// ($XDG_CONFIG_HOME/Blechballett/). A later layer's key replaces the earlier layers' values of that
// key; lines in the engine's array forms change them instead:
//   Key=Value      the first such line of a key in a file replaces what lower layers gave, further
//                  lines add values (an array is one line per element)
//   +Key=Value     adds the value unless present       -Key=Value   removes the value
//   !Key=ClearArray  removes every value (how an empty array is written, so it loads empty)
// Sections are named by class path ("[/Script/Blechballett.VQUserSettings]"); lines starting with
// ';' or '#' are comments. Values are kept exactly as written; quoting and escaping are the
// property text's business (UObject/PropertyText.h). Only the user's layer is ever written, as a
// whole file, atomically.
//
// Game thread only.

#include "CoreMinimal.h"

#include <memory>
#include <vector>

// One section: keys in first-seen order, each with its values in order. Keys compare without
// regard to case.
class FConfigSection
{
public:
    const std::vector<FString>* Find(FStringView Key) const;
    // The last value of the key (a single-valued key has one).
    const FString* FindLast(FStringView Key) const;
    void Set(FStringView Key, FString Value);
    void SetArray(FStringView Key, std::vector<FString> Values);
    void Remove(FStringView Key);
    bool IsEmpty() const { return Entries.Num() == 0; }
    // Where the key's values were last set by a file: "<file>:<line>"; null for a key that no file
    // gave (or that was set since).
    const FString* FindOrigin(FStringView Key) const { return Origins.Find(FString(Key)); }

    const TOrderedMap<FString, std::vector<FString>, FCaseInsensitiveKeyFuncs>& GetEntries() const
    {
        return Entries;
    }

private:
    friend class FConfigFile;
    friend class FConfigCacheIni;
    // A key with no values was cleared on purpose ("!Key=ClearArray") and is written back so.
    TOrderedMap<FString, std::vector<FString>, FCaseInsensitiveKeyFuncs> Entries;
    TOrderedMap<FString, FString, FCaseInsensitiveKeyFuncs> Origins;
};

class FConfigFile
{
public:
    // Merges the ini text over what the file holds (the layering rules above). Lines that are not
    // sections, keys or comments are skipped; each is reported in OutWarnings when given. With Lower,
    // this file is a layer of its own over Lower: a key that this file does not hold yet and that a
    // '+', '-' or '.' line changes starts from Lower's values, so the file keeps the whole result.
    // SourceName (a file's path) is kept as each key's origin (FConfigSection::FindOrigin).
    void ApplyText(FStringView Text, std::vector<FString>* OutWarnings = nullptr,
                   const FConfigFile* Lower = nullptr, FStringView SourceName = {});
    // False (file unchanged) when the file cannot be read; a missing file is not an error.
    bool ApplyFile(FStringView Path, std::vector<FString>* OutWarnings = nullptr,
                   const FConfigFile* Lower = nullptr);
    // The file as ini text: sections in order, "Key=Value" per value, "!Key=ClearArray" for a key
    // with no values.
    FString ToText() const;
    // False with OutReason (see FFileHelper::SaveStringToFile) when the file cannot be written.
    bool Write(FStringView Path, FString* OutReason = nullptr) const;

    const FConfigSection* FindSection(FStringView Section) const;
    FConfigSection& FindOrAddSection(FStringView Section);
    void RemoveSection(FStringView Section);
    const TOrderedMap<FString, FConfigSection, FCaseInsensitiveKeyFuncs>& GetSections() const
    {
        return Sections;
    }

private:
    TOrderedMap<FString, FConfigSection, FCaseInsensitiveKeyFuncs> Sections;
};

// The process-wide config cache (the engine's GConfig).
class FConfigCacheIni
{
public:
    static FConfigCacheIni& Get();

    // The merged layers of a config, read on first use.
    const FConfigFile& GetConfig(FStringView ConfigName);
    // The user's layer alone: what SaveConfig changes and Flush writes.
    FConfigFile& GetUserLayer(FStringView ConfigName);

    bool GetString(FStringView Section, FStringView Key, FString& OutValue, FStringView ConfigName);
    bool GetArray(FStringView Section, FStringView Key, std::vector<FString>& OutValues,
                  FStringView ConfigName);

    // Sets the value in the user's layer and in the merged view.
    void SetString(FStringView Section, FStringView Key, FStringView Value, FStringView ConfigName);
    void SetArray(FStringView Section, FStringView Key, std::vector<FString> Values, FStringView ConfigName);
    // Removes the key from the user's layer; the merged view falls back to the default layer's values.
    void RemoveKey(FStringView Section, FStringView Key, FStringView ConfigName);

    // Writes the user's layer of the config to its file; false (logged) when it cannot be written.
    bool Flush(FStringView ConfigName);
    // Forgets what was read, so the next access reads the files again.
    void Reload(FStringView ConfigName);
    void UnloadAll();

    // Project's Config/Default<Name>.ini.
    static FString GetDefaultConfigPath(FStringView ConfigName);
    // FPaths::UserConfigDir() + <Name>.ini.
    static FString GetUserConfigPath(FStringView ConfigName);

private:
    struct FEntry
    {
        FString Name;
        // The default layer as read, the user's layer as read and changed, and the two merged.
        FConfigFile Defaults;
        FConfigFile User;
        FConfigFile Merged;
    };
    FEntry& Find(FStringView ConfigName);
    void Rebuild(FEntry& Entry);
    std::vector<std::unique_ptr<FEntry>> Entries;
};
