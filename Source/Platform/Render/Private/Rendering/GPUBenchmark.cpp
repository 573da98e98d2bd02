/*
 * Measures how fast the GPU fills pixels by drawing blended full-target passes into an off-screen
 * target and timing them with a GL timer query. Run loads and builds the test program, warms it
 * up, then draws in batches until the pass count or the time budget is reached, and Score turns
 * pixels and seconds into a number. It needs a current GL context, and returns -1 on failure.
 */
#include "Rendering/GPUBenchmark.h"

#include "HAL/PlatformTime.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Rendering/GLProgram.h"
#include "Rendering/RenderWindow.h"

#include <epoxy/gl.h>

#include <memory>

namespace
{
constexpr int32 PassesPerQuery = 4;
} // namespace

float FGPUBenchmark::Score(double Pixels, double GPUSeconds)
{
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(Pixels > 0.0) || !(GPUSeconds > 0.0))
    {
        return -1.f;
    }
    // Linear in fill rate: exactly ReferencePixelsPerSecond scores 100, twice that rate 200.
    return float(100.0 * (Pixels / GPUSeconds) / ReferencePixelsPerSecond);
}

float FGPUBenchmark::Run(float WorkScale, FString& OutError)
{
    const FString Dir = FPaths::Combine({FPaths::ProjectContentDir(), "Shaders", "Benchmark"});
    FString VertexText, FragmentText;
    const FString VertexPath = FPaths::Combine({Dir, "FillTest.vert"});
    const FString FragmentPath = FPaths::Combine({Dir, "FillTest.frag"});
    if (!FFileHelper::LoadFileToString(VertexText, VertexPath) ||
        !FFileHelper::LoadFileToString(FragmentText, FragmentPath))
    {
        OutError = Dir + ": cannot read the benchmark shaders";
        return -1.f;
    }
    // GLSL wants the version line first. As a source string of its own it leaves the line numbers
    // of the shader file unchanged in compile errors.
    const FString Version = "#version 330 core\n";
    FGLProgram Program;
    if (!Program.Build({Version, VertexText}, {"version", VertexPath}, {Version, FragmentText},
                       {"version", FragmentPath}, OutError))
    {
        return -1.f;
    }
    std::unique_ptr<FOffscreenTarget> Target = FOffscreenTarget::Create(TargetSize, TargetSize, OutError);
    if (!Target)
    {
        return -1.f;
    }
    // Errors left by earlier work are not this test's.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    GLint PreviousFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &PreviousFramebuffer);
    GLint PreviousViewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, PreviousViewport);
    const GLboolean bBlend = glIsEnabled(GL_BLEND);
    const GLboolean bDepth = glIsEnabled(GL_DEPTH_TEST);

    // The core profile refuses to draw without a vertex array bound, even though this one has no
    // attributes set up.
    GLuint VertexArray = 0;
    glGenVertexArrays(1, &VertexArray);
    GLuint Query = 0;
    glGenQueries(1, &Query);
    glBindFramebuffer(GL_FRAMEBUFFER, Target->GetFramebuffer());
    glViewport(0, 0, TargetSize, TargetSize);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(Program.Id);
    glBindVertexArray(VertexArray);
    const GLint PassLocation = glGetUniformLocation(Program.Id, "Pass");
    // Warm-up: shader compilation in the driver is not part of the score.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Waits until the warm-up draw is finished, so its cost falls before Start and outside the
    // first query.
    glFinish();

    // At least one batch is asked for. The loop steps by whole batches, so a count of 10 draws 12
    // passes.
    const int32 Passes =
        FMath::Max(PassesPerQuery, int32(float(PassesPerWorkScale) * FMath::Clamp(WorkScale, 0.01f, 10.f)));
    const double PixelsPerPass = double(TargetSize) * double(TargetSize);
    const double Start = FPlatformTime::Seconds();
    double GPUSeconds = 0.0;
    double Pixels = 0.0;
    // The budget is checked between batches only. Stopping early still gives a valid score,
    // because pixels and time are added up together for the batches that ran.
    for (int32 Done = 0; Done < Passes && FPlatformTime::Seconds() - Start < MaxSeconds;
         Done += PassesPerQuery)
    {
        glBeginQuery(GL_TIME_ELAPSED, Query);
        for (int32 I = 0; I < PassesPerQuery; ++I)
        {
            glUniform1f(PassLocation, float(Done + I));
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glEndQuery(GL_TIME_ELAPSED);
        GLuint64 Nanoseconds = 0;
        // Waits for the batch: the next one starts on an idle GPU, and the time budget holds.
        glGetQueryObjectui64v(Query, GL_QUERY_RESULT, &Nanoseconds);
        GPUSeconds += double(Nanoseconds) * 1e-9;
        Pixels += PixelsPerPass * PassesPerQuery;
    }

    glDeleteQueries(1, &Query);
    glDeleteVertexArrays(1, &VertexArray);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(PreviousFramebuffer));
    glViewport(PreviousViewport[0], PreviousViewport[1], PreviousViewport[2], PreviousViewport[3]);
    bBlend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    bDepth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    // Checked after the state is put back, so a failed test leaves by the same cleanup as a good
    // one.
    if (glGetError() != GL_NO_ERROR)
    {
        OutError = "the GL fill test failed";
        return -1.f;
    }
    const float Result = Score(Pixels, GPUSeconds);
    if (Result < 0.f)
    {
        OutError = "the GPU timer reported no time";
    }
    return Result;
}
