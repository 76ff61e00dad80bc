// Every committed fuzz input, run through its target's entry compiled here with the normal compiler:
// an input kept because it once broke a parser goes on showing that it no longer does. An input listed
// in fuzz/open_findings.txt still breaks a parser that has not been mended yet; it is skipped, with the
// reason the list gives, until its line goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// fuzz_targets.inc is a list of macro calls read twice: here each name becomes a declaration, and
// in Targets() a table row. A target added to the list thus reaches both.
#define SELVANE_FUZZ_TARGET(name) extern "C" int SelvaneFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef SELVANE_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

using Entry = int (*)(const uint8_t*, size_t);

// The name is also the target's folder under fuzz/corpus and the first part of its key in the open
// findings.
struct Target {
    std::string name;
    Entry entry;
};

// The table is built on the first call and lives until exit, so iterators from separate calls
// belong to the same vector and may be compared.
const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = {
#define SELVANE_FUZZ_TARGET(name) {#name, &SelvaneFuzz_##name},
#include "fuzz_targets.inc"
#undef SELVANE_FUZZ_TARGET
    };
    return targets;
}

const fs::path kFuzzDir = fs::path(SELVANE_SOURCE_DIR) / "fuzz";

struct Input {
    std::string target;
    fs::path file;
};

std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    for (const Target& t : Targets()) {
        std::vector<fs::path> files;
        // With the error code, a missing folder yields an empty range instead of an exception; the
        // target then has no inputs, which EveryTargetHasSeedsAndEveryOpenFindingItsInput reports.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(kFuzzDir / "corpus" / t.name, ec))
            if (e.is_regular_file()) files.push_back(e.path());
        // Directory order is unspecified; sorting keeps the index that TestName appends the same
        // from run to run.
        std::sort(files.begin(), files.end());
        for (auto& f : files) inputs.push_back({t.name, f});
    }
    return inputs;
}

// "<target>/<file>" -> why it is still open.
std::map<std::string, std::string> OpenFindings() {
    // A list that cannot be opened leaves the map empty, so nothing is skipped. A key listed twice
    // keeps the later reason.
    std::map<std::string, std::string> open;
    std::ifstream in(kFuzzDir / "open_findings.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        // The key ends at the first white space, so a listed file name cannot contain any.
        words >> key;
        std::string why;
        std::getline(words, why);
        open[key] = why.empty() ? "(no reason given)" : why.substr(why.find_first_not_of(' '));
    }
    return open;
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened reads as empty.
std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Replay : public ::testing::TestWithParam<Input> {};

TEST_P(Replay, RunsWithoutBreakingAProperty) {
    const Input& input = GetParam();
    const std::string key = input.target + "/" + input.file.filename().string();
    const auto open = OpenFindings();
    if (auto it = open.find(key); it != open.end()) GTEST_SKIP() << "open finding " << key << ": " << it->second;

    const std::vector<uint8_t> bytes = ReadAll(input.file);
    // data() of an empty vector may be null, so an empty input is passed as a valid pointer with
    // size 0.
    const uint8_t none = 0;
    const auto target = std::find_if(Targets().begin(), Targets().end(), [&](const Target& t) { return t.name == input.target; });
    ASSERT_NE(target, Targets().end());
    // Only exceptions become a named failure here; a crash inside the entry ends the whole test
    // program. The entry's return value is not looked at.
    try {
        target->entry(bytes.empty() ? &none : bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        FAIL() << key << ": " << e.what();
    } catch (...) {
        FAIL() << key << ": an exception of unknown type";
    }
}

// GoogleTest wants unique names of letters, digits and underscores. "a-b" and "a.b" both turn into
// "a_b", and the index keeps them apart.
std::string TestName(const ::testing::TestParamInfo<Input>& info) {
    std::string name = info.param.target + "_" + info.param.file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Replay, ::testing::ValuesIn(Inputs()), TestName);

// Guards the replay itself: a target without inputs would otherwise pass by running nothing, and a
// list line whose file is gone would go unnoticed.
TEST(FuzzCorpus, EveryTargetHasSeedsAndEveryOpenFindingItsInput) {
    for (const Target& t : Targets()) {
        const auto inputs = Inputs();
        const auto n = std::count_if(inputs.begin(), inputs.end(), [&](const Input& i) { return i.target == t.name; });
        EXPECT_GT(n, 0) << "no seeds in fuzz/corpus/" << t.name;
    }
    for (const auto& [key, why] : OpenFindings())
        EXPECT_TRUE(fs::is_regular_file(kFuzzDir / "corpus" / key)) << "fuzz/open_findings.txt names a missing input " << key;
}

}  // namespace
