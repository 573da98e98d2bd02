#include "Online/SecretStore.h"

#include <gtest/gtest.h>

namespace
{
class FSecretStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Previous = FSecretStore::GetOverride();
        FSecretStore::SetOverride(&Memory);
    }
    void TearDown() override { FSecretStore::SetOverride(Previous); }

    FInMemorySecretStore Memory;
    ISecretStore* Previous = nullptr;
};
} // namespace

TEST_F(FSecretStoreTest, AnUnchangedSecretIsNotWrittenAgain)
{
    ISecretStore& Store = FSecretStore::Get();
    EXPECT_TRUE(Store.Store("Key", "one"));
    EXPECT_TRUE(Store.Store("Key", "one"));
    EXPECT_EQ(Memory.NumWrites, 1);
    EXPECT_TRUE(Store.Store("Key", "two"));
    EXPECT_EQ(Memory.NumWrites, 2);
    FString Read;
    ASSERT_TRUE(Store.Load("Key", Read));
    EXPECT_EQ(Read, "two");

    // Storing nothing removes the secret, once.
    EXPECT_TRUE(Store.Store("Key", ""));
    EXPECT_TRUE(Store.Remove("Key"));
    EXPECT_EQ(Memory.NumWrites, 3);
    EXPECT_FALSE(Store.Load("Key", Read));
    // An empty secret for a key that never had one writes nothing.
    EXPECT_TRUE(Store.Store("Other", ""));
    EXPECT_EQ(Memory.NumWrites, 3);
}

TEST_F(FSecretStoreTest, ASecretAlreadyHeldIsNotRewrittenByTheFirstStoreOfARun)
{
    Memory.Secrets["Key"] = "held";
    FSecretStore::SetOverride(&Memory); // a new run: nothing known yet
    EXPECT_TRUE(FSecretStore::Get().Store("Key", "held"));
    EXPECT_EQ(Memory.NumWrites, 0);
}

TEST_F(FSecretStoreTest, WithoutAServiceNothingIsKept)
{
    Memory.bAvailable = false;
    FSecretStore::SetOverride(&Memory);
    ISecretStore& Store = FSecretStore::Get();
    EXPECT_FALSE(Store.IsAvailable());
    EXPECT_FALSE(Store.Store("Key", "secret"));
    FString Read;
    EXPECT_FALSE(Store.Load("Key", Read));
    EXPECT_TRUE(Memory.Secrets.empty());
}

// The keyring store on a machine without a session bus (as in CI) says it cannot keep secrets and
// fails every call quickly, without trying to start a service.
TEST(KeyringSecretStore, WithoutASessionBusItIsUnavailable)
{
    const char* Bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const FString SavedBus = Bus ? Bus : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::unique_ptr<ISecretStore> Keyring = FSecretStore::CreateKeyringStore("BlechballettTest");
    EXPECT_FALSE(Keyring->IsAvailable());
    EXPECT_FALSE(Keyring->Store("Key", "secret"));
    FString Read;
    EXPECT_FALSE(Keyring->Load("Key", Read));
    if (Bus)
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", SavedBus.c_str(), 1);
    }
}
