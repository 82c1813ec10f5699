/*
 * Keeps a server's certificate and secrets as files in one directory, and issues and checks its
 * users' tokens. A token carries the uid and an HMAC-SHA256 of it, so no list of tokens is stored:
 * checkAccount computes the signature again and compares. Replacing the signing key therefore
 * voids every token issued before.
 */
#include "server/identity.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <vuder/signalpacket.h>
#include <vuder/utils.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "server/storage.h"

namespace vuder::server {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

void require(bool succeeded, const char* step) {
    if (!succeeded) throw std::runtime_error(std::string("cannot ") + step);
}

std::string randomHex(int bytes) {
    std::vector<uint8_t> random(bytes);
    // Must throw on failure, or the zeroes the vector starts with would become a key.
    require(RAND_bytes(random.data(), bytes) == 1, "draw random bytes");
    return QRVCommonUtil::bin_to_hex_shared(random.data(), random.size());
}

std::string pemText(const std::function<int(BIO*)>& write) {
    const Bio memory(BIO_new(BIO_s_mem()), BIO_free);
    require(write(memory.get()) == 1, "write PEM text");
    char* text = nullptr;
    // The text still belongs to the BIO; the return copies it before the BIO is freed.
    const size_t length = BIO_get_mem_data(memory.get(), &text);
    return {text, length};
}

std::string makePrivateKey() {
    const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "make a key");
    return pemText(
        [&](BIO* out) { return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
}

/// Self-signed and without host names: clients are given this very certificate to trust.
std::string makeCertificate(const std::string& privateKey) {
    constexpr long kDay = 24L * 60 * 60;
    // The BIO reads the caller's string in place, up to its terminating zero, so the string must
    // outlive it.
    const Bio keyText(BIO_new_mem_buf(privateKey.c_str(), -1), BIO_free);
    const Key key(PEM_read_bio_PrivateKey(keyText.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    require(key != nullptr, "read the private key");

    const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509* const x509 = certificate.get();
    const std::string commonName = "vuder-server " + randomHex(4);
    // Belongs to the certificate, so it is filled in place and not freed here.
    X509_NAME* name = X509_get_subject_name(x509);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const uint8_t*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(x509, name);
    X509_set_version(x509, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509), -2 * kDay);  // For clients whose clock is behind.
    X509_gmtime_adj(X509_getm_notAfter(x509), 3650 * kDay);
    X509_set_pubkey(x509, key.get());
    // The signature covers the fields set above, so any new field must be set before this step.
    require(X509_sign(x509, key.get(), EVP_sha256()) > 0, "sign the certificate");
    return pemText([&](BIO* out) { return PEM_write_bio_X509(out, x509); });
}

std::string loadOrMake(const std::filesystem::path& path, const std::function<std::string()>& make) {
    if (!std::filesystem::exists(path)) writePrivateFile(path, make(), path.parent_path());
    std::ostringstream content;
    // Inserting a buffer that yields no characters sets the fail bit, so a file that is empty or
    // cannot be opened throws. Nothing is trimmed: a newline added by hand becomes part of the
    // value.
    if (!(content << std::ifstream(path).rdbuf())) throw std::runtime_error("cannot read " + path.string());
    return content.str();
}

// The time does not show where two texts of equal length first differ, so a signature cannot be
// guessed piece by piece.
bool equalInConstantTime(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Identity::Identity(const std::filesystem::path& directory) {
    makePrivateDirectory(directory);
    // A first start and a first --issue may well run side by side.
    const DirectoryLock lock(directory);
    privateKey = loadOrMake(directory / "private-key.pem", makePrivateKey);
    // Made from the private key, which must therefore be loaded first. A file that exists is kept,
    // so to change the key both files must be replaced together.
    certificate = loadOrMake(directory / "certificate.pem", [this] { return makeCertificate(privateKey); });
    appID = loadOrMake(directory / "app-id", [] { return randomHex(8); });
    appSecret = loadOrMake(directory / "app-secret", [] { return randomHex(24); });
    signingKey_ = loadOrMake(directory / "signing-key", [] { return randomHex(32); });
}

std::string Identity::signature(std::string_view text) const {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    require(HMAC(EVP_sha256(), signingKey_.data(), static_cast<int>(signingKey_.size()),
                 reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest, &length) != nullptr,
            "sign a token");
    return QRVCommonUtil::bin_to_hex_shared(digest, length);
}

std::string Identity::tokenFor(int64_t uid) const {
    const std::string user = std::to_string(uid);
    // User 42 gets "42." followed by the signature of "42".
    return user + '.' + signature(user);
}

QRVLoginResult Identity::checkAccount(int64_t uid, std::string_view token) const {
    // Comes first because tokenFor signs any number: even a rightly signed token does not let in 0
    // or the server's own id.
    if (uid == 0 || uid == QRVSignalPacket::kServer) return QRVLoginBadUserId;
    const size_t dot = token.find('.');
    if (dot == token.npos) return QRVLoginBadToken;
    const std::string_view user = token.substr(0, dot);
    if (!equalInConstantTime(token.substr(dot + 1), signature(user))) return QRVLoginBadToken;
    // Reached only with a valid signature, so the answer that a token is another user's is given
    // for genuine tokens alone.
    return user == std::to_string(uid) ? QRVLoginOk : QRVLoginTokenOfOtherUser;
}

bool Identity::isApplication(std::string_view id, std::string_view secret) const {
    return id == appID && equalInConstantTime(secret, appSecret);
}

}  // namespace vuder::server
