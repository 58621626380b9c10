// The owned descriptor: closed exactly once, by whoever owns it last.
#include "posix/file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace {

using vt::FileDescriptor;

// Whether the process has fd open, asked of the kernel.
bool KernelHas(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, TheOwnerClosesItsDescriptorWhenItGoes) {
    int number = -1;
    {
        FileDescriptor fd(OpenNull());
        number = fd.Get();
        ASSERT_TRUE(fd.IsOpen());
        EXPECT_TRUE(KernelHas(number));
    }
    EXPECT_FALSE(KernelHas(number));
}

TEST(FileDescriptor, AFailedOpenMakesAnEmptyOwner) {
    FileDescriptor fd(::open("/nonexistent/file", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_EQ(fd.Get(), -1);
    EXPECT_TRUE(fd.Reset()) << "nothing to close is no error";
}

TEST(FileDescriptor, MovingHandsOverOwnershipAndTheDescriptorIsClosedOnce) {
    FileDescriptor first(OpenNull());
    const int number = first.Get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Get(), number);

    FileDescriptor third(OpenNull());
    const int replaced = third.Get();
    third = std::move(second);
    EXPECT_FALSE(KernelHas(replaced)) << "the descriptor moved over is closed";
    EXPECT_EQ(third.Get(), number);

    first.Reset();
    second.Reset();
    EXPECT_TRUE(KernelHas(number)) << "an emptied owner closes nothing";

    FileDescriptor& same = third;
    third = std::move(same);
    EXPECT_TRUE(KernelHas(number)) << "moving onto itself keeps the descriptor";

    // Owners in a growing vector are moved when it reallocates: none closes early.
    std::vector<FileDescriptor> owners;
    for (int i = 0; i < 8; ++i) owners.emplace_back(OpenNull());
    for (const FileDescriptor& fd : owners) EXPECT_TRUE(KernelHas(fd.Get()));
}

TEST(FileDescriptor, ResetClosesTheOldDescriptorAndTakesTheNewOne) {
    FileDescriptor fd(OpenNull());
    const int old = fd.Get();
    const int fresh = OpenNull();
    ASSERT_TRUE(fd.Reset(fresh));
    EXPECT_FALSE(KernelHas(old));
    EXPECT_EQ(fd.Get(), fresh);
    ASSERT_TRUE(fd.Reset());
    EXPECT_FALSE(KernelHas(fresh));
    EXPECT_FALSE(fd.IsOpen());
}

TEST(FileDescriptor, ResetReportsAFailedCloseWithItsErrno) {
    // A number the process does not have open: close fails with EBADF.
    FileDescriptor probe(OpenNull());
    const int notOpen = probe.Get();
    probe.Reset();
    FileDescriptor fd(notOpen);
    errno = 0;
    EXPECT_FALSE(fd.Reset());
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(fd.IsOpen()) << "the number is given up even so";
}

TEST(FileDescriptor, ReleaseHandsTheDescriptorOnWithoutClosingIt) {
    int number = -1;
    {
        FileDescriptor fd(OpenNull());
        number = fd.Release();
        EXPECT_FALSE(fd.IsOpen());
    }
    EXPECT_TRUE(KernelHas(number));
    ::close(number);
}

}  // namespace
