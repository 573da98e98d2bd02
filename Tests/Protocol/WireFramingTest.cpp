// Framing and the payload reader's rules: the frame-length limits, split and merged frames, short
// reads that read as zeros and stay failed, and string terminators.

#include "Protocol/VQMessages.h"
#include "Protocol/VQWireFormat.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8> Header(uint32 Length, uint8 Type)
{
    return {static_cast<uint8>(Length), static_cast<uint8>(Length >> 8), static_cast<uint8>(Length >> 16),
            static_cast<uint8>(Length >> 24), Type};
}
} // namespace

TEST(WireFraming, FrameLengthLimits)
{
    struct FCase
    {
        uint32 Length;
        EVQFrameResult Expected;
    };
    for (const FCase& Case :
         {FCase{0, EVQFrameResult::BadLength}, FCase{1, EVQFrameResult::Frame},
          FCase{4194304, EVQFrameResult::NeedMore}, FCase{4194305, EVQFrameResult::BadLength},
          FCase{0xFFFFFFFF, EVQFrameResult::BadLength}})
    {
        FVQFrameView Frame;
        EXPECT_EQ(PeekFrame(Header(Case.Length, 2), Frame), Case.Expected) << Case.Length;
    }
    // The largest frame, whole.
    std::vector<uint8> Largest = Header(4194304, 6);
    Largest.resize(4194304 + 4, 0x20);
    FVQFrameView Frame;
    ASSERT_EQ(PeekFrame(Largest, Frame), EVQFrameResult::Frame);
    EXPECT_EQ(Frame.Payload.size(), 4194303u);
    // A receiver may take less than the protocol allows.
    EXPECT_EQ(PeekFrame(Header(1025, 6), Frame, 1024), EVQFrameResult::BadLength);
}

TEST(WireFraming, SplitAndMergedFrames)
{
    std::vector<uint8> Stream;
    AppendFrame(Stream, 10, std::vector<uint8>{1, 2, 3, 4});
    AppendFrame(Stream, 12, std::vector<uint8>{});
    FVQFrameView Frame;
    // Every cut inside the first frame waits for the rest.
    for (size_t Cut = 0; Cut < 9; ++Cut)
    {
        EXPECT_EQ(PeekFrame(std::span<const uint8>(Stream).first(Cut), Frame), EVQFrameResult::NeedMore)
            << Cut;
    }
    ASSERT_EQ(PeekFrame(Stream, Frame), EVQFrameResult::Frame);
    EXPECT_EQ(Frame.Type, 10);
    EXPECT_EQ(Frame.FrameBytes, 9u);
    ASSERT_EQ(PeekFrame(std::span<const uint8>(Stream).subspan(Frame.FrameBytes), Frame),
              EVQFrameResult::Frame);
    EXPECT_EQ(Frame.Type, 12);
    EXPECT_TRUE(Frame.Payload.empty());
}

TEST(WireFraming, ShortReadsReadAsZerosAndStayFailed)
{
    const std::vector<uint8> Bytes = {0x05, 0x00, 'a', 'b', 'c', 0x07};
    FVQWireReader Reader(Bytes);
    EXPECT_EQ(Reader.ReadString(), "");
    EXPECT_FALSE(Reader.IsOk()) << "five counted bytes, four there";
    EXPECT_EQ(Reader.GetCursor(), 2u) << "a read that does not fit leaves the cursor";
    EXPECT_EQ(Reader.ReadUInt8(), 0) << "later reads give 0 even where a byte is left";

    // An empty payload: a welcome of zeros and no players.
    FVQWelcomeMessage Welcome;
    EXPECT_FALSE(Welcome.Decode({}));
    EXPECT_EQ(Welcome.PlayerId, 0);
    EXPECT_EQ(Welcome.UdpToken, 0u);
    EXPECT_TRUE(Welcome.ServerName.empty());
    EXPECT_TRUE(Welcome.Players.empty());

    // A welcome announcing three players but carrying one keeps the one.
    FVQWelcomeMessage Full;
    Full.Players = {{1, "A", "V", FLinearColor::White}};
    std::vector<uint8> Payload = Full.Encode();
    Payload[Payload.size() - 1 - (2 + 3 + 3 + 4)] = 3;
    FVQWelcomeMessage Partial;
    EXPECT_FALSE(Partial.Decode(Payload));
    ASSERT_EQ(Partial.Players.size(), 1u);
    EXPECT_EQ(Partial.Players[0].Name, "A");
}

TEST(WireFraming, StringsDropOneTerminatorAndCutAtTheCountLimit)
{
    const std::vector<uint8> Terminated = {0x03, 0x00, 'a', 'b', 0x00, 0x00, 0x00};
    FVQWireReader Reader(Terminated);
    EXPECT_EQ(Reader.ReadString(), "ab");
    EXPECT_EQ(Reader.ReadString(), "") << "a count of 0 is the empty string";
    EXPECT_TRUE(Reader.IsOk());

    FVQWireWriter Writer;
    Writer.WriteString(FString(70000, 'x'));
    EXPECT_EQ(Writer.Bytes.size(), 2u + 65535u);
    EXPECT_EQ(Writer.Bytes[0], 0xFF);
    EXPECT_EQ(Writer.Bytes[1], 0xFF);
}
