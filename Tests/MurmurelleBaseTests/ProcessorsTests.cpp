/*
 * Runs the cgroup quota reader against a fake cgroup mount built in a temporary directory, so its
 * answers do not depend on the limits of the machine that runs the tests. The fixture tests write
 * quota files under root_, then pass that root and the text of a cgroup listing to
 * cgroupQuotaProcessors, for which 0 means no quota. The last test leaves the fake mount aside and
 * compares the real count with the affinity mask.
 */
#include "MurmurelleBase/Processors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>
#include <fstream>

namespace murmurelle {
namespace {

namespace fs = std::filesystem;

class ProcessorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running in parallel out of each
        // other's files.
        root_ = fs::temp_directory_path() / ("murmurelle-cgroup-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    fs::path root_;
};

TEST_F(ProcessorsTest, V2QuotaIsTheTightestFromTheGroupUpAndRoundsUp) {
    write("user.slice/cpu.max", "300000 100000\n");
    write("user.slice/app/cpu.max", "150000 100000\n");
    EXPECT_EQ(cgroupQuotaProcessors(root_, "0::/user.slice/app\n"), 2u) << "1.5 processors round up";
    // "max" lifts the group's own limit, which leaves 300000 / 100000 = 3 from user.slice.
    write("user.slice/app/cpu.max", "max 100000\n");
    EXPECT_EQ(cgroupQuotaProcessors(root_, "0::/user.slice/app\n"), 3u) << "the parent's quota bounds the group";
}

TEST_F(ProcessorsTest, V1QuotaIsReadFromTheCpuController) {
    write("cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "200000\n");
    write("cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n");
    // The second line leads to cpu,cpuacct/docker/abc, where a quota of 200000 over a period of
    // 100000 makes 2 processors.
    const std::string self = "4:memory:/docker/abc\n2:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n";
    EXPECT_EQ(cgroupQuotaProcessors(root_, self), 2u);
}

TEST_F(ProcessorsTest, NoQuotaGivesZero) {
    const struct {
        const char* label;
        std::string file, text, self;
    } kCases[] = {
        {"v2 max", "cpu.max", "max 100000\n", "0::/\n"},
        {"v1 unlimited", "cpu/cpu.cfs_quota_us", "-1\n", "1:cpu:/\n"},
        {"damaged file", "cpu.max", "lots\n", "0::/\n"},
        {"no cgroup line", "cpu.max", "100000 100000\n", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        write(c.file, c.text);
        // A valid period is present in every case, so the zero of "v1 unlimited" comes from the -1
        // quota and not from a missing file.
        write("cpu/cpu.cfs_period_us", "100000\n");
        EXPECT_EQ(cgroupQuotaProcessors(root_, c.self), 0u);
        // Without a fresh root, the cpu.max of one case would still be there for the next.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
}

TEST_F(ProcessorsTest, AGroupTheMountDoesNotShowIsReadAtTheRoot) {
    // Inside a container the group's host path names nothing under the container's own mount.
    write("cpu.max", "100000 100000\n");
    EXPECT_EQ(cgroupQuotaProcessors(root_, "0::/kubepods/pod1/c2\n"), 1u);
}

TEST(AvailableProcessorsTest, IsAtLeastOneAndAtMostTheAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned available = availableProcessors();
    EXPECT_GE(available, 1u);
    EXPECT_LE(available, unsigned(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace murmurelle
