/*
 * Builds an FVQVehicleDef from a vehicle's JSON text and checks the indices inside it.
 * ParseVehicleDefinition runs the whole job: it reads nodes first, since each beam is checked
 * against the node count, then beams, wheels, anti-roll bars, glass, reference nodes and the
 * optional sections, and ends with ValidateVehicleDefinitionIndices. The small Read helpers
 * replace a member only when the key yields a value of the right kind, so a definition's defaults
 * survive whatever the text leaves out. Positions and wheel sizes come in centimetres and are
 * stored in metres. TorqueAt later reads the engine's torque curve that the parser stored.
 */
#include "Physics/VQVehicleDef.h"

#include "Json/JsonObject.h"
#include "Json/JsonSerializer.h"
#include "Json/JsonValue.h"
#include "Misc/StringUtil.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
using FJsonArray = std::vector<std::shared_ptr<FJsonValue>>;
using FJsonObjectPtr = std::shared_ptr<FJsonObject>;

// Integer members are the number truncated toward zero. A value the 32-bit range cannot hold (or
// that is not finite) becomes the most negative 32-bit integer: no node, and for a beam named by a
// wheel or an anti-roll bar, none.
int32 ToInt32(double Value)
{
    // Truncating before the range test lets 2147483647.5 through as 2147483647, and turns -0.9
    // into 0, a valid index. The test itself must come before the cast, because casting a double
    // that int32 cannot hold is undefined behaviour.
    const double Truncated = std::trunc(Value);
    if (!std::isfinite(Truncated) || Truncated < static_cast<double>(std::numeric_limits<int32>::min()) ||
        Truncated > static_cast<double>(std::numeric_limits<int32>::max()))
    {
        return std::numeric_limits<int32>::min();
    }
    return static_cast<int32>(Truncated);
}

// The upper bound is applied first and the lower one last, so Lower wins should the two ever
// cross.
float ClampBounds(float Value, float Lower, float Upper)
{
    return std::max(std::min(Value, Upper), Lower);
}

// Leaves Member as it was when the lookup fails. Callers rely on this by putting the fallback into
// Member before the call, as ParseBeam does with cRebound and deformTension.
void ReadFloat(const FJsonObject& Object, const char* Key, float& Member)
{
    double Value = 0.0;
    if (Object.TryGetNumberField(Key, Value))
    {
        Member = static_cast<float>(Value);
    }
}

void ReadBool(const FJsonObject& Object, const char* Key, bool& Member)
{
    bool Value = false;
    if (Object.TryGetBoolField(Key, Value))
    {
        Member = Value;
    }
}

void ReadString(const FJsonObject& Object, const char* Key, FString& Member)
{
    FString Value;
    if (Object.TryGetStringField(Key, Value))
    {
        Member = std::move(Value);
    }
}

void ReadName(const FJsonObject& Object, const char* Key, FName& Member)
{
    FString Value;
    if (Object.TryGetStringField(Key, Value))
    {
        Member = FName(Value);
    }
}

// An array of at least three entries gives its first three numbers in centimetres as metres; any
// shorter array gives the zero vector.
FVector3f ReadCentimetreVector(const FJsonArray& Values)
{
    if (Values.size() < 3)
    {
        return FVector3f(0.f, 0.f, 0.f);
    }
    return FVector3f(static_cast<float>(Values[0]->AsNumber()) * 0.01f,
                     static_cast<float>(Values[1]->AsNumber()) * 0.01f,
                     static_cast<float>(Values[2]->AsNumber()) * 0.01f);
}

// Optional vector: only a present array replaces the default; a value of another kind is no vector
// and leaves it.
void ReadOptionalVector(const FJsonObject& Object, const char* Key, FVector3f& Member)
{
    const FJsonArray* Values = nullptr;
    if (Object.TryGetArrayField(Key, Values))
    {
        Member = ReadCentimetreVector(*Values);
    }
}

// Magic-formula coefficients are taken only as a complete set of four numbers.
void ReadCoefficients(const FJsonObject& Object, const char* Key, std::array<float, 4>& Member)
{
    const FJsonArray* Values = nullptr;
    if (!Object.TryGetArrayField(Key, Values) || Values->size() != 4)
    {
        return;
    }
    // The numbers are gathered in a local array so that a bad entry, say the third of four, leaves
    // Member wholly as it was instead of half overwritten.
    std::array<float, 4> Read{};
    for (size_t I = 0; I < 4; ++I)
    {
        double Number = 0.0;
        // The explicit type test admits JSON numbers only, whatever other kinds TryGetNumber might
        // be able to convert.
        if ((*Values)[I]->Type != EJson::Number || !(*Values)[I]->TryGetNumber(Number))
        {
            return;
        }
        Read[I] = static_cast<float>(Number);
    }
    Member = Read;
}

// Matches without regard to case. Any text outside the table, including an empty one, gives
// Normal, so a misspelt type raises no error and shows up only as a beam of the ordinary kind.
EVQBeamType ParseBeamType(FStringView Text)
{
    static constexpr std::pair<const char*, EVQBeamType> Types[] = {
        {"support", EVQBeamType::Support}, {"spring", EVQBeamType::Spring}, {"damper", EVQBeamType::Damper},
        {"bounded", EVQBeamType::Bounded}, {"steer", EVQBeamType::Steer},
    };
    for (const auto& [Name, Type] : Types)
    {
        if (FStringUtil::EqualsIgnoreCase(Text, Name))
        {
            return Type;
        }
    }
    return EVQBeamType::Normal;
}

FVQNodeDef ParseNode(const FJsonObject& Object)
{
    FVQNodeDef Node;
    Node.bone = Object.GetStringField("bone");
    Node.pos = ReadCentimetreVector(Object.GetArrayField("pos"));
    ReadFloat(Object, "mass", Node.mass);
    // The floor is applied after the read, so it covers a zero or negative mass in the text as
    // well as the default: 0.01 and -3 both end as 0.05.
    if (Node.mass < 0.05f)
    {
        Node.mass = 0.05f;
    }
    ReadFloat(Object, "friction", Node.friction);
    ReadBool(Object, "collide", Node.collide);
    Node.part = FName(Object.GetStringField("part"));
    Node.layer = FName(Object.GetStringField("layer"));
    ReadName(Object, "tag", Node.tag);
    return Node;
}

// Indices are only converted here; ParseVehicleDefinition compares them with the node count as
// soon as the beam is returned. A number outside the 32-bit range arrives there as a negative
// index and is refused.
FVQBeamDef ParseBeam(const FJsonObject& Object)
{
    FVQBeamDef Beam;
    Beam.a = ToInt32(Object.GetNumberField("a"));
    Beam.b = ToInt32(Object.GetNumberField("b"));
    Beam.type = static_cast<uint8>(ParseBeamType(Object.GetStringField("type")));
    ReadFloat(Object, "k", Beam.k);
    ReadFloat(Object, "c", Beam.c);
    // Must stay between the reads of c and cRebound: the rebound value starts as the c just read
    // and is replaced only if the beam gives its own. With c at 3000 and no cRebound, both are
    // 3000.
    Beam.cRebound = Beam.c;
    ReadFloat(Object, "cRebound", Beam.cRebound);
    ReadFloat(Object, "deform", Beam.deform);
    // The tension limit follows deform in the same way, so a beam that gives only deform uses one
    // value for both directions.
    Beam.deformTension = Beam.deform;
    ReadFloat(Object, "deformTension", Beam.deformTension);
    ReadFloat(Object, "strength", Beam.strength);
    ReadFloat(Object, "breakStrain", Beam.breakStrain);
    ReadFloat(Object, "preload", Beam.preload);
    ReadFloat(Object, "minLen", Beam.minLen);
    ReadFloat(Object, "maxLen", Beam.maxLen);
    ReadFloat(Object, "slack", Beam.slack);
    ReadName(Object, "group", Beam.group);
    ReadName(Object, "breakGroup", Beam.breakGroup);
    return Beam;
}

// Collects a wheel from its own keys and from the nested knuckle, beams and tire objects, the
// tyre's values ending up directly on the wheel. Node and beam indices are not range-checked here,
// because that happens in ValidateVehicleDefinitionIndices once the whole definition is read.
FVQWheelDef ParseWheel(const FJsonObject& Object)
{
    FVQWheelDef Wheel;
    ReadName(Object, "name", Wheel.name);
    ReadOptionalVector(Object, "center", Wheel.center);
    // Number is shared by the optional reads below; each use is guarded by its own successful
    // lookup, so a value left from an earlier key is not picked up.
    double Number = 0.0;
    if (Object.TryGetNumberField("radius", Number))
    {
        // Centimetres to metres: a radius of 33 is stored as 0.33. This is why radius and width do
        // not go through ReadFloat, which would store them unscaled.
        Wheel.radius = static_cast<float>(Number) * 0.01f;
    }
    if (Object.TryGetNumberField("width", Number))
    {
        Wheel.width = static_cast<float>(Number) * 0.01f;
    }
    ReadFloat(Object, "mass", Wheel.mass);
    ReadFloat(Object, "inertia", Wheel.inertia);
    ReadBool(Object, "steered", Wheel.steered);
    ReadBool(Object, "driven", Wheel.driven);
    if (Object.TryGetNumberField("side", Number))
    {
        Wheel.side = ToInt32(Number);
    }

    const FJsonObjectPtr Knuckle = Object.GetObjectField("knuckle");
    Wheel.H = ToInt32(Knuckle->GetNumberField("H"));
    Wheel.LBJ = ToInt32(Knuckle->GetNumberField("LBJ"));
    Wheel.UBJ = ToInt32(Knuckle->GetNumberField("UBJ"));
    Wheel.TR = ToInt32(Knuckle->GetNumberField("TR"));

    const FJsonObjectPtr Beams = Object.GetObjectField("beams");
    // Each entry goes into the wheel's beam list whatever its key. The three keys matched below
    // are also remembered by role, so those beams appear both in the list and in their own member.
    for (const auto& [Key, Value] : Beams->Values)
    {
        const int32 Index = ToInt32(Value->AsNumber());
        Wheel.beams.push_back(Index);
        if (FStringUtil::EqualsIgnoreCase(Key, "spring"))
        {
            Wheel.springBeam = Index;
        }
        else if (FStringUtil::EqualsIgnoreCase(Key, "damper"))
        {
            Wheel.damperBeam = Index;
        }
        else if (FStringUtil::EqualsIgnoreCase(Key, "tierod"))
        {
            Wheel.tierodBeam = Index;
        }
    }

    const FJsonObjectPtr Tire = Object.GetObjectField("tire");
    ReadFloat(*Tire, "mu", Wheel.mu);
    ReadFloat(*Tire, "muLoadSensitivity", Wheel.muLoadSensitivity);
    ReadFloat(*Tire, "nominalLoad", Wheel.nominalLoad);
    ReadFloat(*Tire, "radialStiffness", Wheel.radialStiffness);
    ReadFloat(*Tire, "radialDamping", Wheel.radialDamping);
    ReadFloat(*Tire, "relaxLong", Wheel.relaxLong);
    ReadFloat(*Tire, "relaxLat", Wheel.relaxLat);
    ReadCoefficients(*Tire, "pacejkaLat", Wheel.pacejkaLat);
    ReadCoefficients(*Tire, "pacejkaLong", Wheel.pacejkaLong);
    ReadFloat(*Tire, "rollingResistance", Wheel.rollingResistance);
    return Wheel;
}

// Fills a drivetrain that already holds its defaults. Lists are appended to, while single values
// are overwritten only where the text supplies them.
void ParseDrivetrain(const FJsonObject& Object, FVQDrivetrainDef& Drivetrain)
{
    ReadString(Object, "layout", Drivetrain.layout);

    const FJsonObjectPtr Engine = Object.GetObjectField("engine");
    FVQEngineDef& E = Drivetrain.engine;
    ReadFloat(*Engine, "idleRpm", E.idleRpm);
    ReadFloat(*Engine, "redlineRpm", E.redlineRpm);
    ReadFloat(*Engine, "limiterRpm", E.limiterRpm);
    ReadFloat(*Engine, "inertia", E.inertia);
    ReadFloat(*Engine, "frictionTorque", E.frictionTorque);
    ReadFloat(*Engine, "brakingTorquePerKRpm", E.brakingTorquePerKRpm);
    for (const std::shared_ptr<FJsonValue>& Entry : Engine->GetArrayField("torqueCurve"))
    {
        // Only a pair of numbers is a point; a shorter entry or one that is not an array adds nothing.
        const FJsonArray* Pair = nullptr;
        double Rpm = 0.0;
        double Torque = 0.0;
        if (!Entry->TryGetArray(Pair) || Pair->size() < 2 || !(*Pair)[0]->TryGetNumber(Rpm) ||
            !(*Pair)[1]->TryGetNumber(Torque))
        {
            continue;
        }
        // Points keep the order of the text. TorqueAt walks them in that order and takes the first
        // point at or above the asked rpm, so the curve has to be listed by rising rpm.
        E.torqueCurve.push_back({static_cast<float>(Rpm), static_cast<float>(Torque)});
    }

    ReadFloat(*Object.GetObjectField("clutch"), "maxTorque", Drivetrain.clutch.maxTorque);

    const FJsonObjectPtr Gearbox = Object.GetObjectField("gearbox");
    FVQGearboxDef& G = Drivetrain.gearbox;
    for (const std::shared_ptr<FJsonValue>& Ratio : Gearbox->GetArrayField("ratios"))
    {
        G.ratios.push_back(static_cast<float>(Ratio->AsNumber()));
    }
    ReadFloat(*Gearbox, "reverse", G.reverse);
    ReadFloat(*Gearbox, "finalDrive", G.finalDrive);
    ReadFloat(*Gearbox, "shiftTime", G.shiftTime);
    FString GearboxType;
    if (Gearbox->TryGetStringField("type", GearboxType))
    {
        // Only "manual", in any case, selects a manual gearbox; any other text gives an automatic
        // one. Without a "type" the default stands.
        G.automatic = !FStringUtil::EqualsIgnoreCase(GearboxType, "manual");
    }

    const FJsonObjectPtr Differential = Object.GetObjectField("differential");
    FVQDifferentialDef& D = Drivetrain.differential;
    ReadString(*Differential, "type", D.type);
    ReadFloat(*Differential, "preload", D.preload);
    ReadFloat(*Differential, "lockRatio", D.lockRatio);
    ReadFloat(*Differential, "frontShare", D.frontShare);
    // Clamped after the read so that the share stays a fraction: 1.4 becomes 1 and -0.2 becomes 0.
    D.frontShare = ClampBounds(D.frontShare, 0.f, 1.f);
    ReadFloat(*Differential, "centerPreload", D.centerPreload);
    ReadFloat(*Differential, "centerLockRatio", D.centerLockRatio);

    const FJsonObjectPtr Brakes = Object.GetObjectField("brakes");
    ReadFloat(*Brakes, "frontMaxTorque", Drivetrain.brakes.frontMaxTorque);
    ReadFloat(*Brakes, "rearMaxTorque", Drivetrain.brakes.rearMaxTorque);
    ReadFloat(*Brakes, "handbrakeTorque", Drivetrain.brakes.handbrakeTorque);
    ReadBool(*Brakes, "abs", Drivetrain.brakes.abs);

    const FJsonObjectPtr Steering = Object.GetObjectField("steering");
    ReadFloat(*Steering, "maxWheelAngleDeg", Drivetrain.steering.maxWheelAngleDeg);
    ReadFloat(*Steering, "steeringWheelLockDeg", Drivetrain.steering.steeringWheelLockDeg);

    const FJsonObjectPtr Aero = Object.GetObjectField("aero");
    ReadFloat(*Aero, "cd", Drivetrain.aero.cd);
    ReadFloat(*Aero, "area", Drivetrain.aero.area);
    ReadFloat(*Aero, "liftFront", Drivetrain.aero.liftFront);
    ReadFloat(*Aero, "liftRear", Drivetrain.aero.liftRear);
}

// The three positions are converted from centimetres to metres, while the tilt is stored exactly
// as given.
void ParseVisual(const FJsonObject& Object, FVQVisualDef& Visual)
{
    ReadString(Object, "skeletalMesh", Visual.skeletalMesh);
    ReadString(Object, "wheelMesh", Visual.wheelMesh);
    ReadString(Object, "caliperMesh", Visual.caliperMesh);
    ReadString(Object, "steeringWheelMesh", Visual.steeringWheelMesh);
    ReadOptionalVector(Object, "steeringWheelPos", Visual.steeringWheelPos);
    ReadOptionalVector(Object, "driverEye", Visual.driverEye);
    ReadOptionalVector(Object, "hoodCam", Visual.hoodCam);
    ReadFloat(Object, "steeringWheelTilt", Visual.steeringWheelTilt);
}

void ParseSound(const FJsonObject& Object, FVQSoundDef& Sound)
{
    double Cylinders = 0.0;
    if (Object.TryGetNumberField("cylinders", Cylinders))
    {
        // Keeps the count within 1 to 16 after truncation: 7.9 gives 7, 0 gives 1 and 24 gives 16.
        // A number beyond the 32-bit range comes out of ToInt32 as the most negative integer and
        // therefore ends at 1.
        Sound.cylinders = std::max(std::min(ToInt32(Cylinders), 16), 1);
    }
    // One row of the table below: a JSON key, the sound member it fills, and the bounds for that
    // member. The pointer to member lets a single loop serve all rows, so a new clamped value
    // needs only a new row.
    struct FClampedKey
    {
        const char* Key;
        float FVQSoundDef::*Member;
        float Lower;
        float Upper;
    };
    static constexpr FClampedKey Keys[] = {
        {"exhaustLength", &FVQSoundDef::exhaustLength, 0.5f, 6.f},
        {"bankSplit", &FVQSoundDef::bankSplit, 0.f, 0.4f},
        {"muffler", &FVQSoundDef::muffler, 400.f, 9000.f},
        {"boom", &FVQSoundDef::boom, 40.f, 400.f},
        {"rasp", &FVQSoundDef::rasp, 0.f, 1.f},
        {"intake", &FVQSoundDef::intake, 0.f, 2.f},
        {"pops", &FVQSoundDef::pops, 0.f, 2.f},
    };
    for (const FClampedKey& Entry : Keys)
    {
        float& Member = Sound.*(Entry.Member);
        ReadFloat(Object, Entry.Key, Member);
        // Runs whether or not the key was present, so a default is held to the same bounds. An
        // exhaustLength of 8 is stored as 6, and one of 0.2 as 0.5.
        Member = ClampBounds(Member, Entry.Lower, Entry.Upper);
    }
}

} // namespace

// Checks that the indices stored in beams, wheels, anti-roll bars and reference nodes point into
// the definition's own lists. It stops at the first failure and describes that one in OutError,
// counting wheels, bars and reference nodes from zero; on success OutError is left alone.
bool ValidateVehicleDefinitionIndices(const FVQVehicleDef& Def, FString& OutError)
{
    const int32 NodeCount = static_cast<int32>(Def.nodes.size());
    const int32 BeamCount = static_cast<int32>(Def.beams.size());
    // With no nodes at all every index passes, so a definition without nodes may still have wheels
    // and reference nodes. Once there is at least one node, negative indices fail.
    const auto IsNode = [NodeCount](int32 Index)
    { return NodeCount == 0 || (Index >= 0 && Index < NodeCount); };
    // Only the upper end is tested, since a negative index means no beam. With 10 beams, 9 and -1
    // pass and 10 fails; with none, 0 already fails.
    const auto IsBeamOrNone = [BeamCount](int32 Index) { return Index < BeamCount; };

    for (const FVQBeamDef& Beam : Def.beams)
    {
        // The separate test for zero nodes is needed because IsNode accepts anything in that case,
        // yet a beam cannot exist without its two end nodes.
        if (NodeCount == 0 || !IsNode(Beam.a) || !IsNode(Beam.b))
        {
            OutError = "Beam references invalid node";
            return false;
        }
    }
    for (size_t W = 0; W < Def.wheels.size(); ++W)
    {
        const FVQWheelDef& Wheel = Def.wheels[W];
        if (!IsNode(Wheel.H) || !IsNode(Wheel.LBJ) || !IsNode(Wheel.UBJ) || !IsNode(Wheel.TR))
        {
            OutError = fmt::format("Wheel {} references invalid node", W);
            return false;
        }
        // The named beams are checked apart from the list because this function takes any
        // definition, and nothing in the type forces a named beam to be in the list too.
        const bool bNamedBeamsValid = IsBeamOrNone(Wheel.springBeam) && IsBeamOrNone(Wheel.damperBeam) &&
                                      IsBeamOrNone(Wheel.tierodBeam);
        if (!bNamedBeamsValid || !std::all_of(Wheel.beams.begin(), Wheel.beams.end(), IsBeamOrNone))
        {
            OutError = fmt::format("Wheel {} references invalid beam", W);
            return false;
        }
    }
    for (size_t A = 0; A < Def.antiRollBars.size(); ++A)
    {
        if (!IsBeamOrNone(Def.antiRollBars[A].left) || !IsBeamOrNone(Def.antiRollBars[A].right))
        {
            OutError = fmt::format("Anti-roll bar {} references invalid beam", A);
            return false;
        }
    }
    for (size_t R = 0; R < Def.refNodes.size(); ++R)
    {
        if (!IsNode(Def.refNodes[R]))
        {
            OutError = fmt::format("Reference node {} references invalid node", R);
            return false;
        }
    }
    return true;
}

// Fills Out in place and returns false with a message in OutError on failure. The lists are
// appended to, so Out should start empty; after a failure it still holds whatever was read up to
// that point and should not be used.
bool ParseVehicleDefinition(FVQVehicleDef& Out, FStringView JsonText, FString& OutError)
{
    FJsonObjectPtr Root;
    FJsonReadError ReadError;
    // Root is tested as well as the result, because everything below dereferences it.
    if (!FJsonSerializer::Deserialize(JsonText, Root, ReadError) || !Root)
    {
        OutError = "Invalid JSON at " + ReadError.ToString();
        return false;
    }
    // Without this a "nodes" of the wrong kind reads as no nodes, and the first beam takes the blame.
    const FJsonArray* NodeArray = nullptr;
    if (Root->HasField("nodes") && !Root->TryGetArrayField("nodes", NodeArray))
    {
        OutError = "\"nodes\" is not an array";
        return false;
    }

    Out.name = Root->GetStringField("name");
    ReadString(*Root, "description", Out.description);
    ReadString(*Root, "credits", Out.credits);

    const FJsonArray& Nodes = Root->GetArrayField("nodes");
    const FJsonArray& Beams = Root->GetArrayField("beams");
    // Tested before any node or beam is parsed or space reserved for it. The comparison is made in
    // size_t, so the counts are limited before they are narrowed to int32 further down.
    if (Nodes.size() > size_t(MaxVehicleNodes) || Beams.size() > size_t(MaxVehicleBeams))
    {
        OutError = fmt::format("{} nodes and {} beams are more than a vehicle may have ({} nodes, {} beams)",
                               Nodes.size(), Beams.size(), MaxVehicleNodes, MaxVehicleBeams);
        return false;
    }
    Out.nodes.reserve(Nodes.size());
    for (const std::shared_ptr<FJsonValue>& Entry : Nodes)
    {
        FVQNodeDef Node = ParseNode(*Entry->AsObject());
        // The list's size before the push is the index this node is about to get: 0 for the first,
        // 1 for the second. The line must also come before the move, which may empty Node.
        Out.partNodes.FindOrAdd(Node.part).push_back(static_cast<int32>(Out.nodes.size()));
        Out.nodes.push_back(std::move(Node));
    }

    // Taken once the node list is complete, as the beams below are checked against it. With no
    // nodes it is 0, and any beam is then refused.
    const int32 NodeCount = static_cast<int32>(Out.nodes.size());
    Out.beams.reserve(Beams.size());
    for (const std::shared_ptr<FJsonValue>& Entry : Beams)
    {
        FVQBeamDef Beam = ParseBeam(*Entry->AsObject());
        if (Beam.a < 0 || Beam.b < 0 || Beam.a >= NodeCount || Beam.b >= NodeCount)
        {
            OutError = "Beam references invalid node";
            return false;
        }
        Out.beams.push_back(std::move(Beam));
    }

    for (const std::shared_ptr<FJsonValue>& Entry : Root->GetArrayField("wheels"))
    {
        Out.wheels.push_back(ParseWheel(*Entry->AsObject()));
    }

    const FJsonArray* AntiRollBars = nullptr;
    if (Root->TryGetArrayField("antiRollBars", AntiRollBars))
    {
        for (const std::shared_ptr<FJsonValue>& Entry : *AntiRollBars)
        {
            const FJsonObjectPtr Bar = Entry->AsObject();
            // Left and right are beam indices, not nodes; a negative one stands for no beam and
            // passes the final check.
            Out.antiRollBars.push_back({ToInt32(Bar->GetNumberField("left")),
                                        ToInt32(Bar->GetNumberField("right")),
                                        static_cast<float>(Bar->GetNumberField("k"))});
        }
    }

    const FJsonObjectPtr* Parts = nullptr;
    if (Root->TryGetObjectField("parts", Parts))
    {
        // The keys of "parts" are the part names. Only the "glass" list is read from each part,
        // and each pane records the part it was found under, so a part without glass adds nothing.
        for (const auto& [PartName, PartValue] : (*Parts)->Values)
        {
            const FJsonArray* Glass = nullptr;
            if (!PartValue->AsObject()->TryGetArrayField("glass", Glass))
            {
                continue;
            }
            const FName Part(PartName);
            for (const std::shared_ptr<FJsonValue>& Entry : *Glass)
            {
                const FJsonObjectPtr Pane = Entry->AsObject();
                Out.glass.push_back(
                    {FName(Pane->GetStringField("group")), FName(Pane->GetStringField("material")), Part});
            }
        }
    }

    for (const std::shared_ptr<FJsonValue>& Entry : Root->GetArrayField("refNodes"))
    {
        Out.refNodes.push_back(ToInt32(Entry->AsNumber()));
    }

    // The three sections from here on are optional: when one is missing, its part of Out keeps the
    // defaults.
    const FJsonObjectPtr* Drivetrain = nullptr;
    if (Root->TryGetObjectField("drivetrain", Drivetrain))
    {
        ParseDrivetrain(**Drivetrain, Out.drivetrain);
    }
    const FJsonObjectPtr* Visual = nullptr;
    if (Root->TryGetObjectField("visual", Visual))
    {
        ParseVisual(**Visual, Out.visual);
    }
    const FJsonObjectPtr* Sound = nullptr;
    if (Root->TryGetObjectField("sound", Sound))
    {
        ParseSound(**Sound, Out.sound);
    }

    // Comes last because wheels and anti-roll bars refer to beams, and wheels and reference nodes
    // to nodes, so all the lists must be in place first. Its result is the result of the whole
    // parse.
    return ValidateVehicleDefinitionIndices(Out, OutError);
}

// Interpolates linearly between neighbouring curve points and holds the end values outside them.
// With points 1000 rpm at 100 and 2000 rpm at 200, 1500 rpm gives 100 + 500 / 1000 * 100 = 150,
// while 500 rpm gives 100 and 5000 rpm gives 200. An empty curve gives zero.
float FVQVehicleDef::TorqueAt(float Rpm) const
{
    const std::vector<FVQTorquePoint>& Points = drivetrain.engine.torqueCurve;
    if (Points.empty())
    {
        return 0.f;
    }
    // Written as a negated comparison so that a NaN speed also returns here with the first point's
    // torque.
    if (!(Rpm > Points[0].rpm))
    {
        return Points[0].torque;
    }
    for (size_t I = 1; I < Points.size(); ++I)
    {
        // The earlier points have already been passed, so on a match Rpm lies above Points[I -
        // 1].rpm and at or below Points[I].rpm. Two points at the same rpm therefore make a step:
        // the first holds at that speed, and the segment after the second applies just above it.
        if (Rpm <= Points[I].rpm)
        {
            const FVQTorquePoint& Lo = Points[I - 1];
            const FVQTorquePoint& Hi = Points[I];
            // The divisor is at least 1 rpm, which limits the slope between points closer than
            // that. From 3000 rpm at 100 to 3000.5 rpm at 200, the upper end gives 100 + 0.5 / 1 *
            // 100 = 150.
            return Lo.torque + (Rpm - Lo.rpm) / std::max(Hi.rpm - Lo.rpm, 1.f) * (Hi.torque - Lo.torque);
        }
    }
    // Reached when Rpm is above every point, or when the curve has a single point and Rpm is above
    // it.
    return Points.back().torque;
}
