/*
 * Runs a game server beside the test and drives clients against it step by step. FServerRun starts
 * the server before handing its loop to a thread; from then on tests influence it through sockets,
 * the fake clock and Stop. Clients have no thread: data reaches Frames and Datagrams only inside
 * Poll, which WaitFor and Join call repeatedly. Recorded frames are never removed, so Count and
 * WaitFor see the whole history. Join has to succeed before SendCarState has a valid id and token
 * to send.
 */
#pragma once

// The dedicated server in-process on 127.0.0.1 with an ephemeral port, its loop on a thread of its
// own, and scripted clients that speak the protocol over real sockets.

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Online/Sockets.h"
#include "Protocol/VQDatagrams.h"
#include "Protocol/VQMessages.h"
#include "Protocol/VQPasswordProof.h"
#include "Support/VQScriptedPeer.h"
#include "VQGameServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <pthread.h>
#include <thread>

// The clock and the thread both capture this, so the object must stay where it was built; its
// atomic member already rules out copying and moving.
class FServerRun
{
public:
    // Overrides the caller's port and LAN discovery. Google Test's ASSERT macros cannot be used in
    // a constructor, so a failed start is kept in bStarted for the test to assert on.
    explicit FServerRun(FVQServerOptions Options, FVQServerLimits Limits = FVQServerLimits(),
                        bool bFakeClock = false)
    {
        Options.Port = 0;
        Options.bLanDiscovery = false;
        FMonotonicClock Clock;
        if (bFakeClock)
        {
            // Called from the server's thread while the test changes the value, which is why
            // FakeNow is atomic.
            Clock.Source = [this] { return FakeNow.load(); };
        }
        Server = std::make_unique<FVQGameServer>(Options, Limits, Clock);
        FString Error;
        bStarted = Server->Start(Error);
        EXPECT_TRUE(bStarted) << Error;
        Thread = std::thread([this] { Server->Run(); });
    }
    ~FServerRun() { Stop(); }
    // May be called repeatedly: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing. The request has to precede the join, which would otherwise
    // wait on a loop that was never told to end.
    void Stop()
    {
        if (Thread.joinable())
        {
            Server->RequestStop();
            Thread.join();
        }
    }
    FInternetAddr Address() const { return FInternetAddr(0x7F000001, Server->GetPort()); }
    // CPU time the server's loop thread has used, s.
    double ServerCpuSeconds()
    {
        clockid_t Clock;
        timespec Time{};
        // A joined thread has no valid handle, so joinable is tested before the handle is used.
        // Failure reads as 0.0, the same as no time used.
        if (!Thread.joinable() || pthread_getcpuclockid(Thread.native_handle(), &Clock) != 0 ||
            clock_gettime(Clock, &Time) != 0)
        {
            return 0.0;
        }
        return Time.tv_sec + Time.tv_nsec * 1e-9;
    }

    std::unique_ptr<FVQGameServer> Server;
    std::atomic<double> FakeNow{100.0};
    bool bStarted = false;

private:
    std::thread Thread;
};

// One scripted game client.
class FTestClient
{
public:
    // The TCP socket is made non-blocking before it connects, so the constructor returns without
    // waiting for the server. Binding the UDP socket to port 0 gives it one system-chosen port, to
    // which the server can send replies and relayed states.
    explicit FTestClient(const FInternetAddr& Server) : ServerAddress(Server)
    {
        Tcp = FSocket::Create(ESocketType::Stream, "test client");
        Tcp->SetNonBlocking();
        Tcp->SetNoDelay();
        Tcp->Connect(Server);
        Udp = FSocket::Create(ESocketType::Datagram, "test client UDP");
        Udp->SetNonBlocking();
        Udp->Bind(FInternetAddr(0x7F000001, 0));
    }

    void Poll()
    {
        ReadFrames(*Tcp, Buffer, Frames, bClosed);
        int32 Read = 0;
        uint8 Datagram[2048];
        FInternetAddr Source;
        // Reads until nothing is waiting. Source and bytes are stored together, so the same index
        // in both lists means the same datagram.
        while (Udp->RecvFrom(Datagram, sizeof(Datagram), Read, Source))
        {
            DatagramSources.push_back(Source);
            Datagrams.emplace_back(Datagram, Datagram + Read);
        }
    }
    // Waits for a frame of the type beyond the first Skip ones; its payload, or empty on time-out.
    std::optional<std::vector<uint8>> WaitFor(EVQMessageType Type, size_t Skip = 0, double Seconds = 5.0)
    {
        std::optional<std::vector<uint8>> Found;
        PollUntil([this] { Poll(); },
                  [&]
                  {
                      size_t Seen = 0;
                      for (const FVQRecordedFrame& Frame : Frames)
                      {
                          // Seen grows only on frames of the right type. With Skip 1 the first
                          // match compares 0 with 1 and is passed over, and the second compares 1
                          // with 1 and is returned.
                          if (Frame.Type == uint8(Type) && Seen++ == Skip)
                          {
                              Found = Frame.Payload;
                              return true;
                          }
                      }
                      return false;
                  },
                  Seconds);
        return Found;
    }
    size_t Count(EVQMessageType Type) const
    {
        size_t Seen = 0;
        for (const FVQRecordedFrame& Frame : Frames)
        {
            Seen += Frame.Type == uint8(Type) ? 1 : 0;
        }
        return Seen;
    }
    void Send(EVQMessageType Type, std::span<const uint8> Payload)
    {
        std::vector<uint8> Bytes;
        AppendFrame(Bytes, uint8(Type), Payload);
        SendRaw(Bytes);
    }
    // Adds no framing, so tests can send malformed bytes. A partial send moves Offset on: after
    // 100 of 300 bytes, the next call offers the remaining 200. After five seconds or a failed
    // socket it gives up without telling the caller.
    void SendRaw(std::span<const uint8> Bytes)
    {
        size_t Offset = 0;
        const double Deadline = FPlatformTime::Seconds() + 5.0;
        while (Offset < Bytes.size() && FPlatformTime::Seconds() < Deadline && !Tcp->HasFailed())
        {
            int32 Sent = 0;
            if (Tcp->Send(Bytes.data() + Offset, static_cast<int32>(Bytes.size() - Offset), Sent) && Sent > 0)
            {
                Offset += static_cast<size_t>(Sent);
            }
            else
            {
                // Reading while the send is stuck empties the receiving side, so client and server
                // cannot block each other with full buffers.
                Poll();
                FPlatformProcess::Sleep(0.001f);
            }
        }
    }
    // Challenge, Join with the proof for Password; the Welcome (or nothing when rejected).
    std::optional<FVQWelcomeMessage> Join(FStringView Name, FStringView Password = "", uint16 Version = 2)
    {
        const auto Challenge = WaitFor(EVQMessageType::Challenge);
        if (!Challenge)
        {
            return std::nullopt;
        }
        FVQJoinMessage Message;
        Message.ProtocolVersion = Version;
        Message.PlayerName = FString(Name);
        // The proof is computed from this connection's challenge, so the join cannot be sent
        // before the challenge has arrived.
        Message.PasswordProof = MakePasswordProof(Password, *Challenge);
        Message.Vehicle = "Vortice";
        Send(EVQMessageType::Join, Message.Encode());
        PollUntil([this] { Poll(); }, [this]
                  { return Count(EVQMessageType::Welcome) > 0 || Count(EVQMessageType::Rejected) > 0; });
        // The wait above has already recorded the answer, so no further time is needed. A
        // rejection stays in Frames, where the test can read its text.
        const auto Payload =
            Count(EVQMessageType::Welcome) ? WaitFor(EVQMessageType::Welcome, 0, 0) : std::nullopt;
        if (!Payload)
        {
            return std::nullopt;
        }
        FVQWelcomeMessage Welcome;
        Welcome.Decode(*Payload);
        Id = Welcome.PlayerId;
        Token = Welcome.UdpToken;
        return Welcome;
    }
    void SendCarState(uint32 Sequence, float SendTime = 0.f, std::optional<uint32> WithToken = std::nullopt)
    {
        FVQCarStateDatagram State;
        State.PlayerId = Id;
        // A test can pass a token of its own to imitate a forged sender; otherwise the one from
        // the Welcome is used.
        State.UdpToken = WithToken.value_or(Token);
        State.Sequence = Sequence;
        State.SendTime = SendTime;
        const auto Bytes = State.Encode();
        int32 Sent = 0;
        Udp->SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, ServerAddress);
    }

    FInternetAddr ServerAddress;
    std::unique_ptr<FSocket> Tcp;
    std::unique_ptr<FSocket> Udp;
    std::vector<uint8> Buffer;
    std::vector<FVQRecordedFrame> Frames;
    std::vector<std::vector<uint8>> Datagrams;
    std::vector<FInternetAddr> DatagramSources;
    uint16 Id = 0;
    uint32 Token = 0;
    bool bClosed = false;
};

// Skip is in bytes, for payloads with something before the text: a relayed chat needs 2 for its
// 16-bit sender id.
inline FString ReadText(const std::vector<uint8>& Payload, size_t Skip = 0)
{
    FVQWireReader Reader(Payload);
    Reader.Skip(Skip);
    return Reader.ReadString();
}
