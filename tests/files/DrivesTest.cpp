/*
 * Checks how mount tables are parsed, which mounts count as drives, which drive holds a path and
 * how much space is free there. The parsing tests work on a fixed table, so their results do not
 * depend on the machine; the others ask the running system and compare with stat and statvfs. Two
 * tests need root rights, one to mount a tmpfs and one to hide /proc in a child process, and they
 * skip themselves when that fails.
 */
#include "Drives.h"
#include "FileSystem.h"
#include "Files.h"
#include "Mounts.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tests pick entries by their index in this table, counted from 0, so a line added in the
// middle shifts the indexes. The doubled backslash puts the text \040 in the table, the octal
// escape for a space. /srv/locked is mounted rw on a file system that is itself ro, and /data is
// mounted twice.
const QByteArray kMountInfo = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                              "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
                              "25 22 0:5 / /dev rw - devtmpfs udev rw,size=8g\n"
                              "26 22 0:23 / /run rw - tmpfs tmpfs rw\n"
                              "27 22 8:2 / /home rw shared:2 master:1 - xfs /dev/sda2 rw\n"
                              "28 22 8:3 / /mnt/usb\\040stick rw - vfat /dev/sdb1 rw\n"
                              "29 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                              "30 22 8:4 / /srv/locked rw - ext4 /dev/sda4 ro\n"
                              "31 22 0:40 / /srv/share rw - nfs4 server:/share rw\n"
                              "32 22 0:41 / /var/lib/docker/x rw - overlay overlay rw\n"
                              "33 25 8:5 / /dev/bound rw - ext4 /dev/sda5 rw\n"
                              "34 26 8:6 / /run/media/user/DISK rw - ext4 /dev/sdc1 rw\n"
                              "35 22 8:7 / /data rw - ext4 /dev/sda7 rw\n"
                              "36 35 8:8 / /data rw - btrfs /dev/sda8 rw\n"
                              "malformed line\n"
                              "37 22 8:9 / relative rw - ext4 /dev/sda9 rw\n";

qint64 FreeBytesOf(const QString& path) {
    struct statvfs info;
    return ::statvfs(QFile::encodeName(path).constData(), &info) == 0
               ? qint64(info.f_bavail) * qint64(info.f_frsize)
               : -1;
}

// What a process sees where the mount table cannot be read (a chroot without /proc, some
// containers): the free bytes of the path and whether a drive was named, measured in a
// child with a mount namespace of its own whose /proc is an empty folder. Nullopt when the
// namespace cannot be made.
std::optional<std::pair<qint64, bool>> MeasureWithoutMountTable(const QString& path) {
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The steps stop at the first failure. Making the tree private before mounting keeps the
        // tmpfs over /proc from spreading back to the parent's namespace.
        const bool hidden = ::unshare(CLONE_NEWNS) == 0 &&
                            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
        // The 16 bytes go through the pipe in one piece. _exit then ends the child without running
        // the test program's exit handlers or flushing its copied output buffers.
        const qint64 result[2] = {hidden ? DiskFreeBytes(path) : -1,
                                  ExtractFileDrive(path).isEmpty() ? 0 : 1};
        ::_exit(::write(channel[1], result, sizeof result) == sizeof result && hidden ? 0 : 1);
    }
    ::close(channel[1]);
    qint64 result[2] = {-1, -1};
    // The parent has closed its own write end by now, so a child that dies early gives end of file
    // here instead of a read that waits forever.
    const bool read = ::read(channel[0], result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status counts too, as a child that could not hide /proc still writes a result.
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::make_pair(result[0], result[1] == 1);
}

dev_t DeviceOf(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

// Indexes 6 and 8 are the telling ones: the escaped name must come out as "usb stick", and
// /srv/locked must be read-only although its mount options say rw.
TEST(ParseMountInfo, ReadsMountPointTypeAndWriteAccess) {
    const QList<TMountEntry> mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 15) << "the two malformed lines are left out";
    const struct {
        qsizetype index;
        const char* mountPoint;
        const char* type;
        bool readOnly;
    } cases[] = {
        {0, "/", "ext4", false},
        {5, "/home", "xfs", false},
        {6, "/mnt/usb stick", "vfat", false},
        {7, "/media/cdrom", "iso9660", true},
        {8, "/srv/locked", "ext4", true},
        {14, "/data", "btrfs", false},
    };
    for (const auto& c : cases) {
        const TMountEntry& mount = mounts[c.index];
        EXPECT_EQ(mount.MountPoint, QString::fromUtf8(c.mountPoint)) << "line " << c.index;
        EXPECT_EQ(mount.FileSystemType, QString::fromUtf8(c.type)) << "line " << c.index;
        EXPECT_EQ(mount.ReadOnly, c.readOnly) << "line " << c.index;
    }
}

// Four drives remain of the 15 entries. Kernel, tmpfs, overlay and network file systems drop out,
// as do the two read-only ones and the ext4 mounts below /dev and /run. /data is listed once for
// its two mounts.
TEST(LogicalDrives, KeepsWritableLocalFileSystemsInTableOrder) {
    const QStringList expected{"/", "/home/", "/mnt/usb stick/", "/data/"};
    EXPECT_EQ(LogicalDrives(ParseMountInfo(kMountInfo)), expected);
}

TEST(LogicalDrives, OfTheRunningSystemAreWritableFolders) {
    for (const QString& drive : LogicalDrives()) {
        EXPECT_TRUE(drive.startsWith(u'/') && drive.endsWith(u'/')) << drive.toStdString();
        EXPECT_TRUE(DirectoryExists(drive)) << drive.toStdString();
    }
}

TEST(ExtractFileDrive, NamesTheMountPointHoldingThePath) {
    const TSandbox sandbox;
    const QString drive = ExtractFileDrive(sandbox.Path());

    ASSERT_FALSE(drive.isEmpty());
    EXPECT_TRUE(drive.endsWith(u'/')) << drive.toStdString();
    EXPECT_TRUE(sandbox.Path().startsWith(drive)) << drive.toStdString();
    EXPECT_EQ(DeviceOf(drive), DeviceOf(sandbox.Path())) << drive.toStdString();
    // Missing folders at the end of a path must not change its drive.
    EXPECT_EQ(ExtractFileDrive(sandbox.Path(QStringLiteral("not/made/yet/"))), drive);
    EXPECT_EQ(ExtractFileDrive(QStringLiteral("relative/path")), QString());
}

TEST(ExtractFileDrive, FindsAFileSystemMountedBelowTheSandbox) {
    const TSandbox sandbox;
    const QString mountPoint = sandbox.MakeFolder(QStringLiteral("mount point"));
    // Declared after the sandbox, so it is unmounted before the sandbox folder is removed.
    const TScopedTmpfs tmpfs(mountPoint, "4m");
    if (!tmpfs.IsMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root rights this run lacks";

    EXPECT_EQ(ExtractFileDrive(mountPoint + QStringLiteral("/not/made/yet")), mountPoint + u'/');
    // Nothing has been written to the new tmpfs, so its free space is its whole size: 4 * 1024 *
    // 1024 = 4194304 bytes, or 4 megabytes.
    EXPECT_EQ(DiskFreeBytes(mountPoint + QStringLiteral("/not/made/yet")), 4 * 1024 * 1024);
    EXPECT_EQ(FreeMegabytes(mountPoint), 4);
}

TEST(DiskFreeBytes, MeasuresTheDriveOfThePath) {
    const TSandbox sandbox;
    struct statvfs info;
    ASSERT_EQ(::statvfs(QFile::encodeName(sandbox.Path()).constData(), &info), 0);
    const qint64 expected = qint64(info.f_bavail) * qint64(info.f_frsize);
    const qint64 measured = DiskFreeBytes(sandbox.Path(QStringLiteral("not/made/yet")));

    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(double(measured), double(expected), 256.0 * 1024 * 1024);
    EXPECT_NEAR(double(FreeMegabytes(sandbox.Path())), double(expected / 1024 / 1024), 256.0);
    EXPECT_EQ(DiskFreeBytes(QStringLiteral("relative/path")), 0);
    EXPECT_EQ(FreeMegabytes(QString()), 0);
}

TEST(DiskFreeBytes, AsksTheFileSystemWhereTheMountTableLacksIt) {
    const TSandbox sandbox;
    const std::optional<std::pair<qint64, bool>> seen =
        MeasureWithoutMountTable(sandbox.Path(QStringLiteral("not/made/yet")));
    if (!seen)
        GTEST_SKIP() << "a mount namespace of its own needs root rights this run lacks";

    EXPECT_FALSE(seen->second) << "no mount table, no drive name";
    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(double(seen->first), double(FreeBytesOf(sandbox.Path())), 256.0 * 1024 * 1024);
    // Rules out the -1 of a failed measurement, which the wide tolerance above would let through
    // on a nearly full disk.
    EXPECT_GT(seen->first, 0);
}
