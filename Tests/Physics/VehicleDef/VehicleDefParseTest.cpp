// Parsing of vehicle definition files: defaults, reading rules, clamps and the errors that stop a load.

#include "Physics/VQVehicleDef.h"

#include "Misc/FileHelper.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
FVQVehicleDef ParseOk(const FString& Text)
{
    FVQVehicleDef Def;
    FString Error;
    EXPECT_TRUE(ParseVehicleDefinition(Def, Text, Error)) << Error << "\n" << Text;
    return Def;
}

FString ParseError(const FString& Text)
{
    FVQVehicleDef Def;
    FString Error;
    EXPECT_FALSE(ParseVehicleDefinition(Def, Text, Error)) << Text;
    return Error;
}

void ExpectVector(const FVector3f& V, float X, float Y, float Z)
{
    EXPECT_FLOAT_EQ(V.X, X);
    EXPECT_FLOAT_EQ(V.Y, Y);
    EXPECT_FLOAT_EQ(V.Z, Z);
}

FVQVehicleDef LoadFixture()
{
    FString Text;
    EXPECT_TRUE(FFileHelper::LoadFileToString(Text, FString(VQ_TESTS_DIR) +
                                                        "Physics/VehicleDef/Fixtures/SmallCar.vqbeam.json"));
    return ParseOk(Text);
}
} // namespace

TEST(VehicleDefParse, EmptyObjectGivesEveryDefault)
{
    const FVQVehicleDef Def = ParseOk("{}");
    EXPECT_TRUE(Def.nodes.empty());
    EXPECT_TRUE(Def.beams.empty());
    EXPECT_TRUE(Def.wheels.empty());
    EXPECT_TRUE(Def.refNodes.empty());
    EXPECT_EQ(Def.drivetrain.layout, "RWD");
    EXPECT_TRUE(Def.drivetrain.gearbox.automatic);
    EXPECT_FLOAT_EQ(Def.drivetrain.gearbox.finalDrive, 3.9f);
    EXPECT_EQ(Def.drivetrain.differential.type, "open");
    EXPECT_FLOAT_EQ(Def.drivetrain.differential.frontShare, 0.4f);
    EXPECT_FLOAT_EQ(Def.drivetrain.brakes.handbrakeTorque, 2600.f);
    EXPECT_TRUE(Def.drivetrain.brakes.abs);
    EXPECT_FLOAT_EQ(Def.drivetrain.aero.area, 2.15f);
    EXPECT_EQ(Def.sound.cylinders, 8);
    EXPECT_FLOAT_EQ(Def.sound.muffler, 2400.f);
    ExpectVector(Def.visual.hoodCam, 0.95f, 0.f, 1.12f);
    EXPECT_FLOAT_EQ(Def.visual.steeringWheelTilt, 22.f);
    EXPECT_FLOAT_EQ(Def.TorqueAt(3000.f), 0.f);
}

TEST(VehicleDefParse, InvalidTextIsRejected)
{
    const char* Texts[] = {"",   "   ", "[]", "[{}]", "\"car\"", "42", "{", "{\"nodes\": [}", "{} trailing",
                           "nul"};
    for (const char* Text : Texts)
    {
        EXPECT_EQ(ParseError(Text).rfind("Invalid JSON", 0), 0u) << Text;
    }
    // The message says where the text went wrong.
    EXPECT_EQ(ParseError("{\n  \"nodes\": [}\n}"),
              "Invalid JSON at line 2, column 13: syntax error while parsing value - unexpected '}'; "
              "expected '[', '{', or a literal");
    // A "nodes" of the wrong kind is named, instead of the first beam being blamed.
    EXPECT_EQ(ParseError(R"({"nodes": {"pos": [0, 0, 0]}, "beams": [{"a": 0, "b": 0}]})"),
              "\"nodes\" is not an array");
}

// A car of more nodes or beams than any real one is refused before its entries are read: building
// it would take minutes, twice (showroom and level).
TEST(VehicleDefParse, NodeAndBeamCaps)
{
    const auto Entries = [](const char* Key, int32 Count)
    {
        FString Text = FString("\"") + Key + "\": [";
        for (int32 I = 0; I < Count; ++I)
        {
            Text += I == 0 ? "{}" : ", {}";
        }
        return Text + "]";
    };
    EXPECT_EQ(ParseError("{" + Entries("nodes", MaxVehicleNodes + 1) + "}"),
              "10001 nodes and 0 beams are more than a vehicle may have (10000 nodes, 100000 beams)");
    EXPECT_EQ(ParseError("{" + Entries("nodes", 2) + ", " + Entries("beams", MaxVehicleBeams + 1) + "}"),
              "2 nodes and 100001 beams are more than a vehicle may have (10000 nodes, 100000 beams)");
}

TEST(VehicleDefParse, FixtureNodesAndParts)
{
    const FVQVehicleDef Def = LoadFixture();
    EXPECT_EQ(Def.name, "Small Car"); // keys are found without regard to case
    ASSERT_EQ(Def.nodes.size(), 4u);

    ExpectVector(Def.nodes[1].pos, 1.f, 0.f, 0.f);
    ExpectVector(Def.nodes[3].pos, 0.f, 0.f, 1.f); // extra numbers beyond three are ignored
    EXPECT_FLOAT_EQ(Def.nodes[0].mass, 10.f);
    EXPECT_FLOAT_EQ(Def.nodes[1].mass, 0.05f); // below the floor
    EXPECT_FLOAT_EQ(Def.nodes[2].mass, 1.f);   // absent
    EXPECT_FLOAT_EQ(Def.nodes[0].friction, 0.6f);
    EXPECT_FLOAT_EQ(Def.nodes[2].friction, 0.9f);
    EXPECT_TRUE(Def.nodes[0].collide);
    EXPECT_FALSE(Def.nodes[2].collide);
    EXPECT_EQ(Def.nodes[0].bone, "b0");
    EXPECT_TRUE(Def.nodes[1].tag.IsNone());
    EXPECT_EQ(Def.nodes[2].tag, FName("HINGE"));
    EXPECT_EQ(Def.nodes[3].layer, FName("top"));

    // "body" and "Body" are one part; nodes without a part gather under the empty name.
    ASSERT_EQ(Def.partNodes.Num(), 3);
    EXPECT_EQ(*Def.partNodes.Find(FName("body")), (std::vector<int32>{0, 1}));
    EXPECT_EQ(*Def.partNodes.Find(FName("door")), (std::vector<int32>{2}));
    EXPECT_EQ(*Def.partNodes.Find(NAME_None), (std::vector<int32>{3}));

    ASSERT_EQ(Def.glass.size(), 2u);
    EXPECT_EQ(Def.glass[0].group, FName("glass_ws"));
    EXPECT_EQ(Def.glass[0].material, FName("Windscreen"));
    EXPECT_EQ(Def.glass[0].part, FName("cabin"));
    EXPECT_TRUE(Def.glass[1].material.IsNone());
    EXPECT_EQ(Def.refNodes, (std::vector<int32>{0, 1, 2, 3}));
}

TEST(VehicleDefParse, FixtureBeams)
{
    const FVQVehicleDef Def = LoadFixture();
    ASSERT_EQ(Def.beams.size(), 5u);
    struct FCase
    {
        int32 A, B;
        EVQBeamType Type;
        float C, CRebound, Deform, DeformTension;
    };
    const FCase Cases[] = {
        {0, 1, EVQBeamType::Normal, 50.f, 50.f, 1e9f, 1e9f},
        {1, 2, EVQBeamType::Spring, 80.f, 80.f, 1e9f, 1e9f},         // "a": 1.9 truncates to 1
        {2, 3, EVQBeamType::Damper, 2000.f, 3500.f, 5000.f, 5000.f}, // tensile yield follows "deform"
        {0, 3, EVQBeamType::Support, 50.f, 50.f, 1e9f, 1e9f},
        {3, 3, EVQBeamType::Normal, 50.f, 50.f, 1e9f,
         1e9f}, // unknown type; both ends on one node is accepted
    };
    for (size_t I = 0; I < std::size(Cases); ++I)
    {
        const FVQBeamDef& Beam = Def.beams[I];
        EXPECT_EQ(Beam.a, Cases[I].A) << I;
        EXPECT_EQ(Beam.b, Cases[I].B) << I;
        EXPECT_EQ(Beam.type, static_cast<uint8>(Cases[I].Type)) << I;
        EXPECT_FLOAT_EQ(Beam.c, Cases[I].C) << I;
        EXPECT_FLOAT_EQ(Beam.cRebound, Cases[I].CRebound) << I;
        EXPECT_FLOAT_EQ(Beam.deform, Cases[I].Deform) << I;
        EXPECT_FLOAT_EQ(Beam.deformTension, Cases[I].DeformTension) << I;
    }
    EXPECT_FLOAT_EQ(Def.beams[0].k, 1000000.f);
    EXPECT_FLOAT_EQ(Def.beams[0].strength, 1e12f);
    EXPECT_FLOAT_EQ(Def.beams[1].k, 30000.f);
    EXPECT_FLOAT_EQ(Def.beams[1].preload, 500.f);
    EXPECT_FLOAT_EQ(Def.beams[3].slack, 0.01f);
    EXPECT_EQ(Def.beams[3].group, FName("GLASS_WS"));
    EXPECT_EQ(Def.beams[3].breakGroup, FName("door"));
    EXPECT_TRUE(Def.beams[0].group.IsNone());
}

TEST(VehicleDefParse, FixtureWheelAndAntiRollBar)
{
    const FVQVehicleDef Def = LoadFixture();
    ASSERT_EQ(Def.wheels.size(), 1u);
    const FVQWheelDef& W = Def.wheels[0];
    EXPECT_EQ(W.name, FName("fl"));
    ExpectVector(W.center, 1.2f, -0.8f, 0.3f);
    EXPECT_FLOAT_EQ(W.radius, 0.33f);
    EXPECT_FLOAT_EQ(W.width, 0.245f);
    EXPECT_FLOAT_EQ(W.mass, 18.f);
    EXPECT_TRUE(W.steered);
    EXPECT_TRUE(W.driven); // a number reads as a flag
    EXPECT_EQ(W.side, -1);
    EXPECT_EQ(W.H, 1);
    EXPECT_EQ(W.LBJ, 2);
    EXPECT_EQ(W.UBJ, 3);
    EXPECT_EQ(W.TR, 0);
    EXPECT_EQ(W.springBeam, 1); // "Spring" matches without regard to case
    EXPECT_EQ(W.tierodBeam, 0);
    EXPECT_EQ(W.damperBeam, -1);
    EXPECT_EQ(W.beams, (std::vector<int32>{1, 0, 3}));
    EXPECT_FLOAT_EQ(W.mu, 1.1f);
    EXPECT_FLOAT_EQ(W.nominalLoad, 3500.f);
    // Three lateral coefficients are not a set: the defaults stay.
    EXPECT_EQ(W.pacejkaLat, (std::array<float, 4>{10.f, 1.3f, 1.0f, -0.6f}));
    EXPECT_EQ(W.pacejkaLong, (std::array<float, 4>{11.f, 1.6f, 1.05f, 0.2f}));

    ASSERT_EQ(Def.antiRollBars.size(), 1u);
    EXPECT_EQ(Def.antiRollBars[0].left, 1);
    EXPECT_EQ(Def.antiRollBars[0].right, 2);
    EXPECT_FLOAT_EQ(Def.antiRollBars[0].k, 15000.f);
}

TEST(VehicleDefParse, FixtureDrivetrainVisualAndSound)
{
    const FVQVehicleDef Def = LoadFixture();
    const FVQDrivetrainDef& D = Def.drivetrain;
    EXPECT_EQ(D.layout, "AWD");
    EXPECT_FLOAT_EQ(D.engine.idleRpm, 900.f);
    EXPECT_FLOAT_EQ(D.engine.redlineRpm, 6800.f);
    // The short entry and the text contribute no point.
    ASSERT_EQ(D.engine.torqueCurve.size(), 2u);
    EXPECT_FLOAT_EQ(D.engine.torqueCurve[1].rpm, 7000.f);
    EXPECT_EQ(D.gearbox.ratios, (std::vector<float>{3.1f, 2.0f, 1.4f}));
    EXPECT_FALSE(D.gearbox.automatic); // "MANUAL"
    EXPECT_EQ(D.differential.type, "lsd");
    EXPECT_FLOAT_EQ(D.differential.frontShare, 1.f);
    EXPECT_FALSE(D.brakes.abs);
    EXPECT_FLOAT_EQ(D.brakes.frontMaxTorque, 2300.f);
    EXPECT_FLOAT_EQ(D.clutch.maxTorque, 420.f);

    EXPECT_EQ(Def.visual.skeletalMesh, "SK_Small");
    ExpectVector(Def.visual.hoodCam, 0.f, 0.f, 0.f); // present but short
    ExpectVector(Def.visual.driverEye, 0.3f, -0.4f, 1.1f);
    ExpectVector(Def.visual.steeringWheelPos, 0.f, 0.f, 0.f);

    EXPECT_EQ(Def.sound.cylinders, 16);
    EXPECT_FLOAT_EQ(Def.sound.muffler, 400.f);
    EXPECT_FLOAT_EQ(Def.sound.rasp, 0.9f);
    EXPECT_FLOAT_EQ(Def.sound.boom, 120.f);
}

TEST(VehicleDefParse, Clamps)
{
    struct FCase
    {
        const char* Sound;
        int32 Cylinders;
        float ExhaustLength;
        float BankSplit;
        float Pops;
    };
    const FCase Cases[] = {
        {R"({"cylinders": 0})", 1, 2.2f, 0.08f, 0.5f},
        {R"({"cylinders": 24})", 16, 2.2f, 0.08f, 0.5f},
        {R"({"cylinders": 6.9})", 6, 2.2f, 0.08f, 0.5f},
        {R"({"cylinders": 1e12})", 1, 2.2f, 0.08f, 0.5f}, // out of range reads as the most negative int
        {R"({"exhaustLength": 0.1, "bankSplit": 3, "pops": -1})", 8, 0.5f, 0.4f, 0.f},
    };
    for (const FCase& Case : Cases)
    {
        const FVQVehicleDef Def = ParseOk(FString(R"({"sound": )") + Case.Sound + "}");
        EXPECT_EQ(Def.sound.cylinders, Case.Cylinders) << Case.Sound;
        EXPECT_FLOAT_EQ(Def.sound.exhaustLength, Case.ExhaustLength) << Case.Sound;
        EXPECT_FLOAT_EQ(Def.sound.bankSplit, Case.BankSplit) << Case.Sound;
        EXPECT_FLOAT_EQ(Def.sound.pops, Case.Pops) << Case.Sound;
    }
    EXPECT_FLOAT_EQ(
        ParseOk(R"({"drivetrain": {"differential": {"frontShare": -2}}})").drivetrain.differential.frontShare,
        0.f);
    // A gearbox without "type" is automatic; any text other than manual is too.
    EXPECT_TRUE(ParseOk(R"({"drivetrain": {"gearbox": {}}})").drivetrain.gearbox.automatic);
    EXPECT_TRUE(ParseOk(R"({"drivetrain": {"gearbox": {"type": "dct"}}})").drivetrain.gearbox.automatic);
}

TEST(VehicleDefParse, BeamIndicesAreChecked)
{
    const FString Nodes = R"("nodes": [{}, {}, {}])";
    struct FCase
    {
        const char* Beam;
        bool bOk;
    };
    const FCase Cases[] = {
        {R"({"a": 2.9, "b": 0})", true},
        {R"({"a": -0.5, "b": 1})", true}, // truncates toward zero
        {R"({"b": 1})", true},            // a missing "a" is node 0
        {R"({"a": 0, "b": 3})", false},   // b equals the node count
        {R"({"a": -1, "b": 0})", false},
        {R"({"a": 0, "b": 4294967296})", false}, // beyond 32 bits: most negative integer
        {R"({"a": 0, "b": 2147483648})", false},
        {R"({"a": 0, "b": -3e40})", false},
    };
    for (const FCase& Case : Cases)
    {
        const FString Text = "{" + Nodes + R"(, "beams": [{"a": 0, "b": 1}, )" + Case.Beam + "]}";
        FVQVehicleDef Def;
        FString Error;
        EXPECT_EQ(ParseVehicleDefinition(Def, Text, Error), Case.bOk) << Case.Beam;
        if (!Case.bOk)
        {
            EXPECT_EQ(Error, "Beam references invalid node") << Case.Beam;
        }
    }
}

// The soft body indexes its arrays with these, so a file whose indices point outside them fails to
// load instead of crashing the game later.
TEST(VehicleDefParse, OtherIndicesAreChecked)
{
    const FString Base = R"("nodes": [{}, {}, {}, {}], "beams": [{"a": 0, "b": 1}, {"a": 1, "b": 2}])";
    struct FCase
    {
        const char* Extra;
        const char* Error; // empty when the file is valid
    };
    const FCase Cases[] = {
        {R"("wheels": [{"knuckle": {"H": 3, "LBJ": 2, "UBJ": 1, "TR": 0}, "beams": {"spring": 1}}])", ""},
        {R"("wheels": [{}])", ""}, // no knuckle: every knuckle node is node 0
        {R"("wheels": [{}, {"knuckle": {"H": 4}}])", "Wheel 1 references invalid node"},
        {R"("wheels": [{"knuckle": {"TR": -1}}])", "Wheel 0 references invalid node"},
        {R"("wheels": [{"beams": {"spring": 2}}])", "Wheel 0 references invalid beam"},
        // Negative beam indices mean none, for every key alike; past the end is the error.
        {R"("wheels": [{"beams": {"spring": 1, "damper": -1, "x": -1}}])", ""},
        {R"("wheels": [{"beams": {"x": 2}}])", "Wheel 0 references invalid beam"},
        {R"("wheels": [{"beams": {"tierod": 9}}])", "Wheel 0 references invalid beam"},
        {R"("antiRollBars": [{"left": -1, "right": 1}])", ""},
        {R"("antiRollBars": [{"left": 0, "right": 1}, {"left": 0, "right": 2}])",
         "Anti-roll bar 1 references invalid beam"},
        {R"("antiRollBars": [{}])", ""},
        {R"("refNodes": [0, 1, 2, 3])", ""},
        {R"("refNodes": [0, 1, 2, 4])", "Reference node 3 references invalid node"},
    };
    for (const FCase& Case : Cases)
    {
        const FString Text = "{" + Base + ", " + Case.Extra + "}";
        FVQVehicleDef Def;
        FString Error;
        const bool bOk = ParseVehicleDefinition(Def, Text, Error);
        EXPECT_EQ(bOk, Case.Error[0] == '\0') << Case.Extra << " -> " << Error;
        EXPECT_EQ(Error, Case.Error) << Case.Extra;
    }
}

// A file without nodes has nothing a node index could miss: its wheel parses with every knuckle node 0
// (the build then refuses the car for having no nodes).
TEST(VehicleDefParse, WheelOfAFileWithoutNodesParses)
{
    FVQVehicleDef Def;
    FString Error;
    ASSERT_TRUE(ParseVehicleDefinition(Def, R"({"wheels": [{"name": "FL"}]})", Error)) << Error;
    ASSERT_EQ(Def.wheels.size(), 1u);
    const FVQWheelDef& Wheel = Def.wheels[0];
    EXPECT_EQ(Wheel.H, 0);
    EXPECT_EQ(Wheel.LBJ, 0);
    EXPECT_EQ(Wheel.UBJ, 0);
    EXPECT_EQ(Wheel.TR, 0);
}

TEST(VehicleDefParse, VectorRule)
{
    struct FCase
    {
        const char* Pos;
        float X, Y, Z;
    };
    const FCase Cases[] = {
        {"[100, 50, 20]", 1.f, 0.5f, 0.2f},
        {"[100, 0]", 0.f, 0.f, 0.f},
        {"[]", 0.f, 0.f, 0.f},
        {"5", 0.f, 0.f, 0.f},
        {"[-250.5, 0, 1e2]", -2.505f, 0.f, 1.f},
    };
    for (const FCase& Case : Cases)
    {
        const FVQVehicleDef Def = ParseOk(FString(R"({"nodes": [{"pos": )") + Case.Pos + "}]}");
        ASSERT_EQ(Def.nodes.size(), 1u);
        ExpectVector(Def.nodes[0].pos, Case.X, Case.Y, Case.Z);
    }

    // An optional vector keeps its default unless an array replaces it.
    const FVQVehicleDef NotAnArray = ParseOk(R"({"visual": {"hoodCam": 5, "driverEye": "x"}})");
    ExpectVector(NotAnArray.visual.hoodCam, 0.95f, 0.f, 1.12f);
    ExpectVector(NotAnArray.visual.driverEye, 0.f, 0.f, 0.f);
    const FVQVehicleDef Short = ParseOk(R"({"visual": {"hoodCam": [1]}})");
    ExpectVector(Short.visual.hoodCam, 0.f, 0.f, 0.f);
}

TEST(VehicleDefParse, NonObjectEntriesReadAsEmptyObjects)
{
    const FVQVehicleDef Def = ParseOk(R"({"nodes": [1, "x", null], "beams": [7],
        "wheels": [[]], "drivetrain": {"engine": 3, "gearbox": "manual"}})");
    ASSERT_EQ(Def.nodes.size(), 3u);
    EXPECT_FLOAT_EQ(Def.nodes[1].mass, 1.f);
    ASSERT_EQ(Def.beams.size(), 1u);
    EXPECT_EQ(Def.beams[0].a, 0);
    ASSERT_EQ(Def.wheels.size(), 1u);
    EXPECT_FLOAT_EQ(Def.wheels[0].radius, 0.318f);
    EXPECT_FLOAT_EQ(Def.drivetrain.engine.idleRpm, 850.f);
    EXPECT_TRUE(Def.drivetrain.gearbox.automatic);
}

TEST(VehicleDefParse, TorqueAt)
{
    FVQVehicleDef Def;
    Def.drivetrain.engine.torqueCurve = {{1000.f, 100.f}, {3000.f, 200.f}};
    struct FCase
    {
        float Rpm;
        float Torque;
    };
    const FCase Cases[] = {
        {500.f, 100.f}, {1000.f, 100.f}, {2000.f, 150.f}, {3000.f, 200.f}, {5000.f, 200.f}};
    for (const FCase& Case : Cases)
    {
        EXPECT_FLOAT_EQ(Def.TorqueAt(Case.Rpm), Case.Torque) << Case.Rpm;
    }
    // Neighbours closer than 1 rpm count as 1 rpm apart.
    Def.drivetrain.engine.torqueCurve = {{100.f, 10.f}, {100.5f, 20.f}};
    EXPECT_FLOAT_EQ(Def.TorqueAt(100.25f), 12.5f);
    // Points are used in file order, unsorted.
    Def.drivetrain.engine.torqueCurve = {{3000.f, 300.f}, {1000.f, 100.f}, {5000.f, 500.f}};
    EXPECT_FLOAT_EQ(Def.TorqueAt(2000.f), 300.f); // not above the first point
    EXPECT_FLOAT_EQ(Def.TorqueAt(4000.f), 400.f); // between the second and the third
    Def.drivetrain.engine.torqueCurve.clear();
    EXPECT_FLOAT_EQ(Def.TorqueAt(2000.f), 0.f);
}
