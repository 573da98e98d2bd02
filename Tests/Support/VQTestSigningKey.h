#pragma once

// An ECDSA P-256 key pair made for one test, to sign what the test serves as if it came from the
// update service. The public half goes to the code under test through its test seam.

#include "CoreTypes.h"

#include <memory>

class FVQTestSigningKey
{
public:
    FVQTestSigningKey();
    ~FVQTestSigningKey();

    // The public key's coordinates, 64 lower-case hexadecimal digits each.
    FString XHex;
    FString YHex;
    // Base64 of r then s (32 bytes each) over the SHA-256 digest of Text.
    FString Sign(FStringView Text) const;

private:
    struct FImpl;
    std::unique_ptr<FImpl> Impl;
};
