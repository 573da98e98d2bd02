// The non-blocking sockets on the loopback address: a refused connect and a connect in progress seen
// through the connection state, a closed peer as a connection error (and no SIGPIPE on a send to
// it), datagrams with their sender, and name lookups off the calling thread.

#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Online/AddressResolver.h"
#include "Online/Sockets.h"

#include <gtest/gtest.h>

namespace
{
// Polls about once a millisecond for up to 5 s, because a non-blocking connect settles after the
// call has returned. NotConnected stands for "still in progress" here, so getting it back means
// the deadline ran out; any other state ends the loop at once.
ESocketConnectionState WaitForConnect(FSocket& Socket)
{
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    ESocketConnectionState State = Socket.GetConnectionState();
    while (State == ESocketConnectionState::NotConnected && FPlatformTime::Seconds() < Deadline)
    {
        FPlatformProcess::Sleep(0.001f);
        State = Socket.GetConnectionState();
    }
    return State;
}

// Binding to port 0 lets the system pick a free port, which can only be read back after the bind;
// the address handed out is therefore one a client can connect to. The caller owns the listener
// and has to keep it alive for as long as connects should succeed.
std::unique_ptr<FSocket> Listen(FInternetAddr& OutAddress)
{
    auto Listener = FSocket::Create(ESocketType::Stream, "test listener");
    EXPECT_TRUE(Listener->SetNonBlocking());
    EXPECT_TRUE(Listener->Bind(FInternetAddr(0x7F000001, 0)));
    EXPECT_TRUE(Listener->Listen(4));
    OutAddress = FInternetAddr(0x7F000001, Listener->GetPortNo());
    return Listener;
}

// Accept gives null while no connection is waiting, so it is tried again until one arrives or 5 s
// have passed. A null result means the time ran out and has to be checked before use.
std::unique_ptr<FSocket> AcceptWithin(FSocket& Listener, FInternetAddr& Peer)
{
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    std::unique_ptr<FSocket> Accepted;
    while (!(Accepted = Listener.Accept(Peer)) && FPlatformTime::Seconds() < Deadline)
    {
        FPlatformProcess::Sleep(0.001f);
    }
    return Accepted;
}
} // namespace

TEST(Sockets, AddressesParseAndPrint)
{
    FInternetAddr Address;
    bool bValid = false;
    Address.SetIp("192.168.1.20", bValid);
    EXPECT_TRUE(bValid);
    Address.SetPort(47010);
    EXPECT_EQ(Address.ToString(true), "192.168.1.20:47010");
    // Each string breaks the dotted form in one way: empty, a name, three parts, five parts, a
    // part above 255, a leading blank. On the first pass bValid is still true from the good
    // address, so SetIp has to write false itself.
    for (const char* Bad : {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", " 1.2.3.4"})
    {
        Address.SetIp(Bad, bValid);
        EXPECT_FALSE(bValid) << Bad;
    }
}

TEST(Sockets, RefusedConnectIsAConnectionError)
{
    // A port that was just free: bound, read, closed.
    int32 FreePort = 0;
    {
        // The listener must be destroyed at the end of this inner block, before the connect below;
        // while it lived, the connect would be accepted instead of refused.
        FInternetAddr Address;
        auto Listener = Listen(Address);
        FreePort = Address.GetPort();
    }
    auto Socket = FSocket::Create(ESocketType::Stream, "refused");
    ASSERT_TRUE(Socket->SetNonBlocking());
    // The verdict is taken from the state and not from this call, since a non-blocking connect can
    // fail after it has returned.
    Socket->Connect(FInternetAddr(0x7F000001, FreePort));
    EXPECT_EQ(WaitForConnect(*Socket), ESocketConnectionState::ConnectionError);
}

TEST(Sockets, StreamConnectsExchangesAndSeesThePeerClose)
{
    FInternetAddr Address;
    auto Listener = Listen(Address);
    auto Client = FSocket::Create(ESocketType::Stream, "client");
    ASSERT_TRUE(Client->SetNonBlocking());
    ASSERT_TRUE(Client->SetNoDelay());
    Client->Connect(Address);
    FInternetAddr Peer;
    auto Server = AcceptWithin(*Listener, Peer);
    ASSERT_NE(Server, nullptr);
    EXPECT_EQ(Peer.GetIp(), 0x7F000001u);
    ASSERT_EQ(WaitForConnect(*Client), ESocketConnectionState::Connected);

    const uint8 Hello[] = {1, 2, 3};
    int32 Sent = 0;
    ASSERT_TRUE(Server->Send(Hello, 3, Sent));
    EXPECT_EQ(Sent, 3);
    uint32 Pending = 0;
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    // Bytes sent on one end need not be readable on the other the moment Send returns, hence the
    // wait. Pending keeps the count written by the last poll.
    while (!Client->HasPendingData(Pending) && FPlatformTime::Seconds() < Deadline)
    {
        FPlatformProcess::Sleep(0.001f);
    }
    EXPECT_EQ(Pending, 3u);
    uint8 Buffer[16] = {};
    int32 Read = 0;
    ASSERT_TRUE(Client->Recv(Buffer, 16, Read));
    EXPECT_EQ(Read, 3);
    // The first Recv took all three bytes. On an empty socket Recv returns false as well, so false
    // alone does not mean a broken connection; HasFailed and the state tell the two apart.
    EXPECT_FALSE(Client->Recv(Buffer, 16, Read)) << "nothing waiting";
    EXPECT_FALSE(Client->HasFailed()) << "nothing waiting is no error";
    EXPECT_EQ(Client->GetConnectionState(), ESocketConnectionState::Connected);

    // Dropping the pointer closes the server's end, and the pause gives that close time to reach
    // the client.
    Server.reset();
    FPlatformProcess::Sleep(0.05f);
    EXPECT_EQ(Client->GetConnectionState(), ESocketConnectionState::ConnectionError) << "the peer's close";
    // Sending on: no SIGPIPE ends the test program, the sends just fail.
    for (int32 Attempt = 0; Attempt < 3; ++Attempt)
    {
        // The result is ignored because the first send after the peer's close may still be taken
        // by the local system; it is the peer's reset that makes later ones fail.
        Client->Send(Hello, 3, Sent);
        FPlatformProcess::Sleep(0.01f);
    }
    EXPECT_EQ(Client->GetConnectionState(), ESocketConnectionState::ConnectionError);
}

TEST(Sockets, DatagramsCarryTheirSender)
{
    auto A = FSocket::Create(ESocketType::Datagram, "a");
    auto B = FSocket::Create(ESocketType::Datagram, "b");
    ASSERT_TRUE(A->SetNonBlocking() && B->SetNonBlocking());
    // Both sockets need a bound port: B's is the destination, and A's is what the reported sender
    // is compared with.
    ASSERT_TRUE(A->Bind(FInternetAddr(0x7F000001, 0)));
    ASSERT_TRUE(B->Bind(FInternetAddr(0x7F000001, 0)));
    uint32 Pending = 0;
    EXPECT_FALSE(B->HasPendingData(Pending));
    const uint8 Data[] = {0x56, 2, 9};
    int32 Sent = 0;
    ASSERT_TRUE(A->SendTo(Data, 3, Sent, FInternetAddr(0x7F000001, B->GetPortNo())));
    const double Deadline = FPlatformTime::Seconds() + 5.0;
    while (!B->HasPendingData(Pending) && FPlatformTime::Seconds() < Deadline)
    {
        FPlatformProcess::Sleep(0.001f);
    }
    // One byte shorter than the datagram on purpose: RecvFrom still succeeds, reports 2 and not 3,
    // and the third byte does not fit.
    uint8 Buffer[2] = {};
    int32 Read = 0;
    FInternetAddr Source;
    ASSERT_TRUE(B->RecvFrom(Buffer, 2, Read, Source));
    EXPECT_EQ(Read, 2) << "cut to the buffer";
    EXPECT_EQ(Source, FInternetAddr(0x7F000001, A->GetPortNo()));
}

TEST(Sockets, NameLookupsRunOnAWorker)
{
    FAddressLookup Lookup("localhost");
    const double Deadline = FPlatformTime::Seconds() + 10.0;
    while (!Lookup.IsDone() && FPlatformTime::Seconds() < Deadline)
    {
        FPlatformProcess::Sleep(0.001f);
    }
    // The result is read only after the lookup is known to be done, so a timeout stops the test
    // here.
    ASSERT_TRUE(Lookup.IsDone());
    ASSERT_TRUE(Lookup.GetResult());
    // The first part of the address sits in the top byte: 0x7F000001 >> 24 is 127, so any
    // 127.x.x.x address passes.
    EXPECT_EQ(*Lookup.GetResult() >> 24, 127u);
    // (No test looks up a name that would have to ask a name server.)
    EXPECT_FALSE(FAddressLookup::ResolveNow(""));
}
