/*
 * Reads settings from layered ini files, answers lookups by section and key, and writes the user's
 * changes back. Each config name gets one entry, loaded on first use, with a defaults layer, a
 * user layer parsed on top of it, and a merged copy that the getters read. Setters change the user
 * layer and the merged copy together, and only the user layer is saved by Flush. ApplyText and
 * ToText are counterparts: the writer emits lines that the parser turns back into the same lists
 * of values.
 */
#include "Misc/ConfigCacheIni.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

DEFINE_LOG_CATEGORY_STATIC(LogConfigFile, Log);

namespace
{
// Filler after the '=' of a '!' line. The parser ignores it, but without the '=' it would reject
// the line.
constexpr FStringView ClearArrayValue = "ClearArray";

bool ContainsLineBreak(FStringView Text)
{
    return Text.find_first_of("\r\n") != FStringView::npos;
}
} // namespace

// Null means that the key is absent. A key that was cleared is present with an empty list, and
// that difference decides whether it overrides a lower layer.
const std::vector<FString>* FConfigSection::Find(FStringView Key) const
{
    return Entries.Find(FString(Key));
}

// When a key has several values the last one counts. Null for a cleared key as well as for a
// missing one.
const FString* FConfigSection::FindLast(FStringView Key) const
{
    const std::vector<FString>* Values = Find(Key);
    return Values && !Values->empty() ? &Values->back() : nullptr;
}

void FConfigSection::Set(FStringView Key, FString Value)
{
    SetArray(Key, {std::move(Value)});
}

void FConfigSection::SetArray(FStringView Key, std::vector<FString> Values)
{
    Entries.Add(FString(Key), std::move(Values));
    // The new values no longer come from the recorded line. Callers that know an origin must add
    // it after this call, not before.
    Origins.Remove(FString(Key));
}

void FConfigSection::Remove(FStringView Key)
{
    Entries.Remove(FString(Key));
    Origins.Remove(FString(Key));
}

// Parses ini text into this layer, on top of what it already holds. A bad line is skipped with a
// warning and parsing goes on. Lower supplies the starting values for lines with an operator;
// OutWarnings and Lower may be null, and an empty SourceName records no origins.
void FConfigFile::ApplyText(FStringView Text, std::vector<FString>* OutWarnings, const FConfigFile* Lower,
                            FStringView SourceName)
{
    FConfigSection* Section = nullptr;
    FString SectionName;
    // Keys given by a plain line in this text: their first line replaces what lower layers gave.
    std::unordered_set<FString> Replaced;
    int32 LineNumber = 0;
    size_t Start = 0;
    // The <= lets the last line end without a line break: for "a", End is 1 and Start becomes 2,
    // which ends the loop.
    while (Start <= Text.size())
    {
        size_t End = Text.find('\n', Start);
        if (End == FStringView::npos)
        {
            End = Text.size();
        }
        FStringView Line = FStringUtil::TrimStartAndEnd(Text.substr(Start, End - Start));
        Start = End + 1;
        ++LineNumber;
        if (Line.empty() || Line.front() == ';' || Line.front() == '#')
        {
            continue;
        }
        if (Line.front() == '[')
        {
            if (Line.back() != ']' || Line.size() < 3)
            {
                if (OutWarnings)
                {
                    OutWarnings->push_back("line " + std::to_string(LineNumber) + ": not a section header");
                }
                // The lines after a bad header are dropped until the next good one; otherwise they
                // would land in the previous section.
                Section = nullptr;
                continue;
            }
            SectionName = FString(FStringUtil::TrimStartAndEnd(Line.substr(1, Line.size() - 2)));
            Section = &FindOrAddSection(SectionName);
            continue;
        }
        // Only the first '=' separates, so "A=b=c" gives the key A and the value "b=c".
        const size_t Equals = Line.find('=');
        if (!Section || Equals == FStringView::npos || Equals == 0)
        {
            if (OutWarnings)
            {
                OutWarnings->push_back("line " + std::to_string(LineNumber) +
                                       (Section ? ": not Key=Value" : ": outside any section"));
            }
            continue;
        }
        const char Op = Line.front();
        const bool bHasOp = Op == '+' || Op == '-' || Op == '!' || Op == '.';
        // For "+Key=V" the '=' is at 4, so 3 characters are taken from position 1. "+=V" leaves an
        // empty key and is skipped below.
        const FString Key(
            FStringUtil::TrimStartAndEnd(Line.substr(bHasOp ? 1 : 0, Equals - (bHasOp ? 1 : 0))));
        const FString Value(FStringUtil::TrimStartAndEnd(Line.substr(Equals + 1)));
        if (Key.empty())
        {
            continue;
        }
        // Copies the lower layer's values once, before the first operator line for the key. With 1
        // and 2 below, "+A=3" makes this layer's list 1, 2, 3. A '!' line needs no copy because it
        // clears, and a plain line because it replaces.
        if (Lower && bHasOp && Op != '!' && !Section->Find(Key))
        {
            const FConfigSection* LowerSection = Lower->FindSection(SectionName);
            const std::vector<FString>* LowerValues = LowerSection ? LowerSection->Find(Key) : nullptr;
            if (LowerValues)
            {
                Section->SetArray(Key, *LowerValues);
            }
        }
        // Must come after the copy above, since SetArray removes the origin. Each further line for
        // the key overwrites it, so the last one is remembered.
        if (!SourceName.empty())
        {
            Section->Origins.Add(Key, FString(SourceName) + ":" + std::to_string(LineNumber));
        }
        // Creates the key if needed, so a '!' line leaves it present with an empty list, which
        // Rebuild carries over as a clear.
        std::vector<FString>& Values = Section->Entries.FindOrAdd(Key);
        switch (bHasOp ? Op : '=')
        {
        case '!':
            Values.clear();
            break;
        // Adds the value only if it is not in the list yet; '.' adds it even as a duplicate.
        case '+':
            if (std::find(Values.begin(), Values.end(), Value) == Values.end())
            {
                Values.push_back(Value);
            }
            break;
        case '.':
            Values.push_back(Value);
            break;
        case '-':
            // Removes every equal value, not just the first.
            std::erase(Values, Value);
            break;
        default:
        {
            // Section and key together: the same key in two sections is two keys.
            if (Replaced.insert(FStringUtil::ToLower(SectionName + "]" + Key)).second)
            {
                // Only the first plain line for a key clears; the next ones append. "A=1" followed
                // by "A=2" gives both values, whatever the key held before.
                Values.clear();
            }
            Values.push_back(Value);
            break;
        }
        }
    }
}

// A missing file counts as success and leaves the layer as it was. False is returned only when the
// file exists but cannot be read.
bool FConfigFile::ApplyFile(FStringView Path, std::vector<FString>* OutWarnings, const FConfigFile* Lower)
{
    if (!FPaths::FileExists(Path))
    {
        return true;
    }
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, Path))
    {
        UE_LOG(LogConfigFile, Warning, "{}: cannot be read", FString(Path));
        return false;
    }
    if (!FStringUtil::IsValidUtf8(Text))
    {
        // Garbage bytes are kept away from the settings: the lines that are valid still count.
        FString Clean;
        for (FStringView Line : FStringUtil::Split(Text, "\n", false))
        {
            if (FStringUtil::IsValidUtf8(Line))
            {
                Clean.append(Line);
            }
            // Added for a skipped line too, so that it still counts in the line numbers of
            // warnings and origins.
            Clean.push_back('\n');
        }
        Text = std::move(Clean);
        if (OutWarnings)
        {
            OutWarnings->push_back("lines that are not UTF-8 were skipped");
        }
    }
    ApplyText(Text, OutWarnings, Lower, Path);
    return true;
}

// Writes the resolved values as plain lines, without '+' or '-'. Read back, the first line of a
// key replaces the lower layer's values and the others append, so the list comes out the same
// whatever the defaults hold.
FString FConfigFile::ToText() const
{
    FString Out;
    for (const auto& [Name, Section] : Sections)
    {
        if (!Out.empty())
        {
            Out.push_back('\n');
        }
        Out += "[" + Name + "]\n";
        for (const auto& [Key, Values] : Section.Entries)
        {
            if (Values.empty())
            {
                // A key without values needs a line of its own; if it were left out, the default
                // values would return on the next load.
                Out += "!" + Key + "=" + FString(ClearArrayValue) + "\n";
                continue;
            }
            for (const FString& Value : Values)
            {
                // Values come from the property text, which never has line breaks; anything else
                // that has one is not written, rather than let it start a line of its own.
                if (ContainsLineBreak(Value))
                {
                    UE_LOG(LogConfigFile, Warning, "[{}] {}: a value with a line break was not written", Name,
                           Key);
                    continue;
                }
                Out += Key + "=" + Value + "\n";
            }
        }
    }
    return Out;
}

bool FConfigFile::Write(FStringView Path, FString* OutReason) const
{
    return FFileHelper::SaveStringToFile(ToText(), Path, OutReason);
}

const FConfigSection* FConfigFile::FindSection(FStringView Section) const
{
    return Sections.Find(FString(Section));
}

FConfigSection& FConfigFile::FindOrAddSection(FStringView Section)
{
    return Sections.FindOrAdd(FString(Section));
}

void FConfigFile::RemoveSection(FStringView Section)
{
    Sections.Remove(FString(Section));
}

FConfigCacheIni& FConfigCacheIni::Get()
{
    static FConfigCacheIni Cache;
    return Cache;
}

FString FConfigCacheIni::GetDefaultConfigPath(FStringView ConfigName)
{
    return FPaths::ProjectConfigDir() + "Default" + FString(ConfigName) + ".ini";
}

FString FConfigCacheIni::GetUserConfigPath(FStringView ConfigName)
{
    return FPaths::UserConfigDir() + FString(ConfigName) + ".ini";
}

// Gives the entry for a name, in any case, and loads both files the first time it is asked for.
// Later changes on disk are not noticed until Reload or UnloadAll drops the entry. Entries are
// held by pointer, so a returned reference stays valid while others are added.
FConfigCacheIni::FEntry& FConfigCacheIni::Find(FStringView ConfigName)
{
    for (const auto& Entry : Entries)
    {
        if (FStringUtil::EqualsIgnoreCase(Entry->Name, ConfigName))
        {
            return *Entry;
        }
    }
    auto Entry = std::make_unique<FEntry>();
    Entry->Name = FString(ConfigName);
    // The user's layer is read over the defaults, so that its '+' and '-' lines add to and remove
    // from the default values instead of replacing them.
    for (const auto& [Path, Layer, Lower] :
         {std::tuple{GetDefaultConfigPath(ConfigName), &Entry->Defaults, (const FConfigFile*)nullptr},
          std::tuple{GetUserConfigPath(ConfigName), &Entry->User, (const FConfigFile*)&Entry->Defaults}})
    {
        std::vector<FString> Warnings;
        Layer->ApplyFile(Path, &Warnings, Lower);
        for (const FString& Warning : Warnings)
        {
            UE_LOG(LogConfigFile, Warning, "{}: {}", Path, Warning);
        }
    }
    Rebuild(*Entry);
    Entries.push_back(std::move(Entry));
    return *Entries.back();
}

// Starts again from the defaults each time, so a key that has left the user's layer gets its
// default value back.
void FConfigCacheIni::Rebuild(FEntry& Entry)
{
    // The user's layer is kept in its resolved form (values per key), so merging it is a
    // replacement per key: a key the user's file has wins whole, an empty one clears.
    Entry.Merged = Entry.Defaults;
    for (const auto& [SectionName, Section] : Entry.User.GetSections())
    {
        FConfigSection& Target = Entry.Merged.FindOrAddSection(SectionName);
        for (const auto& [Key, Values] : Section.GetEntries())
        {
            // SetArray also removes the default's origin, so a user value set in code does not
            // keep pointing at a line of the defaults file.
            Target.SetArray(Key, Values);
            if (const FString* Origin = Section.FindOrigin(Key))
            {
                Target.Origins.Add(Key, *Origin);
            }
        }
    }
}

// The reference lasts until the config is reloaded or unloaded; later SetString and SetArray calls
// show through it.
const FConfigFile& FConfigCacheIni::GetConfig(FStringView ConfigName)
{
    return Find(ConfigName).Merged;
}

// Changes made directly through this reference are written by Flush, but the getters do not see
// them until the merged copy is rebuilt.
FConfigFile& FConfigCacheIni::GetUserLayer(FStringView ConfigName)
{
    return Find(ConfigName).User;
}

// Gives the last value of the key. A missing or cleared key returns false and leaves OutValue as
// it was, so callers can put a default there first.
bool FConfigCacheIni::GetString(FStringView Section, FStringView Key, FString& OutValue,
                                FStringView ConfigName)
{
    const FConfigSection* Found = GetConfig(ConfigName).FindSection(Section);
    const FString* Value = Found ? Found->FindLast(Key) : nullptr;
    if (!Value)
    {
        return false;
    }
    OutValue = *Value;
    return true;
}

// Unlike GetString, a cleared key succeeds here, with an empty list.
bool FConfigCacheIni::GetArray(FStringView Section, FStringView Key, std::vector<FString>& OutValues,
                               FStringView ConfigName)
{
    const FConfigSection* Found = GetConfig(ConfigName).FindSection(Section);
    const std::vector<FString>* Values = Found ? Found->Find(Key) : nullptr;
    if (!Values)
    {
        return false;
    }
    OutValues = *Values;
    return true;
}

void FConfigCacheIni::SetString(FStringView Section, FStringView Key, FStringView Value,
                                FStringView ConfigName)
{
    SetArray(Section, Key, {FString(Value)}, ConfigName);
}

void FConfigCacheIni::SetArray(FStringView Section, FStringView Key, std::vector<FString> Values,
                               FStringView ConfigName)
{
    FEntry& Entry = Find(ConfigName);
    // Updating the merged copy directly gives what Rebuild would for this key, without copying
    // every section. The values are copied here first because the next line moves them away.
    // Nothing reaches the disk until Flush.
    Entry.Merged.FindOrAddSection(Section).SetArray(Key, Values);
    Entry.User.FindOrAddSection(Section).SetArray(Key, std::move(Values));
}

// Removes only the user's value: with a default of 5 and a user value of 8, the getters give 5
// afterwards. A key that exists only in the defaults is left alone.
void FConfigCacheIni::RemoveKey(FStringView Section, FStringView Key, FStringView ConfigName)
{
    FEntry& Entry = Find(ConfigName);
    const FConfigSection* UserSection = Entry.User.FindSection(Section);
    if (!UserSection || !UserSection->Find(Key))
    {
        return;
    }
    Entry.User.FindOrAddSection(Section).Remove(Key);
    // The merged copy no longer holds the default that the user's value had replaced, so it has to
    // be built anew.
    Rebuild(Entry);
}

// Saves the user's layer alone; the defaults file is not written. After a failure the changes are
// still in memory, so the call can be repeated.
bool FConfigCacheIni::Flush(FStringView ConfigName)
{
    FEntry& Entry = Find(ConfigName);
    const FString Path = GetUserConfigPath(ConfigName);
    FString Reason;
    if (!Entry.User.Write(Path, &Reason))
    {
        UE_LOG(LogConfigFile, Error, "{}: cannot be written: {}; the file on disk is unchanged", Path,
               Reason);
        return false;
    }
    return true;
}

// Only drops the entry; the files are read again at the next access. Changes that were not flushed
// are lost, and references from GetConfig or GetUserLayer for this name become invalid.
void FConfigCacheIni::Reload(FStringView ConfigName)
{
    std::erase_if(Entries, [&](const std::unique_ptr<FEntry>& Entry)
                  { return FStringUtil::EqualsIgnoreCase(Entry->Name, ConfigName); });
}

// Has the effect of Reload for all configs at once, with the same loss of unflushed changes and
// outstanding references.
void FConfigCacheIni::UnloadAll()
{
    Entries.clear();
}
