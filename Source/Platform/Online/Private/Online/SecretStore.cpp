/*
 * Keeps secrets per key in the user's keyring through libsecret, with a cache in front and a way
 * to put another store in the keyring's place. FSecretStore::Get hands out one cache object for
 * the whole process and picks its inner store on the first call, and again on the first call after
 * SetOverride. A Store or Load looks in the cache's map first and goes on to the inner store only
 * when the key is unknown or the value changes. The shared state is static and has no locks.
 */
#include "Online/SecretStore.h"

#include "Logging/LogMacros.h"

#include <libsecret/secret.h>

#include <optional>

DEFINE_LOG_CATEGORY_STATIC(LogSecretStore, Log);

bool FInMemorySecretStore::Store(FStringView Key, FStringView Secret)
{
    if (!bAvailable)
    {
        return false;
    }
    // Counted before the branch, so a removal is a write too, even of a key that is not there; a
    // refused call is not counted.
    ++NumWrites;
    if (Secret.empty())
    {
        Secrets.erase(FString(Key));
    }
    else
    {
        Secrets[FString(Key)] = FString(Secret);
    }
    return true;
}

bool FInMemorySecretStore::Load(FStringView Key, FString& OutSecret)
{
    if (!bAvailable)
    {
        return false;
    }
    const auto It = Secrets.find(FString(Key));
    if (It == Secrets.end())
    {
        return false;
    }
    OutSecret = It->second;
    return true;
}

bool FInMemorySecretStore::Remove(FStringView Key)
{
    return Store(Key, {});
}

namespace
{
// The user's keyring through the secret service. Every call is synchronous on the session bus; the
// service may ask the user to unlock the keyring, which is why the caching layer above avoids
// needless writes.
class FKeyringSecretStore final : public ISecretStore
{
public:
    explicit FKeyringSecretStore(FStringView InApplication) : Application(InApplication)
    {
        Schema.name = "org.blechballett.Secret";
        // With no flags set, libsecret matches the schema name as well as the attributes, so a
        // changed name would no longer find secrets stored under the old one.
        Schema.flags = SECRET_SCHEMA_NONE;
        Schema.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        Schema.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list. The names above must match those passed in the
        // store, lookup and clear calls below.
        Schema.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    bool IsAvailable() override
    {
        if (!bProbed)
        {
            // Set before the probe, so a failed one is not repeated: the answer holds for the life
            // of this object and the message below is logged at most once.
            bProbed = true;
            // Without a session bus there is no secret service; asking libsecret would only fail
            // slowly (or try to start one).
            const char* Bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            if (Bus && Bus[0] != '\0')
            {
                GError* Error = nullptr;
                SecretService* Service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &Error);
                bAvailable = Service != nullptr && Error == nullptr;
                // Only the service's existence matters here; the reference is given back because
                // the password calls find the service themselves.
                if (Service)
                {
                    g_object_unref(Service);
                }
                if (Error)
                {
                    g_error_free(Error);
                }
            }
            if (!bAvailable)
            {
                UE_LOG(LogSecretStore, Display,
                       "No secret service is running: secrets (such as the host password) are not kept "
                       "between runs.");
            }
        }
        return bAvailable;
    }

    bool Store(FStringView Key, FStringView Secret) override
    {
        if (!IsAvailable())
        {
            return false;
        }
        if (Secret.empty())
        {
            return Remove(Key);
        }
        // A view need not end in a null character and libsecret takes C strings, hence the copies.
        const FString KeyText(Key);
        const FString SecretText(Secret);
        const FString Label = Application + " " + KeyText;
        GError* Error = nullptr;
        // The attributes are name and value pairs closed by a null; the earlier null is the unused
        // cancellable. An item with the same attributes is replaced, so a key keeps one secret.
        const gboolean bStored = secret_password_store_sync(
            &Schema, SECRET_COLLECTION_DEFAULT, Label.c_str(), SecretText.c_str(), nullptr, &Error,
            "application", Application.c_str(), "key", KeyText.c_str(), nullptr);
        return Finish(bStored, Error, "store");
    }

    bool Load(FStringView Key, FString& OutSecret) override
    {
        if (!IsAvailable())
        {
            return false;
        }
        const FString KeyText(Key);
        GError* Error = nullptr;
        gchar* Secret = secret_password_lookup_sync(&Schema, nullptr, &Error, "application",
                                                    Application.c_str(), "key", KeyText.c_str(), nullptr);
        // A null result without an error means that no item matched. TRUE is passed so that Finish
        // judges by the error alone.
        if (!Finish(TRUE, Error, "read") || !Secret)
        {
            return false;
        }
        OutSecret = Secret;
        // The text belongs to the caller and must go back through libsecret's own free, after the
        // copy has been made.
        secret_password_free(Secret);
        return true;
    }

    bool Remove(FStringView Key) override
    {
        if (!IsAvailable())
        {
            return false;
        }
        const FString KeyText(Key);
        GError* Error = nullptr;
        // The return value is left unused because it is also false when nothing matched; removing
        // an absent key thus counts as success.
        secret_password_clear_sync(&Schema, nullptr, &Error, "application", Application.c_str(), "key",
                                   KeyText.c_str(), nullptr);
        return Finish(TRUE, Error, "remove");
    }

private:
    // Takes over Error and frees it, so a caller must not touch it afterwards. Without an error
    // the result is bDone.
    bool Finish(gboolean bDone, GError* Error, const char* What)
    {
        if (Error)
        {
            // The message is the service's; it never carries the secret.
            UE_LOG(LogSecretStore, Warning, "The keyring could not {} a secret: {}", What, Error->message);
            g_error_free(Error);
            return false;
        }
        return bDone != FALSE;
    }

    FString Application;
    SecretSchema Schema{};
    bool bProbed = false;
    bool bAvailable = false;
};

// Remembers what the store holds per key, so storing an unchanged secret does nothing (no keyring
// prompt on every save) and a second read does not ask the service again.
class FCachingSecretStore final : public ISecretStore
{
public:
    void SetInner(ISecretStore* InInner)
    {
        Inner = InInner;
        // The remembered values came from the previous inner store and would answer wrongly for
        // the new one.
        Known.clear();
    }

    bool IsAvailable() override { return Inner && Inner->IsAvailable(); }

    bool Store(FStringView Key, FStringView Secret) override
    {
        if (!Inner)
        {
            return false;
        }
        const FString KeyText(Key);
        const auto It = Known.find(KeyText);
        if (It == Known.end())
        {
            // Unknown: read once first, so a first save of an unchanged secret does not write.
            FString Current;
            Known[KeyText] = Inner->Load(Key, Current) ? std::optional<FString>(Current) : std::nullopt;
        }
        const std::optional<FString>& Held = Known[KeyText];
        // Nothing to change: either an absent secret is being removed or the same text is held. If
        // the keyring has "abc" and the first call stores "abc", the read above fills the entry,
        // the texts match and no write follows.
        if ((Secret.empty() && !Held) || (Held && *Held == Secret))
        {
            return true;
        }
        if (!Inner->Store(Key, Secret))
        {
            return false;
        }
        // Updated only after the inner store has accepted the change, so a refused write is tried
        // again on the next call.
        Known[KeyText] = Secret.empty() ? std::nullopt : std::optional<FString>(FString(Secret));
        return true;
    }

    bool Load(FStringView Key, FString& OutSecret) override
    {
        if (!Inner)
        {
            return false;
        }
        const FString KeyText(Key);
        auto It = Known.find(KeyText);
        if (It == Known.end())
        {
            FString Current;
            // An empty result is remembered too, so repeated loads of a missing key ask the inner
            // store once.
            It = Known
                     .emplace(KeyText,
                              Inner->Load(Key, Current) ? std::optional<FString>(Current) : std::nullopt)
                     .first;
        }
        if (!It->second)
        {
            return false;
        }
        OutSecret = *It->second;
        return true;
    }

    // Goes through Store so that the remembered value changes along with the inner store.
    bool Remove(FStringView Key) override { return Store(Key, {}); }

private:
    ISecretStore* Inner = nullptr;
    // A missing entry means the key was not asked for yet; an entry without a value means that
    // nothing was found or that the secret was removed.
    std::unordered_map<FString, std::optional<FString>> Known;
};

struct FStoreState
{
    FCachingSecretStore Cache;
    std::unique_ptr<ISecretStore> Keyring;
    ISecretStore* Override = nullptr;
    bool bInnerChosen = false;

    static FStoreState& Get()
    {
        static FStoreState State;
        return State;
    }
};
} // namespace

ISecretStore& FSecretStore::Get()
{
    FStoreState& State = FStoreState::Get();
    if (!State.bInnerChosen)
    {
        // The choice is made once; later calls return the same cache with its remembered values.
        State.bInnerChosen = true;
        if (State.Override)
        {
            State.Cache.SetInner(State.Override);
        }
        else
        {
            State.Keyring = CreateKeyringStore("Blechballett");
            // Must follow the assignment above, which destroys any earlier keyring store that the
            // cache may still point to.
            State.Cache.SetInner(State.Keyring.get());
        }
    }
    return State.Cache;
}

void FSecretStore::SetOverride(ISecretStore* Store)
{
    FStoreState& State = FStoreState::Get();
    State.Override = Store;
    // Only marks the choice as open. The cache keeps its current inner store until the next Get,
    // so the old override must live until then or stay unused. References obtained earlier follow
    // the switch, as they name the same cache.
    State.bInnerChosen = false;
}

ISecretStore* FSecretStore::GetOverride()
{
    return FStoreState::Get().Override;
}

std::unique_ptr<ISecretStore> FSecretStore::CreateKeyringStore(FStringView ApplicationName)
{
    // A separate object with its own probe and no cache in front, so its calls go straight to the
    // keyring.
    return std::make_unique<FKeyringSecretStore>(ApplicationName);
}
