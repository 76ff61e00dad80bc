/*
 * Computes MD5 digests through OpenSSL's EVP interface and returns them as hex text. Each Get
 * overload that does the hashing feeds a fresh Md5Digest and finishes it; the file functions open
 * the file and pass it to the stream overload, and Verify compares a Get result with the given
 * hash. OpenSSL failures and read errors surface as exceptions, while a missing file is an empty
 * optional.
 */
#include "core/md5_hash.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/clogger.h"

namespace Framework {

namespace {

// One MD5 computation over EVP. Throws std::runtime_error if OpenSSL refuses (no MD5 provider).
class Md5Digest {
public:
    Md5Digest() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        // If the start fails, the throw still frees the context, because ctx_ is already
        // constructed and owns it.
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1)
            throw std::runtime_error("MD5Hash: OpenSSL cannot start an MD5 digest");
    }

    void Update(const void* data, size_t size) {
        // An empty view or span may carry a null pointer, so it is not passed on; the digest is
        // then that of the empty message.
        if (size == 0) return;
        if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("MD5Hash: digest update failed");
    }

    // Ends the computation: the context takes no more data afterwards, so one object serves one
    // digest.
    std::string FinishHex() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1)
            throw std::runtime_error("MD5Hash: digest final failed");
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        hex.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            // The high half of the byte goes first: 0xd4 becomes "d4".
            hex.push_back(kHex[digest[i] >> 4]);
            hex.push_back(kHex[digest[i] & 0x0f]);
        }
        return hex;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // A hash of another length never matches, including the 47-character dashed form from
    // GetFileMD5.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Streams the file through the digest; no file is loaded whole.
std::optional<std::string> FileDigest(const std::string& filePath) {
    // With the error_code, a path that cannot be examined is treated as missing, as is a
    // directory, instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filePath, ec)) {
        CLogger::LogError("File[" + filePath + "] not exists when check md5!");
        return std::nullopt;
    }
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        // A stream that fails to open need not set errno; EIO then keeps the exception from
        // carrying a "success" code.
        throw std::filesystem::filesystem_error("MD5Hash: cannot open file", filePath,
                                                std::error_code(errno ? errno : EIO, std::generic_category()));
    }
    return MD5Hash::Get(in);
}

}  // namespace

std::string MD5Hash::Get(std::string_view text) {
    Md5Digest md5;
    md5.Update(text.data(), text.size());
    return md5.FinishHex();
}

std::string MD5Hash::Get(std::span<const uint8_t> bytes) {
    Md5Digest md5;
    md5.Update(bytes.data(), bytes.size());
    return md5.FinishHex();
}

std::string MD5Hash::Get(std::istream& stream) {
    Md5Digest md5;
    std::array<char, 64 * 1024> buffer;
    while (stream) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and puts the stream in a failed state, yet its bytes
        // count. A file of 100000 bytes arrives as 65536 and then 34464.
        const std::streamsize got = stream.gcount();
        if (got > 0) md5.Update(buffer.data(), static_cast<size_t>(got));
    }
    // Reaching the end also fails the stream, so only bad() marks a real read error; a digest of
    // partial data is not returned.
    if (stream.bad()) throw std::runtime_error("MD5Hash: read error while hashing a stream");
    return md5.FinishHex();
}

std::optional<std::string> MD5Hash::GetFileMD5_lowercase(const std::string& filePath) {
    return FileDigest(filePath);
}

std::optional<std::string> MD5Hash::GetFileMD5(const std::string& filePath) {
    std::optional<std::string> hex = FileDigest(filePath);
    if (!hex) return std::nullopt;
    for (char& c : *hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return StringToBitConverter(*hex);
}

bool MD5Hash::Verify(std::string_view text, std::string_view hash) { return EqualsIgnoreCase(Get(text), hash); }

bool MD5Hash::Verify(std::span<const uint8_t> bytes, std::string_view hash) {
    return EqualsIgnoreCase(Get(bytes), hash);
}

bool MD5Hash::Verify(std::istream& stream, std::string_view hash) { return EqualsIgnoreCase(Get(stream), hash); }

std::optional<std::string> MD5Hash::StringToBitConverter(const std::optional<std::string>& md5Str, int interval) {
    if (!md5Str) return std::nullopt;
    // This also protects the count below: for a length of 0 or 1, size / 2 - 1 would wrap to a
    // huge number.
    if (md5Str->size() < 4) return md5Str;
    if (interval < 0) throw std::invalid_argument("MD5Hash::StringToBitConverter: negative interval");
    std::string text = *md5Str;
    const size_t count = text.size() / 2 - 1;
    size_t at = static_cast<size_t>(interval);
    // With "d41d8c" and interval 2 the count is 2: a dash at index 2 gives "d4-1d8c", then one at
    // index 5 gives "d4-1d-8c". The extra 1 in each step skips the dash just inserted.
    for (size_t i = 0; i < count; ++i) {
        // The text grows with each dash, so the limit is its current length. For 32 characters and
        // interval 4, the ninth dash would go to index 44 of a text of 40 characters, which
        // throws.
        if (at > text.size())
            throw std::invalid_argument("MD5Hash::StringToBitConverter: interval " + std::to_string(interval) +
                                        " puts a separator past the end of a text of " +
                                        std::to_string(md5Str->size()) + " characters");
        text.insert(at, 1, '-');
        at += static_cast<size_t>(interval) + 1;
    }
    return text;
}

}  // namespace Framework
