/*
 * Plays the server's end of a connection over non-blocking loopback sockets. The constructor opens
 * them, Poll takes in whatever has arrived, and the sending methods write back. Stream bytes
 * gather in Buffer until ReadFrames can cut whole frames from them, while each datagram is kept as
 * it came and also sets the address SendDatagram replies to. A test has to poll before it sends,
 * because Client and ClientUdpAddress are filled in there.
 */
#include "VQScriptedPeer.h"

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Protocol/VQMessages.h"

FVQScriptedPeer::FVQScriptedPeer(bool bListen)
{
    Listener = FSocket::Create(ESocketType::Stream, "scripted peer");
    Listener->SetNonBlocking();
    Listener->SetReuseAddr();
    Listener->Bind(FInternetAddr(0x7F000001, 0));
    if (bListen)
    {
        Listener->Listen(4);
    }
    // Binding to port 0 lets the system choose, so the number has to be read back before the UDP
    // socket can take the same one. TCP and UDP ports are separate spaces, so the two do not
    // collide.
    Port = Listener->GetPortNo();
    Udp = FSocket::Create(ESocketType::Datagram, "scripted peer UDP");
    Udp->SetNonBlocking();
    Udp->Bind(FInternetAddr(0x7F000001, Port));
}

void FVQScriptedPeer::Poll()
{
    if (!Client)
    {
        FInternetAddr Peer;
        Client = Listener->Accept(Peer);
        if (Client)
        {
            // Small scripted frames go out at once, not after the client's delayed acknowledgement.
            Client->SetNoDelay();
        }
    }
    if (Client)
    {
        ReadFrames(*Client, Buffer, Frames, bClientClosed);
    }
    uint8 Datagram[2048];
    int32 Read = 0;
    FInternetAddr Source;
    while (Udp->RecvFrom(Datagram, sizeof(Datagram), Read, Source))
    {
        ClientUdpAddress = Source;
        Datagrams.emplace_back(Datagram, Datagram + Read);
    }
}

void FVQScriptedPeer::SendFrame(uint8 Type, std::span<const uint8> Payload)
{
    std::vector<uint8> Bytes;
    AppendFrame(Bytes, Type, Payload);
    SendRaw(Bytes);
}

void FVQScriptedPeer::SendRaw(std::span<const uint8> Bytes)
{
    size_t Offset = 0;
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    // A full send buffer takes part of the bytes or none, so the rest is retried every
    // millisecond. Without a client nothing is sent, and after five seconds what remains is
    // dropped without an error.
    while (Client && Offset < Bytes.size() && FPlatformTime::Seconds() < Deadline)
    {
        int32 Sent = 0;
        if (Client->Send(Bytes.data() + Offset, static_cast<int32>(Bytes.size() - Offset), Sent) && Sent > 0)
        {
            Offset += static_cast<size_t>(Sent);
        }
        else
        {
            FPlatformProcess::Sleep(0.001f);
        }
    }
}

void FVQScriptedPeer::SendDatagram(std::span<const uint8> Bytes)
{
    int32 Sent = 0;
    Udp->SendTo(Bytes.data(), static_cast<int32>(Bytes.size()), Sent, ClientUdpAddress);
}

void FVQScriptedPeer::CloseClient()
{
    Client.reset();
}

std::vector<FVQRecordedFrame> FVQScriptedPeer::FramesOfType(uint8 Type) const
{
    std::vector<FVQRecordedFrame> Result;
    for (const FVQRecordedFrame& Frame : Frames)
    {
        if (Frame.Type == Type)
        {
            Result.push_back(Frame);
        }
    }
    return Result;
}

void ReadFrames(FSocket& Socket, std::vector<uint8>& Buffer, std::vector<FVQRecordedFrame>& Frames,
                bool& bClosed)
{
    uint8 Chunk[16384];
    int32 Read = 0;
    while (Socket.Recv(Chunk, sizeof(Chunk), Read))
    {
        Buffer.insert(Buffer.end(), Chunk, Chunk + Read);
    }
    // Once set, the flag stays set over later calls. Bytes that arrived before the close are still
    // cut into frames below.
    bClosed = bClosed || Socket.HasFailed();
    FVQFrameView Frame;
    size_t Offset = 0;
    while (PeekFrame(std::span<const uint8>(Buffer).subspan(Offset), Frame) == EVQFrameResult::Frame)
    {
        // The payload is copied because the view points into Buffer, which is trimmed after the
        // loop.
        Frames.push_back({Frame.Type, std::vector<uint8>(Frame.Payload.begin(), Frame.Payload.end())});
        Offset += Frame.FrameBytes;
    }
    // An incomplete frame stays for the next call: with a whole frame of 10 bytes and 4 bytes of
    // the next, Offset is 10 and those 4 remain.
    Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Offset));
}

bool PollUntil(const std::function<void()>& Step, const std::function<bool()>& Done, double Seconds)
{
    const double Deadline = FPlatformTime::Seconds() + Seconds;
    while (!Done() && FPlatformTime::Seconds() < Deadline)
    {
        Step();
        FPlatformProcess::Sleep(0.001f);
    }
    // Asks once more, so a condition met by the last step counts even when the time has run out.
    return Done();
}
