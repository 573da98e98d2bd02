// Accessor offsets and counts are outside input: ones whose sums wrap round past the end of the
// address space are refused by the skinned mesh loader as well, instead of being read from just
// before the buffer.

#include "Engine/SkeletalMesh.h"
#include "Engine/SkeletalMeshLoader.h"

#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
constexpr uint64_t NearlyAll = UINT64_MAX - 7;
} // namespace

TEST(SkeletalMesh, AccessorBoundsThatWrapRoundAreRefused)
{
    using nlohmann::json;
    // The position accessor (the second one, after the inverse bind matrices) and its view.
    struct FCase
    {
        const char* Name;
        void (*Break)(json&);
    };
    const FCase Cases[] = {
        {"HugeAccessorOffset", [](json& G) { G["accessors"][1]["byteOffset"] = NearlyAll; }},
        {"HugeViewOffset", [](json& G) { G["bufferViews"][1]["byteOffset"] = NearlyAll; }},
        {"HugeCount", [](json& G) { G["accessors"][1]["count"] = UINT64_MAX / 12 + 2; }},
    };
    for (const FCase& Case : Cases)
    {
        json Gltf = json::parse(FSkinFixture::Bar().ToJson());
        ASSERT_EQ(Gltf["accessors"][1]["type"], "VEC3");
        Case.Break(Gltf);
        FString Error;
        EXPECT_EQ(FSkeletalMeshLoader::LoadFromFile(FSkinFixture::WriteText(Case.Name, Gltf.dump()),
                                                    FName(Case.Name), Error),
                  nullptr)
            << Case.Name;
        EXPECT_NE(Error.find("past its buffer"), FString::npos) << Case.Name << ": " << Error;
    }
}
