/*
 * Writes a file by way of a temporary beside it; the text overload only views its characters as
 * bytes, and each step after the temporary exists fails through one lambda that removes it and
 * throws.
 */
#include "engine/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace engine {

namespace {

[[noreturn]] void Throw(int error, const std::string& what, const std::string& path) {
    // An error of 0 would read as success, so EIO stands in.
    throw std::system_error(error ? error : EIO, std::generic_category(), what + " " + path);
}

}  // namespace

void ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, FileDurability durability) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) Throw(ec.value(), "cannot create the folder of", path);
    }
    // rename cannot cross filesystems, hence a sibling; mkostemp overwrites the X's with the name
    // it picked.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) Throw(errno, "cannot create a temporary file for", path);
    auto fail = [&](const char* what, const std::string& name) {
        // close and unlink can change errno, so it is read first.
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        Throw(error, what, name);
    };
    // mkostemp creates the file with mode 0600.
    if (::fchmod(fd, 0644) != 0) fail("cannot set the mode of", temp);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", temp);
        }
        // write may take fewer bytes than asked: after 4096 of 10000, the next call starts at
        // offset 4096.
        done += static_cast<size_t>(n);
    }
    if (durability == FileDurability::Flush && ::fsync(fd) != 0) fail("cannot flush", temp);
    const int closing = fd;
    // Cleared first, so a failing close or rename does not close the descriptor twice.
    fd = -1;
    if (::close(closing) != 0) fail("cannot close", temp);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail("cannot replace", path);
}

void ReplaceFile(const std::string& path, std::string_view text, FileDurability durability) {
    ReplaceFile(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), durability);
}

}  // namespace engine
