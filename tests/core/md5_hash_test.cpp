/*
 * Pins the MD5 helpers to known digests and checks that text, byte vectors, streams and files
 * agree. The in-memory digest serves as the reference for the file digest, and is then reshaped by
 * hand to check the upper-case form with dashes. The file tests write into the fixture's folder
 * and look for errors in its captured log.
 */
#include "core/md5_hash.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "tests/resources/resources_fixture.h"

using namespace Framework;

using MD5HashTest = ResourcesTest;

TEST_F(MD5HashTest, TextBytesAndStreamsGiveLowerCaseHex) {
    EXPECT_EQ(MD5Hash::Get(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5Hash::Get("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5Hash::Get("中文"), "a7bac2239fcdcb3a067903d8077c4a07");  // UTF-8 bytes

    // Covers every byte value, including zero, so input treated as a zero-terminated string would
    // give another digest.
    std::vector<uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(MD5Hash::Get(bytes), "e2c865db4162bed963bfaa9ef6ac18f0");

    std::istringstream stream("xxabc");
    stream.ignore(2);  // the rest of the stream from where it stands
    EXPECT_EQ(MD5Hash::Get(stream), "900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(MD5HashTest, FileDigestsInBothFormsAndAMissingFile) {
    // Larger than one read buffer, so the streaming path is exercised.
    std::string content(200 * 1024, 'a');
    content += "tail";
    const std::string file = root + "/blob";
    Write(file, content);
    const std::string expected = MD5Hash::Get(content);
    EXPECT_EQ(MD5Hash::GetFileMD5_lowercase(file), expected);

    std::optional<std::string> pairs = MD5Hash::GetFileMD5(file);
    ASSERT_TRUE(pairs);
    // 32 hex digits and 15 dashes between the 16 pairs.
    EXPECT_EQ(pairs->size(), 47u);
    std::string joined;
    for (char c : expected) joined += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Steps by three because each inserted dash shifts the rest: ABCDEF becomes AB-CDEF, then
    // AB-CD-EF. The loop ends before a trailing dash could be added.
    for (size_t at = 2; at < joined.size(); at += 3) joined.insert(at, 1, '-');
    EXPECT_EQ(*pairs, joined);

    const std::string missing = root + "/missing";
    // A missing file is an empty optional, not an exception or the digest of empty text.
    EXPECT_EQ(MD5Hash::GetFileMD5_lowercase(missing), std::nullopt);
    EXPECT_EQ(MD5Hash::GetFileMD5(missing), std::nullopt);
    EXPECT_TRUE(Logged(engine::LogType::Error, "File[" + missing + "] not exists when check md5!"));
}

TEST_F(MD5HashTest, VerifyIgnoresCase) {
    EXPECT_TRUE(MD5Hash::Verify("", "D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_TRUE(MD5Hash::Verify(std::vector<uint8_t>{'a', 'b', 'c'}, "900150983CD24fb0d6963f7d28e17f72"));
    std::istringstream stream("abc");
    EXPECT_TRUE(MD5Hash::Verify(stream, "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(MD5Hash::Verify("abd", "900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_FALSE(MD5Hash::Verify("abc", "900150983cd24fb0d6963f7d28e17f7"));  // one digit short
}

TEST_F(MD5HashTest, StringToBitConverter) {
    struct Row {
        std::optional<std::string> input;
        int interval;
        std::optional<std::string> expected;
    };
    // The rows fit one dash fewer than the pairs of characters, whatever the interval: six
    // characters always get two, even with interval 0.
    const std::vector<Row> rows = {
        {std::nullopt, 2, std::nullopt},
        {"", 2, ""},
        {"abc", 2, "abc"},
        {"abcd", 2, "ab-cd"},
        {"abcdef", 2, "ab-cd-ef"},
        {"abcdefghijklmnopqrstuvwxyz012345", 2, "ab-cd-ef-gh-ij-kl-mn-op-qr-st-uv-wx-yz-01-23-45"},
        {"abcdef", 0, "--abcdef"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MD5Hash::StringToBitConverter(row.input, row.interval), row.expected) << row.input.value_or("<none>");
    // An insertion point past the end of the (growing) text.
    EXPECT_THROW(MD5Hash::StringToBitConverter(std::string("abcd"), 5), std::invalid_argument);
    // Three dashes would go at 3, 7 and 11, but the text is only 10 long by the third.
    EXPECT_THROW(MD5Hash::StringToBitConverter(std::string("abcdefgh"), 3), std::invalid_argument);
}
