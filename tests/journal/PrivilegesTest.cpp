// The setuid and setgid bits and the capabilities a write takes from a file come back after its
// rewrite: for a non-root owner (whose writes lose the set-id bits; the test becomes "nobody") and
// for root (whose writes still lose `security.capability`).
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "JournalFixture.h"

namespace kavex {
namespace {

using test::ReadFile;
using test::WriteFile;

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A version-2 capability set: permitted and effective CAP_NET_BIND_SERVICE.
std::string NetBindCapability() {
    vfs_cap_data data{};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    data.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    return std::string(reinterpret_cast<const char*>(&data), sizeof data);
}

std::string CapabilityOf(const std::string& path) {
    char value[64];
    const ssize_t length = ::getxattr(path.c_str(), "security.capability", value, sizeof value);
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string();
}

class PrivilegesTest : public test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        Define("foo>bazz");
    }
};

TEST_F(PrivilegesTest, SetIdBitsOfAFileRewrittenByItsNonRootOwnerAreKept) {
    const mode_t modes[] = {04755, 02755, 06755, 06555};
    // "nobody" owns the test's folder, so its own journal folder there is one it may use.
    ASSERT_EQ(::chown(dir.Path().c_str(), test::NobodyUid(), test::NobodyGid()), 0);
    for (const mode_t mode : modes) {
        SCOPED_TRACE(mode);
        const std::string path = dir / "tool.sh";
        WriteFile(path, "#!/bin/sh\necho foo\n");
        ASSERT_EQ(::chown(path.c_str(), test::NobodyUid(), test::NobodyGid()), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        host.targets = {path};
        EXPECT_TRUE(test::AsNobody([this] { return Run() == RunOutcome::Completed; }));
        EXPECT_EQ(ReadFile(path), "#!/bin/sh\necho bazz\n");
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_TRUE(JournalNames().empty());
        ::unlink(path.c_str());
    }
}

TEST_F(PrivilegesTest, CapabilitiesAndSetIdBitsSurviveARootRewrite) {
    const std::string path = dir / "tool.bin";
    WriteFile(path, std::string(70000, '.') + "foo");  // two write pieces
    ASSERT_EQ(::chmod(path.c_str(), 04755), 0);
    const std::string capability = NetBindCapability();
    ASSERT_EQ(::setxattr(path.c_str(), "security.capability", capability.data(), capability.size(),
                         0),
              0)
        << std::strerror(errno);
    const std::string before = CapabilityOf(path);
    ASSERT_FALSE(before.empty());
    host.targets = {path};
    EXPECT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(ReadFile(path), std::string(70000, '.') + "bazz");
    EXPECT_EQ(CapabilityOf(path), before);
    EXPECT_EQ(ModeOf(path), 04755u);
}

}  // namespace
}  // namespace kavex
