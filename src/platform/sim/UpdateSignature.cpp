/*
 * Checks an Ed25519 signature over a block of bytes with OpenSSL's EVP calls, looked up at run
 * time instead of linked. verify first settles what needs no library: an absent key, a malformed
 * key, an absent signature, a malformed signature, in that order, and the first that applies is
 * the result. After that it loads the library and does the check itself. describe turns a result
 * into its sentence.
 */
#include "platform/sim/UpdateSignature.h"

#include <openssl/evp.h>

#include <dlfcn.h>

#include <memory>
#include <optional>

namespace UpdateSignature {

namespace {

// Surrounding white space is trimmed, so a key or signature pasted with a line end still decodes.
// A bad character inside gives nullopt; Qt's default mode would skip it and decode the rest.
std::optional<QByteArray> strictBase64(const QString& text)
{
    const auto decoded
        = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// The crypto library is loaded when the first signature is checked, not at
// start: most runs never check one, and it is a large library to map.
struct Crypto {
    // decltype takes the types from the OpenSSL header without using the functions, so no
    // link-time reference arises.
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_free) freeKey = nullptr;
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;

    // One missing symbol counts as no library at all, so verify can call the pointers without
    // testing them singly.
    bool isLoaded() const { return newRawPublicKey && freeKey && newContext && freeContext && verifyInit && verify; }
};

// dlsym gives null for an unknown name, which stays in the field for isLoaded to find.
template <typename F> void bind(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(::dlsym(library, name));
}

const Crypto& crypto()
{
    // Runs once, on the first call, even with several threads. A failed load is kept too, so later
    // checks report unavailable without trying again. The library stays open because the pointers
    // lead into it.
    static const Crypto loaded = [] {
        Crypto c;
        void* library = ::dlopen(VARNET_CRYPTO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return c;
        bind(library, "EVP_PKEY_new_raw_public_key", c.newRawPublicKey);
        bind(library, "EVP_PKEY_free", c.freeKey);
        bind(library, "EVP_MD_CTX_new", c.newContext);
        bind(library, "EVP_MD_CTX_free", c.freeContext);
        bind(library, "EVP_DigestVerifyInit", c.verifyInit);
        bind(library, "EVP_DigestVerify", c.verify);
        return c;
    }();
    return loaded;
}

} // namespace

Result verify(const QByteArray& data, const QString& signatureBase64, const QString& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return Result::missingKey;
    const auto key = strictBase64(publicKeyBase64);
    // 32 bytes are 44 base64 characters with padding, and the 64 of a signature are 88.
    if (!key || key->size() != 32)
        return Result::badKey;
    if (signatureBase64.trimmed().isEmpty())
        return Result::missingSignature;
    const auto signature = strictBase64(signatureBase64);
    if (!signature || signature->size() != 64)
        return Result::badSignature;

    const Crypto& c = crypto();
    if (!c.isLoaded())
        return Result::unavailable;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        c.newRawPublicKey(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), size_t(key->size())),
        c.freeKey);
    if (!pkey)
        return Result::badKey;
    // Declared after the key, so it is freed before it.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(c.newContext(), c.freeContext);
    // The digest argument is null because Ed25519 does its own hashing and OpenSSL takes no digest
    // for it.
    if (!context || c.verifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return Result::mismatch;
    const int verdict = c.verify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
        size_t(signature->size()), reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // The call gives 1 for a match, 0 for none and other values for errors, so a plain test for
    // non-zero would accept an error.
    return verdict == 1 ? Result::valid : Result::mismatch;
}

QString describe(Result result)
{
    switch (result) {
    case Result::valid:
        return QStringLiteral("The update's signature is valid.");
    case Result::missingKey:
        return QStringLiteral("No public key for updates is set, so the update can't be verified.");
    case Result::badKey:
        return QStringLiteral("The public key for updates is not a valid Ed25519 key.");
    case Result::missingSignature:
        return QStringLiteral("The update is not signed.");
    case Result::badSignature:
        return QStringLiteral("The update's signature is malformed.");
    case Result::unavailable:
        return QStringLiteral("The update can't be verified: the system's signature checker could not be loaded.");
    case Result::mismatch:
        break;
    }
    return QStringLiteral("The update's signature does not match its contents.");
}

} // namespace UpdateSignature
