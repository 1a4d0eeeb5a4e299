"""A pass-through file system whose writes can be made to hang in the kernel, as a flash driver that
stopped answering holds them: `python3 hungfs.py BACKING MOUNTPOINT HANG_FLAG` shows the folder
BACKING at MOUNTPOINT (python3-fuse; as root, in the caller's mount namespace) until unmounted.

While the file HANG_FLAG exists, every write and fsync waits in the kernel for it to go: the
writing thread sleeps uninterruptibly, so even SIGKILL cannot end its process. Each such wait
appends a line to HANG_FLAG + ".waiting", so a test sees it begin without polling the writer. Reads,
listings and renames go on as usual.
"""
import errno
import os
import sys
import time

import fuse
from fuse import Fuse

fuse.fuse_python_api = (0, 2)

BACKING, MOUNTPOINT, HANG_FLAG = sys.argv[1:4]


def hold():
    """Waits here (a FUSE request that does not come back) while the hang flag exists."""
    if not os.path.exists(HANG_FLAG):
        return
    with open(HANG_FLAG + ".waiting", "a") as f:
        f.write("waiting\n")
    while os.path.exists(HANG_FLAG):
        time.sleep(0.05)


def real(path):
    return os.path.join(BACKING, path.lstrip("/"))


class HungFS(Fuse):
    def getattr(self, path):
        return os.lstat(real(path))

    def readlink(self, path):
        return os.readlink(real(path))

    def readdir(self, path, offset):
        for name in [".", ".."] + os.listdir(real(path)):
            yield fuse.Direntry(name)

    def unlink(self, path):
        os.unlink(real(path))

    def rmdir(self, path):
        os.rmdir(real(path))

    def symlink(self, target, path):
        os.symlink(target, real(path))

    def rename(self, path, new):
        os.rename(real(path), real(new))

    def link(self, path, new):
        os.link(real(path), real(new))

    def chmod(self, path, mode):
        os.chmod(real(path), mode)

    def chown(self, path, user, group):
        os.chown(real(path), user, group)

    def truncate(self, path, length):
        os.truncate(real(path), length)

    def mkdir(self, path, mode):
        os.mkdir(real(path), mode)

    def utimens(self, path, atime, mtime):
        os.utime(real(path), ns=(atime.tv_sec * 10**9 + atime.tv_nsec, mtime.tv_sec * 10**9 + mtime.tv_nsec))

    def access(self, path, mode):
        if not os.access(real(path), mode):
            return -errno.EACCES

    def statfs(self):
        return os.statvfs(BACKING)

    class File:
        def __init__(self, path, flags, *mode):
            self.fd = os.open(real(path), flags, *mode)

        def read(self, length, offset):
            return os.pread(self.fd, length, offset)

        def write(self, buf, offset):
            hold()
            return os.pwrite(self.fd, buf, offset)

        def fsync(self, datasync):
            hold()
            os.fsync(self.fd)

        def flush(self):
            os.close(os.dup(self.fd))

        def release(self, flags):
            os.close(self.fd)

        def fgetattr(self):
            return os.fstat(self.fd)

        def ftruncate(self, length):
            os.ftruncate(self.fd, length)

    def main(self, *args, **kwargs):
        self.file_class = self.File
        return Fuse.main(self, *args, **kwargs)


if __name__ == "__main__":
    server = HungFS(dash_s_do="setsingle")
    server.multithreaded = True  # a hung write must not hold the reads and listings
    server.parse([MOUNTPOINT, "-f", "-o", "nonempty"], errex=1)
    server.main()
