#pragma once

// A scripted game server for tests, on 127.0.0.1 with an ephemeral port: it listens on TCP and UDP
// at one port, accepts one client, sends frames and datagrams the test writes and records what the
// client sends. Everything is non-blocking; the test calls Poll between the game's frames, or the
// waiting helpers, which poll until a condition holds or a time limit passes.

#include "CoreTypes.h"
#include "Online/Sockets.h"

#include <functional>
#include <memory>
#include <span>
#include <vector>

struct FVQRecordedFrame
{
    uint8 Type = 0;
    std::vector<uint8> Payload;
};

class FVQScriptedPeer
{
public:
    // Listens at once (bListen false leaves the port bound but not listening: a silent peer's
    // connects then stay pending or are refused).
    explicit FVQScriptedPeer(bool bListen = true);

    int32 GetPort() const { return Port; }
    FString GetAddressText() const { return "127.0.0.1:" + std::to_string(Port); }

    // Accepts a waiting connection and reads what the client sent, frames and datagrams.
    void Poll();
    bool HasClient() const { return Client != nullptr; }
    void SendFrame(uint8 Type, std::span<const uint8> Payload);
    void SendRaw(std::span<const uint8> Bytes);
    // Sends from the peer's own UDP socket (the server's address and port) to the client's last
    // known datagram sender.
    void SendDatagram(std::span<const uint8> Bytes);
    void CloseClient();

    // Frames of that type received so far.
    std::vector<FVQRecordedFrame> FramesOfType(uint8 Type) const;

    std::vector<FVQRecordedFrame> Frames;
    std::vector<std::vector<uint8>> Datagrams;
    FInternetAddr ClientUdpAddress;
    bool bClientClosed = false;

private:
    std::unique_ptr<FSocket> Listener;
    std::unique_ptr<FSocket> Udp;
    std::unique_ptr<FSocket> Client;
    std::vector<uint8> Buffer;
    int32 Port = 0;
};

// Reads what waits on a stream into Buffer and moves its whole frames into Frames; bClosed once the
// peer has closed or the stream failed.
void ReadFrames(FSocket& Socket, std::vector<uint8>& Buffer, std::vector<FVQRecordedFrame>& Frames,
                bool& bClosed);

// Calls Step until Done holds or Seconds of wall-clock time pass; returns Done().
bool PollUntil(const std::function<void()>& Step, const std::function<bool()>& Done, double Seconds = 10.0);
