#pragma once
// MD5 digests as hexadecimal text. Stateless; safe on any thread (the download worker checks files with
// it while the main thread names state files).
//
//   MD5Hash::Get("localcache_versiondata");          // 32 lower-case hex digits
//   MD5Hash::GetFileMD5_lowercase(path);             // std::nullopt (and an error line) when missing
//   MD5Hash::Verify(bytes, "D41D8CD98F00B204E9800998ECF8427E");  // case-insensitive

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Framework {

class MD5Hash {
public:
    MD5Hash() = delete;

    // The digest of the text's UTF-8 bytes, the bytes, or the rest of the stream, as 32 lower-case hex
    // digits in digest order.
    static std::string Get(std::string_view text);
    static std::string Get(std::span<const uint8_t> bytes);
    static std::string Get(const std::vector<uint8_t>& bytes) { return Get(std::span<const uint8_t>(bytes)); }
    static std::string Get(std::istream& stream);

    // The file's digest, read as a stream. A missing file logs "File[<path>] not exists when check md5!"
    // and gives std::nullopt; a file that exists but cannot be read throws std::filesystem::filesystem_error.
    static std::optional<std::string> GetFileMD5_lowercase(const std::string& filePath);
    // The same as 16 upper-case pairs joined by "-" (47 characters).
    static std::optional<std::string> GetFileMD5(const std::string& filePath);

    // Get(input) equals hash, ignoring case.
    static bool Verify(std::string_view text, std::string_view hash);
    static bool Verify(std::span<const uint8_t> bytes, std::string_view hash);
    static bool Verify(const std::vector<uint8_t>& bytes, std::string_view hash) {
        return Verify(std::span<const uint8_t>(bytes), hash);
    }
    static bool Verify(std::istream& stream, std::string_view hash);

    // Inserts "-" (length / 2 - 1) times: first at index `interval`, each further one interval + 1
    // characters after the previous. std::nullopt stays std::nullopt; a text shorter than 4 characters is
    // returned unchanged. An insertion point past the end throws std::invalid_argument.
    static std::optional<std::string> StringToBitConverter(const std::optional<std::string>& md5Str,
                                                           int interval = 2);
};

}  // namespace Framework
