// The built-in map and vehicle tables and their lookups.

#include "VQGameInstance.h"

#include "Misc/Parse.h"
#include "Misc/StringUtil.h"
#include "VQUserSettings.h"

// Holds the maps and vehicles the game offers and answers lookups by id. Each table is built on
// first use and then stays unchanged for the rest of the run, so references and pointers into it
// remain valid. Ids are compared without regard to case. The order of entries matters, because the
// first vehicle and the first spawn of a map serve as defaults. GetSelectedVehicleId combines the
// command line, the user settings and the vehicle table into the car to drive.
DEFINE_LOG_CATEGORY_STATIC(LogVQGameTables, Log);

#define LOCTEXT_NAMESPACE "VQGameInstance"

namespace
{
// The tag is matched against the PlayerStartTag of the starts in the map, while the name is
// display text. Changing a tag here without changing the map makes ChooseSpawnTransform fall back
// to all starts.
FVQSpawnInfo Spawn(const char* Tag, FText Name)
{
    FVQSpawnInfo Info;
    Info.Tag = Tag;
    Info.Name = std::move(Name);
    return Info;
}

std::vector<FVQMapInfo> MakeMaps()
{
    // The entries are filled by index, so another map needs a larger size here as well as its own
    // block.
    std::vector<FVQMapInfo> Maps(3);
    Maps[0].Id = "Harbor";
    Maps[0].Path = "/Game/Maps/Harbor";
    Maps[0].DisplayName = LOCTEXT("MapHarbor", "Hafenstadt");
    Maps[0].Description = LOCTEXT(
        "MapHarborDesc", "Insel mit verwinkelter Altstadt, Hafenbecken, Strand, Wohnvierteln und Villen, "
                         "einer Serpentine auf den Berg und einer Küstenstraße rund um die Insel.");
    // The first spawn is the default when no spawn tag is pending, so reordering this list changes
    // where players start.
    Maps[0].Spawns = {Spawn("Hafen", LOCTEXT("SpHarbor", "Hafen")),
                      Spawn("Altstadt", LOCTEXT("SpOld", "Altstadt")),
                      Spawn("Bergstrasse", LOCTEXT("SpHill", "Bergstraße")),
                      Spawn("Kuestenstrasse", LOCTEXT("SpCoast", "Küstenstraße"))};

    Maps[1].Id = "Islands";
    Maps[1].Path = "/Game/Maps/Islands";
    Maps[1].DisplayName = LOCTEXT("MapIslands", "Inselstadt");
    Maps[1].Description = LOCTEXT(
        "MapIslandsDesc", "Fünf Inseln: Hochhaus-Zentrum, Altstadt mit Hafen, Wohninsel und Villen-Hügel - "
                          "verbunden durch lange Brücken und eine Schnellstraße übers Meer.");
    // "Altstadt" is a tag on the harbor map too. That works because tags are looked up within one
    // map, but the text keys share one namespace and therefore differ: SpOld and SpOld2.
    Maps[1].Spawns = {
        Spawn("Zentrum", LOCTEXT("SpCenter", "Zentrum")), Spawn("Altstadt", LOCTEXT("SpOld2", "Altstadt")),
        Spawn("Ostinsel", LOCTEXT("SpEast", "Ostinsel")), Spawn("Bruecke", LOCTEXT("SpBridge", "Brücke"))};

    Maps[2].Id = "CrashTest";
    Maps[2].Path = "/Game/Maps/CrashTest";
    Maps[2].DisplayName = LOCTEXT("MapCrash", "Testplatz");
    Maps[2].Description =
        LOCTEXT("MapCrashDesc",
                "Testgelände auf einer Insel: Betonwände, Pfähle, Rampen, Barrieren, Pylonen, Skidpad, "
                "lange Beschleunigungsstrecke - dazu ein schneller Handlingkurs, Hangars und eine "
                "Küstenstraße.");
    Maps[2].Spawns = {Spawn("Startbahn", LOCTEXT("SpStart", "Startbahn")),
                      Spawn("Crashzone", LOCTEXT("SpCrash", "Crashzone")),
                      Spawn("Skidpad", LOCTEXT("SpSkid", "Skidpad")),
                      Spawn("Handlingkurs", LOCTEXT("SpHandling", "Handlingkurs"))};
    return Maps;
}

std::vector<FVQVehicleInfo> MakeVehicles()
{
    // The first vehicle is the fallback for unknown ids, so its position is part of the behaviour
    // and the table must not become empty.
    std::vector<FVQVehicleInfo> Vehicles(2);
    Vehicles[0].Id = "Vortice";
    Vehicles[0].DisplayName = LOCTEXT("VehVortice", "Ventura Vortice");
    Vehicles[0].Description =
        LOCTEXT("VehVorticeDesc",
                "Supersportwagen · V10-Mittelmotor · Allradantrieb · 7-Gang-Doppelkupplung · 610 PS");
    Vehicles[1].Id = "Falco";
    Vehicles[1].DisplayName = LOCTEXT("VehFalco", "Ventura Falco");
    Vehicles[1].Description =
        LOCTEXT("VehFalcoDesc",
                "Sportcoupé · 4,0-l-Sechszylinder-Boxer-Mittelmotor · Hinterradantrieb · 6 Gänge · 420 PS");
    return Vehicles;
}
} // namespace

#undef LOCTEXT_NAMESPACE

const std::vector<FVQMapInfo>& UVQGameInstance::GetMaps()
{
    // A function-local static is built once, on the first call, even if several threads arrive
    // together.
    static const std::vector<FVQMapInfo> Maps = MakeMaps();
    return Maps;
}

const std::vector<FVQVehicleInfo>& UVQGameInstance::GetVehicles()
{
    static const std::vector<FVQVehicleInfo> Vehicles = MakeVehicles();
    return Vehicles;
}

// Returns null for an unknown id, so callers have to check. The pointer refers to the static table
// and must not be freed.
const FVQMapInfo* UVQGameInstance::FindMap(FStringView MapId)
{
    for (const FVQMapInfo& Map : GetMaps())
    {
        if (FStringUtil::EqualsIgnoreCase(Map.Id, MapId))
        {
            return &Map;
        }
    }
    return nullptr;
}

// An id that is not in the table, an empty one included, gives the first vehicle: "Falcon" yields
// "Vortice". Callers notice the replacement by comparing the result with what they passed in,
// ignoring case.
FString UVQGameInstance::ValidateVehicleId(FStringView VehicleId)
{
    for (const FVQVehicleInfo& Vehicle : GetVehicles())
    {
        if (FStringUtil::EqualsIgnoreCase(Vehicle.Id, VehicleId))
        {
            return FString(VehicleId);
        }
    }
    return GetVehicles().front().Id;
}

// The command line wins over the saved setting, and both go through ValidateVehicleId, so the
// result names a vehicle of the table.
FString UVQGameInstance::GetSelectedVehicleId()
{
    FString FromCommandLine;
    if (FParse::Value(FCommandLine::Get(), "VQCar=", FromCommandLine))
    {
        FString Valid = ValidateVehicleId(FromCommandLine);
        // A mistyped car is said plainly, once per name, with the cars there are; the first car of
        // the table drives instead, so the session still starts.
        static FString LastReported;
        // The first test detects a replaced name, the second keeps repeated calls with the same
        // name from filling the log.
        if (!FStringUtil::EqualsIgnoreCase(Valid, FromCommandLine) &&
            !FStringUtil::EqualsIgnoreCase(LastReported, FromCommandLine))
        {
            LastReported = FromCommandLine;
            FString Known;
            for (const FVQVehicleInfo& Vehicle : GetVehicles())
            {
                // The separator is added only once something is in the list, giving "Vortice,
                // Falco" with no leading comma.
                Known += (Known.empty() ? "" : ", ") + Vehicle.Id;
            }
            UE_LOG(LogVQGameTables, Error,
                   "VQCar={}: there is no vehicle \"{}\"; the vehicles are: {}. The {} drives instead.",
                   FromCommandLine, FromCommandLine, Known, Valid);
        }
        return Valid;
    }
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    // Without settings an empty id is passed, which matches no vehicle and so selects the first
    // one.
    return ValidateVehicleId(Settings ? FStringView(Settings->Vehicle) : FStringView());
}
