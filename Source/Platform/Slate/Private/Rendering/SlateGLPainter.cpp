/*
 * Turns a window's element list into one vertex buffer and a list of batches, then draws them with
 * OpenGL. Draw drives it: it sizes the blur targets, calls Build, uploads changed glyph rows and
 * the vertices, and walks the batches. Build visits elements in paint order, and the Add methods
 * append triangles to the current batch, or to a new one when clip or image changes. One shader
 * program draws everything, with the kind of element carried in the vertices. Draw has no effect
 * until Initialize succeeds, and Shutdown must run before destruction.
 */
#include "Rendering/SlateGLPainter.h"

#include "Fonts/FontMeasure.h"
#include "Fonts/SlateGlyphAtlas.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <epoxy/gl.h>

#include "Rendering/Screenshot.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogSlateGL, Log);

namespace
{
// The fragment shader's element kinds (Params.x).
constexpr float ModeSolid = 0.f;
constexpr float ModeRoundedBox = 1.f;
constexpr float ModeLine = 2.f;
constexpr float ModeText = 3.f;
constexpr float ModeImage = 4.f;
constexpr float ModeBlurPass = 5.f;

// Some fields change meaning with Mode. U and V are atlas coordinates for text, the offset from
// the box centre in pixels for rectangles, and the signed distance from the centre line for lines.
// S and T sample the image or the blur texture. P1 to P3 hold half width, half height and outline
// width for rectangles; P1 is half the thickness for lines. R0 to R3 are the corner radii.
// Initialize passes the layout to GL by offsetof, so a changed field needs its Attribute call
// changed too.
struct FGLVertex
{
    float X, Y;
    float U, V;
    float S, T;
    uint8 R, G, B, A;
    uint8 OR, OG, OB, OA;
    float Mode, P1, P2, P3;
    float R0, R1, R2, R3;
};

FColor ToSRGB(const FLinearColor& Color)
{
    return Color.ToFColor(true);
}

// Returns 0 and fills OutError when the file cannot be read or compiled, leaving no shader object
// behind; on success the caller must delete the shader.
GLuint CompileShader(GLenum Kind, const FString& Path, FString& OutError)
{
    FString Source;
    if (!FFileHelper::LoadFileToString(Source, Path))
    {
        OutError = "Slate shader '" + Path + "' could not be read";
        return 0;
    }
    const GLuint Shader = glCreateShader(Kind);
    const char* Text = Source.c_str();
    const GLint Length = static_cast<GLint>(Source.size());
    glShaderSource(Shader, 1, &Text, &Length);
    glCompileShader(Shader);
    GLint Ok = 0;
    glGetShaderiv(Shader, GL_COMPILE_STATUS, &Ok);
    if (!Ok)
    {
        char Log[2048] = {};
        glGetShaderInfoLog(Shader, sizeof(Log) - 1, nullptr, Log);
        OutError = "Slate shader '" + Path + "' does not compile: " + Log;
        glDeleteShader(Shader);
        return 0;
    }
    return Shader;
}

// Textures a batch samples on the image unit.
constexpr GLuint NoTexture = 0;
} // namespace

struct FSlateGLPainter::FImpl
{
    // A run of vertices drawn with one clip and one image; a blur batch first blurs what is in the
    // framebuffer under its rectangle into the blur texture.
    struct FBatch
    {
        // First and Count select vertices. In an ordinary batch Count stays 0 while the batch is
        // open and is set when the next one begins or Build ends, since elements keep joining it
        // until then.
        size_t First = 0;
        size_t Count = 0;
        GLuint Texture = NoTexture;
        bool bClip = false;
        FSlateRect Clip;
        bool bBlur = false;
        FSlateRect BlurRect;
        float BlurSigma = 0.f;
        // Six vertices just before First, drawn twice by RunBlur and left out of Count.
        size_t BlurPassFirst = 0;
    };
    struct FImage
    {
        GLuint Texture = 0;
        bool bLoaded = false;
    };

    GLuint Program = 0;
    GLuint Vao = 0;
    GLuint Vbo = 0;
    GLuint AtlasTexture = 0;
    GLint ViewportUniform = -1;
    GLint BlurStepUniform = -1;
    GLint BlurSigmaUniform = -1;
    FSlateGlyphAtlas Atlas;
    std::vector<FGLVertex> Vertices;
    std::vector<FBatch> Batches;
    std::vector<int32> Order;
    std::vector<FVector2f> Normals;
    size_t VboCapacity = 0;
    std::unordered_map<FString, FImage> Images;
    // The blur's two textures and framebuffer, made on the first blur.
    GLuint BlurTextures[2] = {0, 0};
    GLuint BlurFbo = 0;
    int32 BlurWidth = 0;
    int32 BlurHeight = 0;
    // Once set it stays set, so targets that could not be made are tried only once and later blurs
    // use the fallback brush.
    bool bBlurFailed = false;
    int32 FrameWidth = 0;
    int32 FrameHeight = 0;

    void Push(const FVector2f& P, const FVector2f& UV, const FColor& C, float Mode, float P1 = 0.f,
              float P2 = 0.f, float P3 = 0.f)
    {
        Vertices.push_back({P.X, P.Y, UV.X, UV.Y, 0.f, 0.f, C.R, C.G, C.B, C.A, 0,
                            0,   0,   0,    Mode, P1,  P2,  P3,  0.f, 0.f, 0.f, 0.f});
    }
    // Two triangles of a quad given in order around it.
    void Quad(const FGLVertex& A, const FGLVertex& B, const FGLVertex& C, const FGLVertex& D)
    {
        Vertices.push_back(A);
        Vertices.push_back(B);
        Vertices.push_back(C);
        Vertices.push_back(A);
        Vertices.push_back(C);
        Vertices.push_back(D);
    }

    GLuint FindImage(const FString& Path);
    void SetBatchState(const FSlateDrawElement& E, const FSlateWindowElementList& List, GLuint Texture);
    // A rounded (or plain) rectangle of vertex colours; Colors has one entry per corner
    // (top-left, top-right, bottom-right, bottom-left).
    void AddRoundedRect(const FVector2f& P0, const FVector2f& P1, const FVector2f& Centre,
                        const FVector2f& Half, const FVector4f& Radii, const FColor Colors[4], float Mode,
                        const FColor& Outline, float OutlineWidth, const FSlateUVRegion* UV);
    void AddBox(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddGradient(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddBlur(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddLines(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddCustomVerts(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddText(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void Build(const FSlateWindowElementList& List);
    bool EnsureBlurTargets(int32 Width, int32 Height);
    void RunBlur(const FBatch& Batch, GLint TargetFbo);
};

GLuint FSlateGLPainter::FImpl::FindImage(const FString& Path)
{
    // The entry is created on first use. After a failed read it stays with Texture 0, so the file
    // is not read and the warning not logged again each frame.
    FImage& Image = Images[Path];
    if (!Image.bLoaded)
    {
        // Read once per path; a file that does not read stays without a texture.
        Image.bLoaded = true;
        int32 W = 0, H = 0;
        std::vector<FColor> Pixels;
        FString Error;
        if (FImageWriter::ReadPng(Path, W, H, Pixels, Error) && W > 0 && H > 0)
        {
            glGenTextures(1, &Image.Texture);
            glBindTexture(GL_TEXTURE_2D, Image.Texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // FColor holds red, green, blue, alpha in that order.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, Pixels.data());
            // The minifying filter reads mipmaps; without them the texture would be incomplete and
            // could not be sampled.
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        else
        {
            UE_LOG(LogSlateGL, Warning, "Image '{}' cannot be drawn: {}", Path, Error);
        }
    }
    return Image.Texture;
}

// Must be called before an element's vertices are appended, since a new batch starts at the
// present end of Vertices. Only the last batch is considered, which keeps the paint order. With
// images A, none, A, B under one clip, the first three elements share a batch and B opens a
// second.
void FSlateGLPainter::FImpl::SetBatchState(const FSlateDrawElement& E, const FSlateWindowElementList& List,
                                           GLuint Texture)
{
    const FSlateRect* Clip = E.GetClipRect(List);
    if (!Batches.empty())
    {
        FBatch& Last = Batches.back();
        const bool bSameClip =
            Last.bClip == (Clip != nullptr) &&
            (!Clip || (Last.Clip.Left == Clip->Left && Last.Clip.Top == Clip->Top &&
                       Last.Clip.Right == Clip->Right && Last.Clip.Bottom == Clip->Bottom));
        // Batches without an image take any image: only one that samples needs it bound.
        if (bSameClip && (Texture == NoTexture || Last.Texture == NoTexture || Last.Texture == Texture))
        {
            if (Texture != NoTexture)
            {
                Last.Texture = Texture;
            }
            return;
        }
        Last.Count = Vertices.size() - Last.First;
    }
    FBatch& Batch = Batches.emplace_back();
    Batch.First = Vertices.size();
    Batch.Texture = Texture;
    Batch.bClip = Clip != nullptr;
    if (Clip)
    {
        Batch.Clip = *Clip;
    }
}

// P0 and P1 bound the part to draw, while Centre and Half describe the whole box, so several
// strips can share one rounded outline. With a box from 100 to 300 and a strip from 150 to 250, U
// runs from -50 to 50 against a half width of 100, so it is the box's corners that are rounded,
// not the strip's.
void FSlateGLPainter::FImpl::AddRoundedRect(const FVector2f& P0, const FVector2f& P1, const FVector2f& Centre,
                                            const FVector2f& Half, const FVector4f& Radii,
                                            const FColor Colors[4], float Mode, const FColor& Outline,
                                            float OutlineWidth, const FSlateUVRegion* UV)
{
    const FVector2f Full = Half * 2.f;
    const auto V = [&](float X, float Y, const FColor& C)
    {
        float S = 0.f, T = 0.f;
        if (UV)
        {
            // Where the point lies in the whole box, mapped into the image's region.
            const float FX = Full.X > 0.f ? (X - (Centre.X - Half.X)) / Full.X : 0.f;
            const float FY = Full.Y > 0.f ? (Y - (Centre.Y - Half.Y)) / Full.Y : 0.f;
            // With Min.X 0.25 and Max.X 0.75, a point a quarter of the way across gets 0.25 + 0.5
            // * 0.25 = 0.375. Min may exceed Max, which flips the image; AddBlur relies on this
            // for T.
            S = UV->Min.X + (UV->Max.X - UV->Min.X) * FX;
            T = UV->Min.Y + (UV->Max.Y - UV->Min.Y) * FY;
        }
        return FGLVertex{X,         Y,         X - Centre.X, Y - Centre.Y, S,         T,
                         C.R,       C.G,       C.B,          C.A,          Outline.R, Outline.G,
                         Outline.B, Outline.A, Mode,         Half.X,       Half.Y,    OutlineWidth,
                         Radii.X,   Radii.Y,   Radii.Z,      Radii.W};
    };
    Quad(V(P0.X, P0.Y, Colors[0]), V(P1.X, P0.Y, Colors[1]), V(P1.X, P1.Y, Colors[2]),
         V(P0.X, P1.Y, Colors[3]));
}

void FSlateGLPainter::FImpl::AddBox(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const FColor C = ToSRGB(E.GetTint());
    const FColor O = ToSRGB(E.GetOutlineColor());
    // An invisible box adds no vertices and opens no batch. The tint alone does not decide this,
    // as a clear box may still have a visible outline.
    if ((C.A == 0 && O.A == 0) || E.GetSize().X <= 0.f || E.GetSize().Y <= 0.f)
    {
        return;
    }
    GLuint Texture = NoTexture;
    if (E.IsImage())
    {
        Texture = FindImage(E.GetBrush()->ResourceName);
        if (Texture == NoTexture)
        {
            return;
        }
    }
    SetBatchState(E, List, Texture);
    const FVector2f P0 = E.GetPosition();
    const FVector2f P1 = P0 + E.GetSize();
    const FVector2f Half = E.GetSize() * 0.5f;
    const FColor Colors[4] = {C, C, C, C};
    const float Mode = E.IsImage() ? ModeImage : (E.IsRounded() ? ModeRoundedBox : ModeSolid);
    AddRoundedRect(P0, P1, P0 + Half, Half, E.GetCornerRadii(), Colors, Mode, O, E.GetOutlineWidth(),
                   E.IsImage() ? &E.GetUVRegion() : nullptr);
}

// Covers the box with strips side by side. A horizontal box from 100 to 300 with stops at 150 and
// 250 gets a flat strip from 100 to 150, a blend up to 250 and a flat strip to 300. The element's
// tint is not used, as the stops carry the colours.
void FSlateGLPainter::FImpl::AddGradient(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const auto Stops = List.GetGradientStops(E);
    if (Stops.size() < 2 || E.GetSize().X <= 0.f || E.GetSize().Y <= 0.f)
    {
        return;
    }
    SetBatchState(E, List, NoTexture);
    const FVector2f P0 = E.GetPosition();
    const FVector2f P1 = P0 + E.GetSize();
    const FVector2f Half = E.GetSize() * 0.5f;
    const FVector2f Centre = P0 + Half;
    const bool bH = E.IsHorizontalGradient();
    const float Lo = bH ? P0.X : P0.Y;
    const float Hi = bH ? P1.X : P1.Y;
    // One strip between each pair of stops (clamped to the box); the ends keep the first and last
    // colour. Every strip is masked by the whole box's rounded outline.
    const auto Strip = [&](float A, float B, const FLinearColor& CA, const FLinearColor& CB)
    {
        A = std::clamp(A, Lo, Hi);
        B = std::clamp(B, Lo, Hi);
        // Skips empty strips: between two stops at one place, which makes a hard edge, or at an
        // end where the outermost stop sits on the box edge.
        if (B <= A)
        {
            return;
        }
        const FColor SA = ToSRGB(CA);
        const FColor SB = ToSRGB(CB);
        if (bH)
        {
            // Entries 0 and 3 are the left corners; the vertical case pairs 0 and 1, the top ones.
            const FColor Colors[4] = {SA, SB, SB, SA};
            AddRoundedRect({A, P0.Y}, {B, P1.Y}, Centre, Half, E.GetCornerRadii(), Colors, ModeRoundedBox,
                           FColor(0, 0, 0, 0), 0.f, nullptr);
        }
        else
        {
            const FColor Colors[4] = {SA, SA, SB, SB};
            AddRoundedRect({P0.X, A}, {P1.X, B}, Centre, Half, E.GetCornerRadii(), Colors, ModeRoundedBox,
                           FColor(0, 0, 0, 0), 0.f, nullptr);
        }
    };
    const auto At = [&](size_t I) { return bH ? Stops[I].Position.X : Stops[I].Position.Y; };
    Strip(Lo, At(0), Stops.front().Color, Stops.front().Color);
    for (size_t I = 0; I + 1 < Stops.size(); ++I)
    {
        Strip(At(I), At(I + 1), Stops[I].Color, Stops[I + 1].Color);
    }
    Strip(At(Stops.size() - 1), Hi, Stops.back().Color, Stops.back().Color);
}

// Adds one blur batch in two parts: a quad for the blur passes and the box that shows the result.
// The previous batch must be closed before any new vertex is added; otherwise the pass quad would
// be counted into that batch and drawn on screen.
void FSlateGLPainter::FImpl::AddBlur(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const FVector2f P0 = E.GetPosition();
    const FVector2f Size = E.GetSize();
    // The part of the box on screen, in whole pixels.
    FSlateRect Rect(std::floor(std::max(P0.X, 0.f)), std::floor(std::max(P0.Y, 0.f)),
                    std::ceil(std::min(P0.X + Size.X, static_cast<float>(FrameWidth))),
                    std::ceil(std::min(P0.Y + Size.Y, static_cast<float>(FrameHeight))));
    if (const FSlateRect* Clip = E.GetClipRect(List))
    {
        // Rounded outwards as Draw's scissor is, so the blurred copy covers each pixel the clip
        // lets through.
        Rect = FSlateRect(
            std::max(Rect.Left, std::floor(Clip->Left)), std::max(Rect.Top, std::floor(Clip->Top)),
            std::min(Rect.Right, std::ceil(Clip->Right)), std::min(Rect.Bottom, std::ceil(Clip->Bottom)));
    }
    const bool bCanBlur =
        !bBlurFailed && E.GetBlurStrength() > 0.f && Rect.Right > Rect.Left && Rect.Bottom > Rect.Top;
    if (!bCanBlur)
    {
        if (E.GetBrush())
        {
            // The fallback brush stands where the blur would be.
            const FColor C = ToSRGB(E.GetTint());
            if (C.A == 0)
            {
                return;
            }
            SetBatchState(E, List, NoTexture);
            const FVector2f Half = Size * 0.5f;
            const FColor Colors[4] = {C, C, C, C};
            AddRoundedRect(P0, P0 + Size, P0 + Half, Half, E.GetCornerRadii(), Colors, ModeRoundedBox,
                           FColor(0, 0, 0, 0), 0.f, nullptr);
        }
        return;
    }
    if (!Batches.empty())
    {
        Batches.back().Count = Vertices.size() - Batches.back().First;
    }
    FBatch& Batch = Batches.emplace_back();
    Batch.bBlur = true;
    Batch.BlurRect = Rect;
    // Half the strength, but at least 0.5: strength 10 gives 5, and strength 0.4 gives 0.5.
    Batch.BlurSigma = std::max(E.GetBlurStrength() * 0.5f, 0.5f);
    if (const FSlateRect* Clip = E.GetClipRect(List))
    {
        Batch.bClip = true;
        Batch.Clip = *Clip;
    }
    // The two passes' quads (drawn into the blur targets) come first, then the masked result.
    const float W = Rect.Right - Rect.Left;
    const float H = Rect.Bottom - Rect.Top;
    // Coordinates are divided by the size of the blur textures, which may exceed the frame's, as
    // EnsureBlurTargets does not shrink them. Draw calls it before Build, so the size is settled
    // by now.
    const float TW = static_cast<float>(BlurWidth > 0 ? BlurWidth : FrameWidth);
    const float TH = static_cast<float>(BlurHeight > 0 ? BlurHeight : FrameHeight);
    Batch.BlurPassFirst = Vertices.size();
    const auto PassVertex = [&](float X, float Y, float S, float T)
    {
        return FGLVertex{X, Y, 0.f, 0.f,          S,   T,   255, 255, 255, 255, 0,
                         0, 0, 0,   ModeBlurPass, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    };
    // The top edge samples row H, since the copied pixels are stored with the bottom row first.
    Quad(PassVertex(0.f, 0.f, 0.f, H / TH), PassVertex(W, 0.f, W / TW, H / TH), PassVertex(W, H, W / TW, 0.f),
         PassVertex(0.f, H, 0.f, 0.f));
    Batch.First = Vertices.size();
    // The element's tint colours the fallback brush only; the blurred result is drawn in white.
    const FColor White(255, 255, 255, 255);
    const FColor Colors[4] = {White, White, White, White};
    const FVector2f Half = Size * 0.5f;
    // The blurred copy sits in the texture's lower-left corner, bottom row first.
    const FSlateUVRegion UV{{(P0.X - Rect.Left) / TW, (Rect.Bottom - P0.Y) / TH},
                            {(P0.X + Size.X - Rect.Left) / TW, (Rect.Bottom - P0.Y - Size.Y) / TH}};
    // For a box at (100, 50) of 200 by 100 in an 800 by 600 target, S runs from 0 to 200 / 800 =
    // 0.25 and T from 100 / 600 at the top down to 0. Parts of the box outside Rect get
    // coordinates beyond that range, but they are off screen or clipped.
    AddRoundedRect(P0, P0 + Size, P0 + Half, Half, E.GetCornerRadii(), Colors, ModeImage, FColor(0, 0, 0, 0),
                   0.f, &UV);
    // RunBlur's second pass ends in texture 0, so that is the one to show.
    Batch.Texture = BlurTextures[0];
    Batch.Count = Vertices.size() - Batch.First;
    // What follows starts a new batch.
    FBatch& Next = Batches.emplace_back();
    // Count stays 0 if nothing joins this batch, and Draw then skips it.
    Next.First = Vertices.size();
}

// Targets grow but do not shrink: after a frame of 800 by 600 and one of 600 by 900 they are 800
// by 900, and going back to either size allocates nothing.
bool FSlateGLPainter::FImpl::EnsureBlurTargets(int32 Width, int32 Height)
{
    if (bBlurFailed)
    {
        return false;
    }
    if (BlurFbo && BlurWidth >= Width && BlurHeight >= Height)
    {
        return true;
    }
    if (!BlurFbo)
    {
        glGenFramebuffers(1, &BlurFbo);
        glGenTextures(2, BlurTextures);
    }
    BlurWidth = std::max(Width, BlurWidth);
    BlurHeight = std::max(Height, BlurHeight);
    for (GLuint Texture : BlurTextures)
    {
        glBindTexture(GL_TEXTURE_2D, Texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, BlurWidth, BlurHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, BlurFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BlurTextures[1], 0);
    const bool bComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!bComplete)
    {
        UE_LOG(LogSlateGL, Warning, "Background blur is not available; its fallback brush is drawn instead");
        bBlurFailed = true;
    }
    return bComplete;
}

// Blurs what is already drawn under the batch's rectangle and leaves the result in texture 0. It
// works in the lower-left W by H corner of the targets. Viewport, its uniform, the target
// framebuffer and blending are set again at the end; scissor and texture unit 1 are left for Draw
// to set after the call.
void FSlateGLPainter::FImpl::RunBlur(const FBatch& Batch, GLint TargetFbo)
{
    const int32 X = static_cast<int32>(Batch.BlurRect.Left);
    const int32 W = static_cast<int32>(Batch.BlurRect.Right - Batch.BlurRect.Left);
    const int32 H = static_cast<int32>(Batch.BlurRect.Bottom - Batch.BlurRect.Top);
    // GL counts rows from the bottom: with a frame height of 600 and Bottom at 150, the copy
    // starts at row 450. The rectangle holds whole numbers, so the casts lose nothing.
    const int32 YGL = FrameHeight - static_cast<int32>(Batch.BlurRect.Bottom);
    // The previous batch's scissor is in frame coordinates and would cut the passes, which draw at
    // the origin; blending would mix in what the targets held before.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    // What is drawn so far under the rectangle, into texture 0.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(TargetFbo));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, BlurTextures[0]);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, X, YGL, W, H);
    glUniform2f(ViewportUniform, static_cast<float>(W), static_cast<float>(H));
    glUniform1f(BlurSigmaUniform, Batch.BlurSigma);
    glViewport(0, 0, W, H);
    glBindFramebuffer(GL_FRAMEBUFFER, BlurFbo);
    // Across: texture 0 into texture 1; then down: texture 1 into texture 0.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BlurTextures[1], 0);
    glUniform2f(BlurStepUniform, 1.f / static_cast<float>(BlurWidth), 0.f);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(Batch.BlurPassFirst), 6);
    // The attachment moves to texture 0 and texture 1 is bound for reading before the draw, as
    // sampling a texture that is also being drawn to is undefined in GL.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, BlurTextures[0], 0);
    glBindTexture(GL_TEXTURE_2D, BlurTextures[1]);
    glUniform2f(BlurStepUniform, 0.f, 1.f / static_cast<float>(BlurHeight));
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(Batch.BlurPassFirst), 6);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(TargetFbo));
    glViewport(0, 0, FrameWidth, FrameHeight);
    glUniform2f(ViewportUniform, static_cast<float>(FrameWidth), static_cast<float>(FrameHeight));
    glEnable(GL_BLEND);
}

// Draws the polyline as one quad per segment. Neighbouring quads use the same offset at their
// common point, so they meet without a gap.
void FSlateGLPainter::FImpl::AddLines(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const auto Points = List.GetPoints(E);
    const FColor C = ToSRGB(E.GetTint());
    if (Points.size() < 2 || C.A == 0)
    {
        return;
    }
    // Thickness 4 gives a half width of 2 and a reach of 3; thickness 0.5 gives 0.25 and a reach
    // of 1.5, so a hairline still has a quad wide enough to hit pixel centres.
    const float HalfWidth = 0.5f * E.GetThickness();
    // The quad reaches one pixel beyond the line on each side for the antialiased edge.
    const float Reach = std::max(HalfWidth, 0.5f) + 1.f;
    const size_t N = Points.size();
    // Segment normals (a zero-length segment takes its neighbour's).
    Normals.resize(N - 1);
    FVector2f Last(0.f, -1.f);
    for (size_t I = 0; I + 1 < N; ++I)
    {
        const FVector2f D = (Points[I + 1] - Points[I]).GetSafeNormal(1e-12f);
        if (D.SizeSquared() > 0.f)
        {
            Last = FVector2f(-D.Y, D.X);
        }
        Normals[I] = Last;
    }
    // Mitred joins: the offset at an inner point is the averaged normal scaled to keep the width,
    // limited so that sharp turns do not spike.
    const auto Offset = [&](size_t I) -> FVector2f
    {
        if (I == 0)
        {
            return Normals[0];
        }
        if (I == N - 1)
        {
            return Normals[N - 2];
        }
        const FVector2f Sum = Normals[I - 1] + Normals[I];
        const FVector2f Miter = Sum.GetSafeNormal(1e-12f);
        // Dividing by the cosine lengthens the offset so both edges keep their distance: at a
        // right-angled turn it is 0.707 and the offset is 1.414 long. Below 0.25 the offset would
        // be more than four times as long, so the outgoing segment's normal is used. An exact
        // reversal gives a zero sum and takes the same way out.
        const float Cos = FVector2f::DotProduct(Miter, Normals[I]);
        if (Miter.SizeSquared() == 0.f || Cos < 0.25f)
        {
            return Normals[I];
        }
        return Miter / Cos;
    };
    FVector2f PrevOffset = Offset(0);
    for (size_t I = 0; I + 1 < N; ++I)
    {
        const FVector2f NextOffset = Offset(I + 1);
        const FVector2f A = Points[I];
        const FVector2f B = Points[I + 1];
        const auto V = [&](const FVector2f& P, const FVector2f& Off, float Side)
        {
            const FVector2f Q = P + Off * (Side * Reach);
            // U keeps the plain distance even where a mitre moves the vertex further out, since it
            // measures across the line and not along the mitre.
            return FGLVertex{Q.X, Q.Y, Side * Reach, 0.f,       0.f, 0.f, C.R, C.G, C.B, C.A, 0, 0,
                             0,   0,   ModeLine,     HalfWidth, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
        };
        Quad(V(A, PrevOffset, -1.f), V(B, NextOffset, -1.f), V(B, NextOffset, 1.f), V(A, PrevOffset, 1.f));
        PrevOffset = NextOffset;
    }
}

// Indices are expanded into a plain triangle list, as the buffer is drawn without an index buffer.
// MakeCustomVerts has already checked their range.
void FSlateGLPainter::FImpl::AddCustomVerts(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const auto Verts = List.GetVertices(E);
    for (SlateIndex Index : List.GetIndices(E))
    {
        const FSlateVertex& Vertex = Verts[Index];
        Push(Vertex.Position, Vertex.TexCoords, Vertex.Color, ModeSolid);
    }
}

// Lays glyphs out from a pen that starts at the element's left edge, with the first baseline one
// ascender below its top. The element's scale is already in PixelSize, so glyphs are rasterised at
// their final size and the quads are not stretched.
void FSlateGLPainter::FImpl::AddText(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    FSlateFontFile* File = const_cast<FSlateFontFile*>(E.GetFont().FontFile);
    const FColor C = ToSRGB(E.GetTint());
    if (!File || C.A == 0)
    {
        return;
    }
    const FStringView Text = List.GetText(E);
    const float PixelSize = SlateFontPixelSize(E.GetFont(), E.GetScale());
    // LetterSpacing counts thousandths of the font size: 50 at 20 pixels adds 1 pixel after each
    // glyph.
    const float Spacing = static_cast<float>(E.GetFont().LetterSpacing) * 0.001f * PixelSize;
    const float LineHeight = File->GetLineHeightEm() * PixelSize;
    float PenX = E.GetPosition().X;
    float Baseline = E.GetPosition().Y + File->GetAscenderEm() * PixelSize;
    const float Inv = 1.f / static_cast<float>(FSlateGlyphAtlas::Size);
    size_t Index = 0;
    uint32 Previous = 0;
    while (Index < Text.size())
    {
        const uint32 CodePoint = DecodeUtf8(Text, Index);
        if (CodePoint == '\n')
        {
            PenX = E.GetPosition().X;
            Baseline += LineHeight;
            // No kerning across a line break: 0 stands for no previous character.
            Previous = 0;
            continue;
        }
        if (CodePoint == '\r')
        {
            continue;
        }
        if (Previous != 0)
        {
            PenX += File->GetKerningEm(Previous, CodePoint) * PixelSize;
        }
        Previous = CodePoint;
        const FSlateGlyphRef& Ref = File->GetGlyph(CodePoint);
        // Glyph bitmaps sit on whole pixels, so they stay as sharp as FreeType made them; the pen's
        // fraction of a pixel is rasterised into the bitmap. Rounding each glyph to the nearest
        // pixel instead moves neighbours up to a pixel closer or apart, which at HUD sizes (a gap
        // of one or two pixels) reads as broken words.
        const float Steps = static_cast<float>(FSlateGlyphAtlas::SubpixelSteps);
        // Snapping comes before the floor so that a fraction near 1 carries into the next pixel.
        // With four steps, say, a pen at 10.3 becomes 10.25, pixel 10 and step 1, while 10.9
        // becomes 11, pixel 11 and step 0. Subpixel therefore stays below SubpixelSteps.
        const float Snapped = std::round(PenX * Steps) / Steps;
        const float X0 = std::floor(Snapped);
        const int32 Subpixel = static_cast<int32>((Snapped - X0) * Steps + 0.5f);
        // This call may empty the atlas, which changes its generation; Draw then builds everything
        // again. Without a glyph nothing is drawn, but the pen still advances.
        if (const FSlateAtlasGlyph* Glyph = Atlas.FindOrAdd(Ref.Face, Ref.GlyphIndex, PixelSize, Subpixel))
        {
            const float Left = X0 + static_cast<float>(Glyph->OffsetX);
            const float Top = std::round(Baseline) + static_cast<float>(Glyph->OffsetY);
            const float Right = Left + static_cast<float>(Glyph->Width);
            const float Bottom = Top + static_cast<float>(Glyph->Height);
            const float U0 = static_cast<float>(Glyph->X) * Inv;
            const float V0 = static_cast<float>(Glyph->Y) * Inv;
            const float U1 = static_cast<float>(Glyph->X + Glyph->Width) * Inv;
            const float V1 = static_cast<float>(Glyph->Y + Glyph->Height) * Inv;
            const auto V = [&](float X, float Y, float U, float W)
            {
                return FGLVertex{X, Y, U, W,        0.f, 0.f, C.R, C.G, C.B, C.A, 0,
                                 0, 0, 0, ModeText, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
            };
            Quad(V(Left, Top, U0, V0), V(Right, Top, U1, V0), V(Right, Bottom, U1, V1),
                 V(Left, Bottom, U0, V1));
        }
        // The pen keeps its exact position; only the quad is snapped, so rounding errors do not
        // add up along the line.
        PenX += Ref.AdvanceEm * PixelSize + Spacing;
    }
}

// Starts from empty vectors, so Draw can call it twice in a frame. Batches come out in paint
// order, because an element joins only the last one.
void FSlateGLPainter::FImpl::Build(const FSlateWindowElementList& List)
{
    Vertices.clear();
    Batches.clear();
    List.GetPaintOrder(Order);
    for (int32 Index : Order)
    {
        const FSlateDrawElement& E = List[Index];
        switch (E.GetElementType())
        {
        case EElementType::Box:
            AddBox(List, E);
            break;
        case EElementType::Lines:
            SetBatchState(E, List, NoTexture);
            AddLines(List, E);
            break;
        case EElementType::CustomVerts:
            SetBatchState(E, List, NoTexture);
            AddCustomVerts(List, E);
            break;
        case EElementType::Text:
            SetBatchState(E, List, NoTexture);
            AddText(List, E);
            break;
        case EElementType::Gradient:
            AddGradient(List, E);
            break;
        case EElementType::Blur:
            AddBlur(List, E);
            break;
        }
    }
    if (!Batches.empty())
    {
        Batches.back().Count = Vertices.size() - Batches.back().First;
    }
}

FSlateGLPainter::FSlateGLPainter() : Impl(std::make_unique<FImpl>()) {}

FSlateGLPainter::~FSlateGLPainter()
{
    // Program is non-zero only between a successful Initialize and Shutdown, so it shows whether
    // GL objects are still held.
    if (Impl->Program)
    {
        UE_LOG(LogSlateGL, Warning, "The Slate painter was destroyed without Shutdown; its GL objects leak");
    }
}

bool FSlateGLPainter::IsInitialized() const
{
    return Impl->Program != 0;
}

int32 FSlateGLPainter::GetAtlasGlyphCount() const
{
    return Impl->Atlas.NumGlyphs();
}

// Needs a current GL context. Failure leaves Program at 0 and no GL objects behind, so it can be
// tried again; a call when already initialised returns true at once.
bool FSlateGLPainter::Initialize(FString& OutError)
{
    if (Impl->Program)
    {
        return true;
    }
    const FString Dir = FPaths::ProjectContentDir() + "Slate/Shaders/";
    const GLuint Vertex = CompileShader(GL_VERTEX_SHADER, Dir + "SlateElement.vert", OutError);
    if (!Vertex)
    {
        return false;
    }
    const GLuint Fragment = CompileShader(GL_FRAGMENT_SHADER, Dir + "SlateElement.frag", OutError);
    if (!Fragment)
    {
        glDeleteShader(Vertex);
        return false;
    }
    const GLuint Program = glCreateProgram();
    glAttachShader(Program, Vertex);
    glAttachShader(Program, Fragment);
    glLinkProgram(Program);
    // Deleting an attached shader only marks it; it goes away together with the program.
    glDeleteShader(Vertex);
    glDeleteShader(Fragment);
    GLint Ok = 0;
    glGetProgramiv(Program, GL_LINK_STATUS, &Ok);
    if (!Ok)
    {
        char Log[2048] = {};
        glGetProgramInfoLog(Program, sizeof(Log) - 1, nullptr, Log);
        OutError = "Slate shaders '" + Dir + "SlateElement.vert/.frag' do not link: " + Log;
        glDeleteProgram(Program);
        return false;
    }
    Impl->Program = Program;
    Impl->ViewportUniform = glGetUniformLocation(Program, "ViewportSize");
    Impl->BlurStepUniform = glGetUniformLocation(Program, "BlurStep");
    Impl->BlurSigmaUniform = glGetUniformLocation(Program, "BlurSigma");

    glGenVertexArrays(1, &Impl->Vao);
    glGenBuffers(1, &Impl->Vbo);
    glBindVertexArray(Impl->Vao);
    // Each attribute records the buffer bound at the time of its call, so the buffer must be bound
    // first. Draw may resize its storage later without setting the attributes again.
    glBindBuffer(GL_ARRAY_BUFFER, Impl->Vbo);
    const GLsizei Stride = sizeof(FGLVertex);
    const auto Attribute =
        [Stride](GLuint Index, GLint Count, GLenum Type, GLboolean Normalised, size_t Offset)
    {
        glEnableVertexAttribArray(Index);
        glVertexAttribPointer(Index, Count, Type, Normalised, Stride, reinterpret_cast<void*>(Offset));
    };
    // The indices must match the input locations in SlateElement.vert. The byte colours are
    // normalised, so 255 arrives as 1.0.
    Attribute(0, 2, GL_FLOAT, GL_FALSE, offsetof(FGLVertex, X));
    Attribute(1, 2, GL_FLOAT, GL_FALSE, offsetof(FGLVertex, U));
    Attribute(2, 2, GL_FLOAT, GL_FALSE, offsetof(FGLVertex, S));
    Attribute(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(FGLVertex, R));
    Attribute(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(FGLVertex, OR));
    Attribute(5, 4, GL_FLOAT, GL_FALSE, offsetof(FGLVertex, Mode));
    Attribute(6, 4, GL_FLOAT, GL_FALSE, offsetof(FGLVertex, R0));
    glBindVertexArray(0);

    glGenTextures(1, &Impl->AtlasTexture);
    glBindTexture(GL_TEXTURE_2D, Impl->AtlasTexture);
    // Rows are single-byte texels, hence alignment 1. The whole atlas is uploaded, including
    // glyphs kept from before an earlier Shutdown, which does not clear it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FSlateGlyphAtlas::Size, FSlateGlyphAtlas::Size, 0, GL_RED,
                 GL_UNSIGNED_BYTE, Impl->Atlas.GetPixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int32 First = 0, Rows = 0;
    // Everything is uploaded already, so the pending rows are taken and dropped.
    Impl->Atlas.TakeDirtyRows(First, Rows);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Needs the GL context current. Program and the buffer sizes go back to zero so that Initialize
// can start over; images are forgotten and will be read again.
void FSlateGLPainter::Shutdown()
{
    if (!Impl->Program)
    {
        return;
    }
    glDeleteTextures(1, &Impl->AtlasTexture);
    for (auto& [Path, Image] : Impl->Images)
    {
        if (Image.Texture)
        {
            glDeleteTextures(1, &Image.Texture);
        }
    }
    Impl->Images.clear();
    if (Impl->BlurFbo)
    {
        glDeleteFramebuffers(1, &Impl->BlurFbo);
        glDeleteTextures(2, Impl->BlurTextures);
        Impl->BlurFbo = 0;
        Impl->BlurWidth = Impl->BlurHeight = 0;
    }
    glDeleteBuffers(1, &Impl->Vbo);
    glDeleteVertexArrays(1, &Impl->Vao);
    glDeleteProgram(Impl->Program);
    Impl->Program = 0;
    Impl->Vao = Impl->Vbo = Impl->AtlasTexture = 0;
    // Without this, Draw would take a new buffer to have storage already and write into nothing.
    Impl->VboCapacity = 0;
}

// Needs a current GL context. On return blending, scissor, depth test and culling are off, and the
// viewport is that of the frame, so code drawing afterwards must set what it depends on.
void FSlateGLPainter::Draw(const FSlateWindowElementList& List, int32 Width, int32 Height)
{
    if (!Impl->Program || Width <= 0 || Height <= 0)
    {
        return;
    }
    Impl->FrameWidth = Width;
    Impl->FrameHeight = Height;
    // Blur targets exist before the build, which maps into them.
    for (const FSlateDrawElement& E : List.GetElements())
    {
        if (E.GetElementType() == EElementType::Blur && E.GetBlurStrength() > 0.f)
        {
            Impl->EnsureBlurTargets(Width, Height);
            break;
        }
    }
    // Texts store atlas coordinates in their vertices, so the generation is compared around the
    // build to learn whether they still hold.
    const uint32 Generation = Impl->Atlas.GetGeneration();
    Impl->Build(List);
    if (Impl->Atlas.GetGeneration() != Generation)
    {
        // The atlas was emptied half way: texts built before refer to glyphs that are gone.
        Impl->Build(List);
    }
    if (Impl->Vertices.empty())
    {
        return;
    }

    glBindTexture(GL_TEXTURE_2D, Impl->AtlasTexture);
    int32 FirstRow = 0, RowCount = 0;
    // Only the rows that changed are sent, at full width: the data pointer skips FirstRow rows of
    // Size bytes.
    if (Impl->Atlas.TakeDirtyRows(FirstRow, RowCount))
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(
            GL_TEXTURE_2D, 0, 0, FirstRow, FSlateGlyphAtlas::Size, RowCount, GL_RED, GL_UNSIGNED_BYTE,
            Impl->Atlas.GetPixels().data() + static_cast<size_t>(FirstRow) * FSlateGlyphAtlas::Size);
    }

    GLint TargetFbo = 0;
    // RunBlur binds its own framebuffer in mid-frame and needs this one to go back to.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &TargetFbo);
    glViewport(0, 0, Width, Height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    // Colour is blended by straight alpha, while alpha itself accumulates: 0.5 over 0.5 gives 0.5
    // + 0.5 * 0.5 = 0.75. Using the colour factors for alpha as well would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(Impl->Program);
    glUniform2f(Impl->ViewportUniform, static_cast<float>(Width), static_cast<float>(Height));
    // Unit 0 keeps the atlas for the batches while unit 1 changes with each of them, so text can
    // share a batch with an image.
    glUniform1i(glGetUniformLocation(Impl->Program, "GlyphAtlas"), 0);
    glUniform1i(glGetUniformLocation(Impl->Program, "Image"), 1);
    glBindVertexArray(Impl->Vao);
    glBindBuffer(GL_ARRAY_BUFFER, Impl->Vbo);
    const size_t Bytes = Impl->Vertices.size() * sizeof(FGLVertex);
    if (Bytes > Impl->VboCapacity)
    {
        // Twice the need is allocated, so a slowly growing interface does not reallocate each
        // frame.
        Impl->VboCapacity = Bytes * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Impl->VboCapacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(Bytes), Impl->Vertices.data());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, Impl->AtlasTexture);
    for (const FImpl::FBatch& Batch : Impl->Batches)
    {
        if (Batch.bBlur)
        {
            // Runs before the scissor and the texture are set, since it changes both.
            Impl->RunBlur(Batch, TargetFbo);
        }
        if (Batch.Count == 0)
        {
            continue;
        }
        if (Batch.bClip)
        {
            const GLint X = static_cast<GLint>(std::floor(Batch.Clip.Left));
            // The clip is measured from the top and the scissor from the bottom: height 600 with a
            // clip from 50 to 150 gives Y 450 and a scissor height of 550 - 450 = 100.
            const GLint Y = static_cast<GLint>(std::floor(static_cast<float>(Height) - Batch.Clip.Bottom));
            glEnable(GL_SCISSOR_TEST);
            // An inside-out clip gives size 0, which hides the batch; a negative size would be a
            // GL error and leave the old scissor in force.
            glScissor(
                X, Y, std::max(static_cast<GLint>(std::ceil(Batch.Clip.Right)) - X, 0),
                std::max(static_cast<GLint>(std::ceil(static_cast<float>(Height) - Batch.Clip.Top)) - Y, 0));
        }
        else
        {
            glDisable(GL_SCISSOR_TEST);
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, Batch.Texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(Batch.First), static_cast<GLsizei>(Batch.Count));
    }
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
}
