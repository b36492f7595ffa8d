// Replays the kept inputs of every fuzz target through the target's own checks: its seeds
// (fuzz/corpus/<name>/) and the inputs that once failed (fuzz/findings/<name>/), so that a fault the
// fuzzer found stays fixed without a fuzzing run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../../fuzz/fuzz.h"

namespace torvane::fuzz {
namespace {

// The map is built on the first call, so Register() can be used from a static initialiser in
// another source file whatever the order of initialisation.
std::map<std::string, TargetFunction>& Targets() {
    static std::map<std::string, TargetFunction> targets;
    return targets;
}

// A folder that does not exist gives an empty list, so a target need not have any findings.
// Subfolders are not entered. The sort is needed because directory iteration has no fixed order.
std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Binary mode keeps every byte as stored, line ends included.
std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const auto& [name, target] : Targets())
        names.push_back(name);
    return names;
}

class FuzzReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplayTest, KeptInputsPassTheTargetsChecks) {
    const std::filesystem::path fuzz = std::filesystem::path(TORVANE_SOURCE_DIR) / "fuzz";
    const std::vector<std::filesystem::path> seeds = FilesUnder(fuzz / "corpus" / GetParam());
    // Without this a misspelt or empty corpus folder would pass with nothing replayed.
    ASSERT_FALSE(seeds.empty()) << "no seeds in fuzz/corpus/" << GetParam();
    std::vector<std::filesystem::path> inputs = seeds;
    for (const std::filesystem::path& finding : FilesUnder(fuzz / "findings" / GetParam()))
        inputs.push_back(finding);
    const TargetFunction target = Targets().at(GetParam());
    for (const std::filesystem::path& input : inputs) {
        const std::string bytes = Bytes(input);
        // Caught per input, so one failed check is reported with its file and the remaining inputs
        // still run.
        try {
            EXPECT_EQ(target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << input;
        } catch (const FuzzCheckFailed& failed) {
            ADD_FAILURE() << input << ": " << failed.what();
        }
    }
}

// GoogleTest calls TargetNames() when it registers the tests, after main() has begun, so targets
// registered during static initialisation are included. The target's name becomes part of the test
// name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplayTest, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The replay itself: a failed check is reported, not lost.
TEST(FuzzReplay, AFailedCheckIsReportedWithItsCondition) {
    try {
        FUZZ_CHECK(1 + 1 == 3);
        FAIL() << "a failed check went unnoticed";
    } catch (const FuzzCheckFailed& failed) {
        EXPECT_NE(std::string(failed.what()).find("1 + 1 == 3"), std::string::npos) << failed.what();
    }
}

}  // namespace

// The first registration of a name wins; a second one changes nothing and returns false.
bool Register(const char* name, TargetFunction target) {
    return Targets().emplace(name, target).second;
}

// Throws instead of aborting, so the replay can go on. The text reads like "a.cpp:12: check
// failed: 1 + 1 == 3".
void Fail(const char* condition, const char* file, int line) {
    throw FuzzCheckFailed(std::string(file) + ":" + std::to_string(line) + ": check failed: " + condition);
}

}  // namespace torvane::fuzz
