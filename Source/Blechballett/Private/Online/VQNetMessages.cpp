// The multiplayer client's side of the wire protocol: reading and framing TCP, the messages it
// handles, and the ones it sends.

#include "Engine/World.h"
#include "Kismet/GameplayStatics.h"
#include "Online/Sockets.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQNetText.h"
#include "UObject/Casts.h"
#include "VQGameInstance.h"
#include "VQNetSubsystem.h"
#include "VQUserSettings.h"
#include "VQVehicle.h"

// Turns the TCP byte stream into session state and back. ReceiveTcp appends socket bytes to
// ReceiveBuffer, cuts frames from it and hands them to HandleMessage, which updates the player
// list, chat lines, ping and remote cars. Outgoing messages pass through SendMessage, which frames
// them into SendQueue, and FlushOutput moves that queue to the socket as far as it accepts. A
// session opens with a challenge, answered by a join with the password proof; the welcome then
// sets the state to Joined and loads the server's map.
#define LOCTEXT_NAMESPACE "VQNet"

DEFINE_LOG_CATEGORY_STATIC(LogVQNet, Log);

namespace
{
FString CleanName(FStringView Text)
{
    return SanitizeNetText(Text, VQNetTextLimits::PlayerName);
}

FString CleanMessage(FStringView Text)
{
    return SanitizeNetText(Text, VQNetTextLimits::Message);
}

// Name and vehicle are cleaned before they enter the player list, since chat lines, log output and
// car spawning read them from there.
FVQNetPlayer ToNetPlayer(const FVQWirePlayer& Player)
{
    return {Player.Id, CleanName(Player.Name), SanitizeNetText(Player.Vehicle, VQNetTextLimits::Vehicle),
            Player.Color};
}
} // namespace

// Works in two stages: drain the socket into ReceiveBuffer, then handle the complete frames in it.
// A frame split over several reads stays buffered until a later call brings the rest.
void UVQNetSubsystem::ReceiveTcp()
{
    if (!TcpSocket)
    {
        return;
    }
    std::array<uint8, 16384> Chunk{};
    int32 Total = 0;
    uint32 Pending = 0;
    // The limit is tested before a read, so a tick can overshoot it by less than one chunk of
    // 16384 bytes. What is left waits in the socket.
    while (Total < MaxTcpBytesPerTick && TcpSocket->HasPendingData(Pending))
    {
        int32 Read = 0;
        if (!TcpSocket->Recv(Chunk.data(), static_cast<int32>(Chunk.size()), Read) || Read <= 0)
        {
            // A failed or empty read ends only the reading; frames already buffered are still
            // handled below.
            break;
        }
        ReceiveBuffer.insert(ReceiveBuffer.end(), Chunk.begin(), Chunk.begin() + Read);
        Total += Read;
    }
    // Start of the first unhandled frame. With frames of 10 and 20 bytes and 5 bytes of a third
    // buffered, it goes 0, 10, 30; then PeekFrame needs more and the erase at the end keeps those
    // 5 bytes.
    size_t Offset = 0;
    for (;;)
    {
        FVQFrameView Frame;
        const EVQFrameResult Result = PeekFrame(std::span<const uint8>(ReceiveBuffer).subspan(Offset), Frame);
        if (Result == EVQFrameResult::BadLength)
        {
            // After a bad length there is no telling where the next frame begins, so the stream
            // cannot be picked up again.
            Fail(LOCTEXT("Proto", "Ungültige Daten vom Server."));
            return;
        }
        if (Result == EVQFrameResult::NeedMore)
        {
            break;
        }
        // Copied out: the handler may end the session, which empties nothing here but may start
        // another one that reuses the buffer.
        const std::vector<uint8> Payload(Frame.Payload.begin(), Frame.Payload.end());
        Offset += Frame.FrameBytes;
        HandleMessage(Frame.Type, Payload);
        // Once the state is None, frames still in the buffer are left unhandled. Returning here
        // also skips the erase below, whose Offset need not fit the buffer any more.
        if (ConnectionState == EVQConnectionState::None)
        {
            return;
        }
    }
    // Compacted once per tick rather than once per frame: the same bytes stay, in less copying.
    ReceiveBuffer.erase(ReceiveBuffer.begin(), ReceiveBuffer.begin() + static_cast<std::ptrdiff_t>(Offset));
}

void UVQNetSubsystem::SendMessage(uint8 Type, std::span<const uint8> Payload)
{
    if (!TcpSocket)
    {
        return;
    }
    const size_t FrameSize = Payload.size() + VQProtocol::FrameHeaderSize;
    if (SendQueue.size() + FrameSize > MaxQueuedOutput)
    {
        // Whole messages are dropped, never parts of one, so the stream stays framed.
        return;
    }
    AppendFrame(SendQueue, Type, Payload);
    FlushOutput();
}

// Sends from the front of SendQueue until it is empty or the socket takes no more. With 1000 bytes
// queued and 600 accepted, the last 400 move to the front.
void UVQNetSubsystem::FlushOutput()
{
    size_t Sent = 0;
    while (TcpSocket && Sent < SendQueue.size())
    {
        int32 Count = 0;
        if (!TcpSocket->Send(SendQueue.data() + Sent, static_cast<int32>(SendQueue.size() - Sent), Count) ||
            Count <= 0)
        {
            break;
        }
        Sent += static_cast<size_t>(Count);
    }
    // What the socket did not take waits for the next tick: a partly sent frame dropped would leave
    // the server reading the next message from the middle of this one.
    SendQueue.erase(SendQueue.begin(), SendQueue.begin() + static_cast<std::ptrdiff_t>(Sent));
}

// The reader consumes the payload in order, so a case must read its fields in wire order. Cases
// that pass on Payload let the receiver decode from the first byte. Unknown types are ignored.
void UVQNetSubsystem::HandleMessage(uint8 Type, std::span<const uint8> Payload)
{
    FVQWireReader Reader(Payload);
    switch (Type)
    {
    case uint8(EVQMessageType::Challenge):
        HandleChallenge(Payload);
        break;
    case uint8(EVQMessageType::Welcome):
        HandleWelcome(Payload);
        break;
    case uint8(EVQMessageType::Rejected):
        Fail(FText::Format(LOCTEXT("Rejected", "Abgelehnt: {0}"), CleanMessage(Reader.ReadString())));
        break;
    case uint8(EVQMessageType::Kicked):
        Fail(FText::Format(LOCTEXT("Kicked", "Vom Server entfernt: {0}"), CleanMessage(Reader.ReadString())));
        break;
    case uint8(EVQMessageType::PlayerJoined):
    {
        FVQWirePlayer Player;
        Player.Read(Reader);
        FVQNetPlayer Joined = ToNetPlayer(Player);
        // A repeated join replaces the old entry. Removing it first also keeps that entry from
        // counting against MaxPlayers.
        std::erase_if(Players, [&](const FVQNetPlayer& Entry) { return Entry.Id == Joined.Id; });
        if (Players.size() >= static_cast<size_t>(MaxPlayers))
        {
            break;
        }
        // Built before the move below, which may leave the name empty.
        AddChatLine(fmt::format("{} ist beigetreten.", Joined.Name));
        Players.push_back(std::move(Joined));
        break;
    }
    case uint8(EVQMessageType::PlayerLeft):
    {
        const int32 Id = Reader.ReadUInt16();
        // The pointer leads into Players, so the name must be used before the entry is erased.
        if (const FVQNetPlayer* Player = FindPlayer(Id))
        {
            AddChatLine(fmt::format("{} hat das Spiel verlassen.", Player->Name));
        }
        std::erase_if(Players, [&](const FVQNetPlayer& Entry) { return Entry.Id == Id; });
        // Drops the record along with the actor, so pose and pending damage do not pass to a later
        // player with the same id.
        DestroyRemoteCar(Id);
        break;
    }
    case uint8(EVQMessageType::Chat):
    {
        const int32 Sender = Reader.ReadUInt16();
        const FString Text = CleanMessage(Reader.ReadString());
        if (Sender == VQProtocol::ServerSenderId)
        {
            AddChatLine(fmt::format("[Server] {}", Text), true);
        }
        else
        {
            const FVQNetPlayer* Player = FindPlayer(Sender);
            AddChatLine(fmt::format("{}: {}", Player ? Player->Name : FString("?"), Text), true);
        }
        break;
    }
    case uint8(EVQMessageType::Notice):
        AddChatLine(fmt::format("[Server] {}", CleanMessage(Reader.ReadString())));
        break;
    case uint8(EVQMessageType::Damage):
        ReceiveDamage(Payload);
        break;
    case uint8(EVQMessageType::Reset):
    {
        const int32 Id = Reader.ReadUInt16();
        const uint8 Flag = Reader.ReadUInt8();
        const auto Found = RemoteCars.find(Id);
        // A record can exist before its car is spawned, so the actor is checked as well as the
        // lookup.
        AVQVehicle* Car = Found != RemoteCars.end() ? Found->second.Actor.Get() : nullptr;
        if (Car && Flag != 0)
        {
            Car->ResetVehicle(true);
            // The stored pose dates from before the reset. With the flag cleared, DriveRemoteCar
            // does not pull the car back there, and the next accepted datagram sets it again.
            Found->second.bHasState = false;
        }
        break;
    }
    case uint8(EVQMessageType::Pong):
    {
        const uint32 Value = Reader.ReadUInt32();
        // The difference survives a wrap of the 32-bit millisecond count: 5 minus 4294967290 gives
        // 11. A negative result becomes 0.
        PingMs = std::max(0, static_cast<int32>(GetClockMilliseconds() - Value));
        break;
    }
    default:
        break;
    }
}

// The password proof is computed over the payload bytes, so a challenge of another size, or one
// outside the handshake, gets no answer.
void UVQNetSubsystem::HandleChallenge(std::span<const uint8> Payload)
{
    if (ConnectionState != EVQConnectionState::Handshake || Payload.size() != VQProtocol::ChallengeSize)
    {
        return;
    }
    FVQJoinMessage Join;
    const UVQUserSettings* Settings = UVQUserSettings::Get();
    Join.PlayerName = Settings ? Settings->PlayerName : FString("Fahrer");
    Join.PasswordProof = MakePasswordProof(Password, Payload);
    Join.Vehicle = UVQGameInstance::GetSelectedVehicleId();
    Join.Paint = Settings ? Settings->PaintColor : FLinearColor(1.f, 0.f, 0.f, 1.f);
    SendMessage(uint8(EVQMessageType::Join), Join.Encode());
}

// Takes over the identity the server assigned. SendCarState stamps LocalPlayerId and UdpToken on
// its datagrams, so both must come from the current welcome.
void UVQNetSubsystem::HandleWelcome(std::span<const uint8> Payload)
{
    FVQWelcomeMessage Welcome;
    Welcome.Decode(Payload);
    LocalPlayerId = Welcome.PlayerId;
    UdpToken = Welcome.UdpToken;
    ServerName = SanitizeNetText(Welcome.ServerName, VQNetTextLimits::ServerName);
    ServerMap = SanitizeNetText(Welcome.MapId, VQNetTextLimits::Vehicle);
    Motd = CleanMessage(Welcome.Motd);
    Players.clear();
    for (const FVQWirePlayer& Player : Welcome.Players)
    {
        Players.push_back(ToNetPlayer(Player));
    }
    ConnectionState = EVQConnectionState::Joined;
    UE_LOG(LogVQNet, Log, "Joined \"{}\" as player {} with {} players, map {}", ServerName, LocalPlayerId,
           Players.size(), ServerMap);
    if (!Motd.empty())
    {
        AddChatLine(fmt::format("[Server] {}", Motd));
    }
    auto* GameInstance = Cast<UVQGameInstance>(GetGameInstance());
    if (!GameInstance)
    {
        return;
    }
    const FVQMapInfo* Found = UVQGameInstance::FindMap(ServerMap);
    // An unknown map id falls back to the first known map, which needs a list that is not empty.
    // CurrentMapId then names the map loaded, while ServerMap keeps the server's id.
    const FVQMapInfo& Map = Found ? *Found : UVQGameInstance::GetMaps().front();
    GameInstance->SessionMode = EVQSessionMode::Client;
    GameInstance->CurrentMapId = Map.Id;
    UGameplayStatics::OpenLevel(GameInstance, Map.Path, true, UVQGameInstance::GameModeOptions);
}

void UVQNetSubsystem::SendChat(FStringView Text)
{
    if (Text.empty())
    {
        return;
    }
    SendMessage(uint8(EVQMessageType::Chat),
                EncodeTextPayload(TruncateUtf16(Text, VQNetTextLimits::ChatUnits)));
}

void UVQNetSubsystem::SendReset(uint8 Flag)
{
    if (IsInSession())
    {
        SendMessage(uint8(EVQMessageType::Reset), EncodeUInt8Payload(Flag));
    }
}

// ChatLinesReceived is not lowered by trimming, so it still shows that a line was added when the
// size of ChatLines stays the same.
void UVQNetSubsystem::AddChatLine(FString Line, bool bTrimToChatLimit)
{
    UE_LOG(LogVQNet, Log, "Chat: {}", Line);
    ChatLines.push_back(std::move(Line));
    ++ChatLinesReceived;
    if (bTrimToChatLimit && ChatLines.size() > static_cast<size_t>(MaxChatLines))
    {
        ChatLines.erase(ChatLines.begin());
    }
    // Notices, joins and leaves do not trim; this bounds them all the same.
    if (ChatLines.size() > static_cast<size_t>(HardMaxChatLines))
    {
        ChatLines.erase(ChatLines.begin(), ChatLines.end() - HardMaxChatLines);
    }
}

// Returns null for an unknown id. The pointer is good only until Players is changed.
const FVQNetPlayer* UVQNetSubsystem::FindPlayer(int32 PlayerId) const
{
    for (const FVQNetPlayer& Player : Players)
    {
        if (Player.Id == PlayerId)
        {
            return &Player;
        }
    }
    return nullptr;
}

#undef LOCTEXT_NAMESPACE
