// The wire format against bytes written out by hand from the protocol's tables, so that a fault the
// client and the server would share cannot hide: every message in both directions, the car-state
// datagram and the server query with its reply.

#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQWireFormat.h"

#include <gtest/gtest.h>

namespace
{
using FBytes = std::vector<uint8>;

// Expected frames start with a four-byte little-endian length that counts the type byte and the
// payload but not itself. A ping with its 4 payload bytes therefore has length 5 and takes 9 bytes
// in all.
FBytes Frame(EVQMessageType Type, const FBytes& Payload)
{
    FBytes Out;
    AppendFrame(Out, uint8(Type), Payload);
    return Out;
}

// Joins the parts in order, so that an expected message can be laid out field by field. The length
// in the first part is written by hand and not worked out here: changing a later part means
// changing that length too.
FBytes Concat(std::initializer_list<FBytes> Parts)
{
    FBytes Out;
    for (const FBytes& Part : Parts)
    {
        Out.insert(Out.end(), Part.begin(), Part.end());
    }
    return Out;
}

// 'V' 'o' 'r' 't' 'i' 'c' 'e' with its count.
const FBytes Vortice = {0x07, 0x00, 0x56, 0x6F, 0x72, 0x74, 0x69, 0x63, 0x65};
// Linear (0.5, 0.214041, 0, 0.5): sRGB bytes BC 7F 00, alpha 80; the uint32 0xBC7F0080 little-endian.
const FLinearColor Paint(0.5f, 0.214041f, 0.f, 0.5f);
// As the value goes out lowest byte first, alpha leads and red comes last. Alpha is scaled without
// the sRGB curve: 0.5 * 255 = 127.5 becomes 128, 0x80.
const FBytes PaintBytes = {0x80, 0x00, 0x7F, 0xBC};
} // namespace

TEST(WireProtocolGolden, ClientMessages)
{
    FVQJoinMessage Join;
    Join.PlayerName = "Jo";
    Join.PasswordProof = "";
    Join.Vehicle = "Vortice";
    Join.Paint = Paint;
    // The length 0x16 is 22: 1 for the type, 2 for the number after it, 4 for "Jo", 2 for the
    // empty proof, 9 for the vehicle and 4 for the paint. The test sets no field for that number,
    // 2; Encode supplies it.
    EXPECT_EQ(Frame(EVQMessageType::Join, Join.Encode()), Concat({{0x16, 0x00, 0x00, 0x00, 0x01},
                                                                  {0x02, 0x00},
                                                                  {0x02, 0x00, 'J', 'o'},
                                                                  {0x00, 0x00},
                                                                  Vortice,
                                                                  PaintBytes}));

    EXPECT_EQ(Frame(EVQMessageType::Chat, EncodeTextPayload("hi")),
              (FBytes{0x05, 0x00, 0x00, 0x00, 0x06, 0x02, 0x00, 'h', 'i'}));

    // Each list carries its own uint16 count. The length 0x0F is 1 type byte, 2 + 6 for one rest
    // length (uint16 index and float) and 2 + 4 for two beams. Beam 258 is 0x0102 and goes out as
    // 02 01, so a beam index cut to one byte or swapped would show.
    FVQDamageLists Damage;
    Damage.RestLengths = {{7, 1.5f}};
    Damage.BrokenBeams = {3, 258};
    FVQWireWriter Writer;
    Damage.Write(Writer);
    EXPECT_EQ(Frame(EVQMessageType::Damage, Writer.Bytes),
              (FBytes{0x0F, 0x00, 0x00, 0x00, 0x07, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x02,
                      0x00, 0x03, 0x00, 0x02, 0x01}));

    EXPECT_EQ(Frame(EVQMessageType::Reset, EncodeUInt8Payload(1)),
              (FBytes{0x02, 0x00, 0x00, 0x00, 0x08, 0x01}));
    EXPECT_EQ(Frame(EVQMessageType::Ping, EncodeUInt32Payload(0x01020304)),
              (FBytes{0x05, 0x00, 0x00, 0x00, 0x09, 0x04, 0x03, 0x02, 0x01}));
}

TEST(WireProtocolGolden, ServerMessages)
{
    FVQWelcomeMessage Welcome;
    Welcome.PlayerId = 3;
    Welcome.UdpToken = 0x11223344;
    Welcome.ServerName = "S";
    Welcome.MapId = "Harbor";
    Welcome.Motd = "";
    Welcome.Players = {{3, "Jo", "Vortice", FLinearColor::White}};
    // The number of players is a single byte, the 0x01 before the player's id, unlike the two-byte
    // counts of the strings.
    const FBytes WelcomePayload = Concat({{0x03, 0x00, 0x44, 0x33, 0x22, 0x11},
                                          {0x01, 0x00, 'S'},
                                          {0x06, 0x00, 'H', 'a', 'r', 'b', 'o', 'r'},
                                          {0x00, 0x00},
                                          {0x01, 0x03, 0x00, 0x02, 0x00, 'J', 'o'},
                                          Vortice,
                                          {0xFF, 0xFF, 0xFF, 0xFF}});
    EXPECT_EQ(Welcome.Encode(), WelcomePayload);
    FVQWelcomeMessage Decoded;
    ASSERT_TRUE(Decoded.Decode(WelcomePayload));
    EXPECT_EQ(Decoded.PlayerId, 3);
    EXPECT_EQ(Decoded.UdpToken, 0x11223344u);
    EXPECT_EQ(Decoded.MapId, "Harbor");
    // Stops the test on a wrong count, because the next checks index the first player.
    ASSERT_EQ(Decoded.Players.size(), 1u);
    EXPECT_EQ(Decoded.Players[0].Vehicle, "Vortice");
    EXPECT_TRUE(Decoded.Players[0].Color.Equals(FLinearColor::White));

    // White is FF in all four channels and cannot reveal swapped ones; Paint has four different
    // bytes and can.
    FVQWireWriter Joined;
    FVQWirePlayer{9, "A", "Vortice", Paint}.Write(Joined);
    EXPECT_EQ(Joined.Bytes, Concat({{0x09, 0x00, 0x01, 0x00, 'A'}, Vortice, PaintBytes}));
    FVQWireReader Reader(Joined.Bytes);
    FVQWirePlayer Player;
    Player.Read(Reader);
    // Read reports nothing itself; a short read shows in the reader, and its fields would be
    // zeros.
    ASSERT_TRUE(Reader.IsOk());
    // sRGB 0xBC back to linear is 0.5 within a byte's step.
    EXPECT_NEAR(Player.Color.R, 0.5f, 0.003f);
    EXPECT_NEAR(Player.Color.G, 0.214041f, 0.003f);
    // Alpha comes back as 128 / 255, about 0.50196, and not as the 0.5 that was written; the tight
    // tolerance would reject 0.5.
    EXPECT_NEAR(Player.Color.A, 128.f / 255.f, 1e-6f);

    EXPECT_EQ(EncodeTextPayload("no"), (FBytes{0x02, 0x00, 'n', 'o'})); // Rejected, Kicked, Notice
    EXPECT_EQ(EncodePlayerLeft(0x0102), (FBytes{0x02, 0x01}));
    EXPECT_EQ(EncodeServerChat(0xFFFF, "x"), (FBytes{0xFF, 0xFF, 0x01, 0x00, 'x'}));
    FVQDamageLists Damage;
    Damage.BrokenBeams = {5};
    // The empty rest-length list still writes its count of 0, the two zero bytes between the
    // player id and the beam count.
    EXPECT_EQ(EncodePlayerDamage(4, Damage), (FBytes{0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x05, 0x00}));
    EXPECT_EQ(EncodePlayerReset(4, 1), (FBytes{0x04, 0x00, 0x01}));
    EXPECT_EQ(Frame(EVQMessageType::Pong, EncodeUInt32Payload(7)),
              (FBytes{0x05, 0, 0, 0, 0x0A, 0x07, 0, 0, 0}));
    // Index 4 is the type byte, just after the length; it is there even with an empty payload, as
    // the length is then 1.
    EXPECT_EQ(Frame(EVQMessageType::Kicked, {})[4], 0x0B);
    EXPECT_EQ(Frame(EVQMessageType::Notice, {})[4], 0x0C);
    // The challenge bytes follow the type without a count: the frame's length, 0x11 = 16 + 1, is
    // what tells their number.
    const FBytes Challenge(16, 0xAB);
    EXPECT_EQ(Frame(EVQMessageType::Challenge, Challenge),
              Concat({{0x11, 0x00, 0x00, 0x00, 0x0D}, Challenge}));
}

TEST(WireProtocolGolden, CarStateDatagram)
{
    FVQCarStateDatagram State;
    State.PlayerId = 2;
    State.UdpToken = 0xAABBCCDD;
    State.Sequence = 1;
    State.SendTime = 1.f;
    State.Position = {1.5f, -2.f, 0.5f};
    State.Rotation = {0, 0, 0, 32767};
    State.Velocity = {10.f, 0.f, 0.f};
    State.Steer = -127;
    State.Throttle = 255;
    State.Brake = 0;
    State.Handbrake = 0;
    State.Gear = -1;
    State.EngineRpm = 3000;
    const FBytes Golden = {0x56, 0x02, 0x02, 0x00, 0xDD, 0xCC, 0xBB, 0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x80, 0x3F, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81, 0xFF, 0x00, 0x00, 0xFF, 0xB8, 0x0B};
    // The fields add up to 55: 2 for magic and type, 2 id, 4 token, 4 sequence, 4 time, 12
    // position, 8 rotation, 12 velocity, 5 single-byte controls and 2 engine speed. The cut to 54
    // bytes below relies on this size.
    ASSERT_EQ(Golden.size(), 55u);
    const auto Encoded = State.Encode();
    EXPECT_EQ(FBytes(Encoded.begin(), Encoded.end()), Golden);

    const auto Decoded = FVQCarStateDatagram::Decode(Golden);
    ASSERT_TRUE(Decoded);
    EXPECT_EQ(Decoded->Steer, -127);
    EXPECT_EQ(Decoded->Gear, -1);
    // Exact comparison works because -2 has an exact float form and travels as its raw four bytes.
    EXPECT_EQ(Decoded->Position[1], -2.f);
    // One byte short (the engine speed incomplete), a wrong magic or a wrong type: nothing.
    EXPECT_FALSE(FVQCarStateDatagram::Decode(std::span<const uint8>(Golden).first(54)));
    FBytes Wrong = Golden;
    Wrong[0] = 0x55;
    EXPECT_FALSE(FVQCarStateDatagram::Decode(Wrong));
    // Starting again from the golden bytes restores the magic, so that the type alone is wrong.
    Wrong = Golden;
    // 16 is 0x10, the type of the server query: a known type under the right magic is still
    // refused here.
    Wrong[1] = 16;
    EXPECT_FALSE(FVQCarStateDatagram::Decode(Wrong));
}

TEST(WireProtocolGolden, ServerQueryAndReply)
{
    const auto Query = FVQServerQuery::Encode(0x00007ABC);
    // The query is filled with zeros to 64 bytes; magic, type and the four-byte nonce take the
    // first six.
    FBytes Golden(64, 0);
    Golden[0] = 0x56;
    Golden[1] = 0x10;
    Golden[2] = 0xBC;
    Golden[3] = 0x7A;
    EXPECT_EQ(FBytes(Query.begin(), Query.end()), Golden);
    EXPECT_EQ(FVQServerQuery::Decode(Golden), 0x7ABCu);
    // Five bytes end one short of the complete nonce.
    EXPECT_FALSE(FVQServerQuery::Decode(std::span<const uint8>(Golden).first(5)));

    FVQServerReply Reply;
    Reply.Nonce = 5;
    Reply.Server = {47010, "ab", "S", "Harbor", "", "0.1.0", 1, 8, false};
    // The reply is compared as bytes, so the order of the keys and the absence of spaces are part
    // of what is expected.
    const FString Json = R"({"port":47010,"id":"ab","name":"S","map":"Harbor","motd":"","version":"0.1.0",)"
                         R"("players":1,"maxPlayers":8,"password":false})";
    // The high byte of the text's count is fixed at 0, which holds while the JSON stays under 256
    // bytes.
    FBytes ReplyGolden = {0x56, 0x11, 0x05, 0x00, 0x00, 0x00, static_cast<uint8>(Json.size()), 0x00};
    ReplyGolden.insert(ReplyGolden.end(), Json.begin(), Json.end());
    EXPECT_EQ(Reply.Encode(), ReplyGolden);

    // A reply with keys missing reads them as empty, 0 or false; a text that is not an object fails.
    FVQWireWriter Sparse;
    Sparse.WriteBytes(FBytes{0x56, 0x11, 0x09, 0x00, 0x00, 0x00});
    Sparse.WriteString(R"({"name":"X","password":true})");
    const auto Decoded = FVQServerReply::Decode(Sparse.Bytes);
    ASSERT_TRUE(Decoded);
    EXPECT_EQ(Decoded->Nonce, 9u);
    EXPECT_EQ(Decoded->Server.Name, "X");
    EXPECT_EQ(Decoded->Server.Port, 0);
    EXPECT_TRUE(Decoded->Server.bPassword);
    FVQWireWriter NotObject;
    NotObject.WriteBytes(FBytes{0x56, 0x11, 0, 0, 0, 0});
    // An array is valid JSON, so this tests the demand for an object and not the parsing.
    NotObject.WriteString("[1]");
    EXPECT_FALSE(FVQServerReply::Decode(NotObject.Bytes));
}
