// The drive HUD of a car at speed, painted into a real window and read back: the rev counter's arc
// is lit up to the engine speed and dark beyond it, and the gear letter is drawn in its box.

#include "Slate/Window/GLWindowFixture.h"
#include "Vehicle/HUD/HudTestRig.h"

#include "Rendering/Screenshot.h"

#include <cmath>
#include <filesystem>

namespace
{
TEST_F(FGLWindowTest, DriveHudShowsTheDialArcAndTheGear)
{
    FHudRig Rig;
    ASSERT_RIG(Rig);
    Rig.ViewSize = {float(Width), float(Height)};
    Rig.SetEngine(6800.f, 7000.f); // an 8000 rpm dial
    Rig.Body().EngineAngularVelocity = 4000.f / 9.549296f;
    Rig.Body().SpeedKmh = 87.f;
    Rig.Body().Gear = 3;
    Rig.Body().ShiftTimer = 0.f;
    Rig.Tick(0.05f, 60);
    ASSERT_NEAR(Rig.Hud->RpmSmoothed, 4000.f, 1.f);
    Rig.Paint(0);

    // A street-grey background stands in for the 3D scene.
    Clear(0.25f, 0.27f, 0.3f);
    Painter.Draw(Rig.List, Width, Height);
    ReadBack();
    std::vector<FColor> Shot(static_cast<size_t>(Width) * Height);
    for (int32 Y = 0; Y < Height; ++Y)
    {
        for (int32 X = 0; X < Width; ++X)
        {
            Shot[static_cast<size_t>(Y) * Width + X] = At(X, Y);
        }
    }
    FString Error;
    // Kept for a look after a failure.
    const FString File = (std::filesystem::temp_directory_path() / "VQHudTests" / "DriveHud.png").string();
    EXPECT_TRUE(FImageWriter::WritePng(File, Width, Height, Shot, Error)) << Error;

    const float S = 0.6f; // a 540 px window is below the smallest HUD scale
    const FVector2f C(Width - 186.f * S, Height - 178.f * S);
    const auto OnArc = [&](float Rpm)
    {
        const float A = 3.f * 3.14159265f / 4.f + Rpm / 8000.f * 3.f * 3.14159265f / 2.f;
        return At(int32(std::lround(C.X + std::cos(A) * 120.f * S)),
                  int32(std::lround(C.Y + std::sin(A) * 120.f * S)));
    };
    for (float Rpm : {500.f, 2000.f, 3500.f})
    {
        const FColor Lit = OnArc(Rpm);
        EXPECT_GT(Lit.R, 200) << Rpm << " rpm: " << int(Lit.R) << "," << int(Lit.G) << "," << int(Lit.B);
        EXPECT_GT(Lit.B, 200) << Rpm;
    }
    for (float Rpm : {5000.f, 6000.f})
    {
        const FColor Dark = OnArc(Rpm);
        EXPECT_LT(Dark.R, 90) << Rpm << " rpm: " << int(Dark.R);
    }

    // The gear "3": white ink inside the dark face of the gear box (sRGB about 50), with the face
    // around it.
    const FVector2f G(C.X, C.Y + 0.6f * 126.f * S);
    int32 Ink = 0;
    int32 Face = 0;
    for (int32 Y = int32(G.Y - 18.f * S); Y <= int32(G.Y + 18.f * S); ++Y)
    {
        for (int32 X = int32(G.X - 20.f * S); X <= int32(G.X + 20.f * S); ++X)
        {
            const FColor P = At(X, Y);
            Ink += (P.R > 220 && P.G > 220 && P.B > 220) ? 1 : 0;
            Face += (P.R < 70 && P.G < 70 && P.B < 80) ? 1 : 0;
        }
    }
    EXPECT_GT(Ink, 40) << "the gear letter";
    EXPECT_GT(Face, 150) << "the gear box";
    // Left and right of the box's middle row the letter's ink does not reach the box's sides.
    EXPECT_LT(At(int32(G.X - 19.f * S), int32(G.Y)).R, 70);
    EXPECT_LT(At(int32(G.X + 19.f * S), int32(G.Y)).R, 70);
}
} // namespace
