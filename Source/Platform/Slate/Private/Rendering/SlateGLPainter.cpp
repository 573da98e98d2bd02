#include "Rendering/SlateGLPainter.h"

#include "Fonts/FontMeasure.h"
#include "Fonts/SlateGlyphAtlas.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <epoxy/gl.h>

#include <cmath>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogSlateGL, Log);

namespace
{
// The fragment shader's element kinds (Params.x).
constexpr float ModeSolid = 0.f;
constexpr float ModeRoundedBox = 1.f;
constexpr float ModeLine = 2.f;
constexpr float ModeText = 3.f;

struct FGLVertex
{
    float X, Y;
    float U, V;
    uint8 R, G, B, A;
    float Mode, P1, P2, P3;
};

FColor ToSRGB(const FLinearColor& Color)
{
    return Color.ToFColor(true);
}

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
} // namespace

struct FSlateGLPainter::FImpl
{
    GLuint Program = 0;
    GLuint Vao = 0;
    GLuint Vbo = 0;
    GLuint AtlasTexture = 0;
    GLint ViewportUniform = -1;
    FSlateGlyphAtlas Atlas;
    std::vector<FGLVertex> Vertices;
    std::vector<int32> Order;
    std::vector<FVector2f> Normals;
    size_t VboCapacity = 0;

    void Push(const FVector2f& P, const FVector2f& UV, const FColor& C, float Mode, float P1 = 0.f,
              float P2 = 0.f, float P3 = 0.f)
    {
        Vertices.push_back({P.X, P.Y, UV.X, UV.Y, C.R, C.G, C.B, C.A, Mode, P1, P2, P3});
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

    void AddBox(const FSlateDrawElement& E);
    void AddLines(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddCustomVerts(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void AddText(const FSlateWindowElementList& List, const FSlateDrawElement& E);
    void Build(const FSlateWindowElementList& List);
};

void FSlateGLPainter::FImpl::AddBox(const FSlateDrawElement& E)
{
    const FColor C = ToSRGB(E.GetTint());
    if (C.A == 0 || E.GetSize().X <= 0.f || E.GetSize().Y <= 0.f)
    {
        return;
    }
    const FVector2f P0 = E.GetPosition();
    const FVector2f P1 = P0 + E.GetSize();
    const FVector2f Half = E.GetSize() * 0.5f;
    const FVector2f Centre = P0 + Half;
    const float Mode = E.IsRounded() ? ModeRoundedBox : ModeSolid;
    const float R = E.GetCornerRadius();
    const auto V = [&](float X, float Y)
    { return FGLVertex{X, Y, X - Centre.X, Y - Centre.Y, C.R, C.G, C.B, C.A, Mode, Half.X, Half.Y, R}; };
    Quad(V(P0.X, P0.Y), V(P1.X, P0.Y), V(P1.X, P1.Y), V(P0.X, P1.Y));
}

void FSlateGLPainter::FImpl::AddLines(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const auto Points = List.GetPoints(E);
    const FColor C = ToSRGB(E.GetTint());
    if (Points.size() < 2 || C.A == 0)
    {
        return;
    }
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
            return FGLVertex{Q.X, Q.Y, Side * Reach, 0.f, C.R, C.G, C.B, C.A, ModeLine, HalfWidth, 0.f, 0.f};
        };
        Quad(V(A, PrevOffset, -1.f), V(B, NextOffset, -1.f), V(B, NextOffset, 1.f), V(A, PrevOffset, 1.f));
        PrevOffset = NextOffset;
    }
}

void FSlateGLPainter::FImpl::AddCustomVerts(const FSlateWindowElementList& List, const FSlateDrawElement& E)
{
    const auto Verts = List.GetVertices(E);
    for (SlateIndex Index : List.GetIndices(E))
    {
        const FSlateVertex& Vertex = Verts[Index];
        Push(Vertex.Position, Vertex.TexCoords, Vertex.Color, ModeSolid);
    }
}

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
    const float Spacing = static_cast<float>(E.GetFont().LetterSpacing) * 0.001f * PixelSize;
    const float LineHeight = File->GetLineHeightEm() * PixelSize;
    float PenX = E.GetPosition().X;
    float Baseline = E.GetPosition().Y + File->GetAscenderEm() * PixelSize;
    const float Inv = 1.f / static_cast<float>(FSlateGlyphAtlas::Size);
    size_t Index = 0;
    while (Index < Text.size())
    {
        const uint32 CodePoint = DecodeUtf8(Text, Index);
        if (CodePoint == '\n')
        {
            PenX = E.GetPosition().X;
            Baseline += LineHeight;
            continue;
        }
        if (CodePoint == '\r')
        {
            continue;
        }
        const FSlateGlyphRef& Ref = File->GetGlyph(CodePoint);
        // Glyph bitmaps sit on whole pixels, so they stay as sharp as FreeType made them; the pen's
        // fraction of a pixel is rasterised into the bitmap. Rounding each glyph to the nearest
        // pixel instead moves neighbours up to a pixel closer or apart, which at HUD sizes (a gap
        // of one or two pixels) reads as broken words.
        const float Steps = static_cast<float>(FSlateGlyphAtlas::SubpixelSteps);
        const float Snapped = std::round(PenX * Steps) / Steps;
        const float X0 = std::floor(Snapped);
        const int32 Subpixel = static_cast<int32>((Snapped - X0) * Steps + 0.5f);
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
            { return FGLVertex{X, Y, U, W, C.R, C.G, C.B, C.A, ModeText, 0.f, 0.f, 0.f}; };
            Quad(V(Left, Top, U0, V0), V(Right, Top, U1, V0), V(Right, Bottom, U1, V1),
                 V(Left, Bottom, U0, V1));
        }
        PenX += Ref.AdvanceEm * PixelSize + Spacing;
    }
}

void FSlateGLPainter::FImpl::Build(const FSlateWindowElementList& List)
{
    Vertices.clear();
    List.GetPaintOrder(Order);
    for (int32 Index : Order)
    {
        const FSlateDrawElement& E = List[Index];
        switch (E.GetElementType())
        {
        case EElementType::Box:
            AddBox(E);
            break;
        case EElementType::Lines:
            AddLines(List, E);
            break;
        case EElementType::CustomVerts:
            AddCustomVerts(List, E);
            break;
        case EElementType::Text:
            AddText(List, E);
            break;
        }
    }
}

FSlateGLPainter::FSlateGLPainter() : Impl(std::make_unique<FImpl>()) {}

FSlateGLPainter::~FSlateGLPainter()
{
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

    glGenVertexArrays(1, &Impl->Vao);
    glGenBuffers(1, &Impl->Vbo);
    glBindVertexArray(Impl->Vao);
    glBindBuffer(GL_ARRAY_BUFFER, Impl->Vbo);
    const GLsizei Stride = sizeof(FGLVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<void*>(offsetof(FGLVertex, X)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, Stride, reinterpret_cast<void*>(offsetof(FGLVertex, U)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, Stride,
                          reinterpret_cast<void*>(offsetof(FGLVertex, R)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, Stride,
                          reinterpret_cast<void*>(offsetof(FGLVertex, Mode)));
    glBindVertexArray(0);

    glGenTextures(1, &Impl->AtlasTexture);
    glBindTexture(GL_TEXTURE_2D, Impl->AtlasTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, FSlateGlyphAtlas::Size, FSlateGlyphAtlas::Size, 0, GL_RED,
                 GL_UNSIGNED_BYTE, Impl->Atlas.GetPixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int32 First = 0, Rows = 0;
    Impl->Atlas.TakeDirtyRows(First, Rows);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FSlateGLPainter::Shutdown()
{
    if (!Impl->Program)
    {
        return;
    }
    glDeleteTextures(1, &Impl->AtlasTexture);
    glDeleteBuffers(1, &Impl->Vbo);
    glDeleteVertexArrays(1, &Impl->Vao);
    glDeleteProgram(Impl->Program);
    Impl->Program = 0;
    Impl->Vao = Impl->Vbo = Impl->AtlasTexture = 0;
    Impl->VboCapacity = 0;
}

void FSlateGLPainter::Draw(const FSlateWindowElementList& List, int32 Width, int32 Height)
{
    if (!Impl->Program || Width <= 0 || Height <= 0)
    {
        return;
    }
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
    if (Impl->Atlas.TakeDirtyRows(FirstRow, RowCount))
    {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(
            GL_TEXTURE_2D, 0, 0, FirstRow, FSlateGlyphAtlas::Size, RowCount, GL_RED, GL_UNSIGNED_BYTE,
            Impl->Atlas.GetPixels().data() + static_cast<size_t>(FirstRow) * FSlateGlyphAtlas::Size);
    }

    glViewport(0, 0, Width, Height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(Impl->Program);
    glUniform2f(Impl->ViewportUniform, static_cast<float>(Width), static_cast<float>(Height));
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(glGetUniformLocation(Impl->Program, "GlyphAtlas"), 0);
    glBindVertexArray(Impl->Vao);
    glBindBuffer(GL_ARRAY_BUFFER, Impl->Vbo);
    const size_t Bytes = Impl->Vertices.size() * sizeof(FGLVertex);
    if (Bytes > Impl->VboCapacity)
    {
        Impl->VboCapacity = Bytes * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(Impl->VboCapacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(Bytes), Impl->Vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(Impl->Vertices.size()));
    glBindVertexArray(0);
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_BLEND);
}
