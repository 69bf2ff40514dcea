// A file system in user space that passes every call through to a folder,
// through libfuse's path-based API: each name is a node of its own (a hard
// link is another file to the kernel), and a rename with flags
// (RENAME_NOREPLACE, RENAME_EXCHANGE) is refused, as many FUSE file systems
// do. For tests of saves on such a file system.
//
//   pennora_fuse_passthrough <folder> <mount point> [fuse options]
//
// Runs in the foreground, single-threaded, until unmounted.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_root;

std::string real(const char *path)
{
    return g_root + path;
}

int result(int code)
{
    return code < 0 ? -errno : code;
}

int getattrOf(const char *path, struct stat *st, fuse_file_info *fi)
{
    if (fi)
        return result(::fstat(int(fi->fh), st));
    return result(::lstat(real(path).c_str(), st));
}

int readlinkOf(const char *path, char *buf, size_t size)
{
    const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int mkdirOf(const char *path, mode_t mode)
{
    return result(::mkdir(real(path).c_str(), mode));
}

int unlinkOf(const char *path)
{
    return result(::unlink(real(path).c_str()));
}

int rmdirOf(const char *path)
{
    return result(::rmdir(real(path).c_str()));
}

int symlinkOf(const char *from, const char *to)
{
    return result(::symlink(from, real(to).c_str()));
}

int renameOf(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    return result(::rename(real(from).c_str(), real(to).c_str()));
}

int linkOf(const char *from, const char *to)
{
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int chmodOf(const char *path, mode_t mode, fuse_file_info *fi)
{
    if (fi)
        return result(::fchmod(int(fi->fh), mode));
    return result(::chmod(real(path).c_str(), mode));
}

int chownOf(const char *path, uid_t uid, gid_t gid, fuse_file_info *)
{
    return result(::lchown(real(path).c_str(), uid, gid));
}

int truncateOf(const char *path, off_t size, fuse_file_info *fi)
{
    if (fi)
        return result(::ftruncate(int(fi->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int utimensOf(const char *path, const struct timespec tv[2], fuse_file_info *fi)
{
    if (fi)
        return result(::futimens(int(fi->fh), tv));
    return result(::utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int openOf(const char *path, fuse_file_info *fi)
{
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int createOf(const char *path, mode_t mode, fuse_file_info *fi)
{
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int readOf(const char *, char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    return result(int(::pread(int(fi->fh), buf, size, offset)));
}

int writeOf(const char *, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    return result(int(::pwrite(int(fi->fh), buf, size, offset)));
}

int statfsOf(const char *path, struct statvfs *st)
{
    return result(::statvfs(real(path).c_str(), st));
}

int releaseOf(const char *, fuse_file_info *fi)
{
    ::close(int(fi->fh));
    return 0;
}

int fsyncOf(const char *, int, fuse_file_info *fi)
{
    return result(::fsync(int(fi->fh)));
}

int opendirOf(const char *path, fuse_file_info *fi)
{
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int readdirOf(const char *, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *fi, fuse_readdir_flags)
{
    DIR *dir = reinterpret_cast<DIR *>(fi->fh);
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buf, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int releasedirOf(const char *, fuse_file_info *fi)
{
    ::closedir(reinterpret_cast<DIR *>(fi->fh));
    return 0;
}

int fsyncdirOf(const char *, int, fuse_file_info *)
{
    return 0;
}

void *initOf(fuse_conn_info *, fuse_config *config)
{
    // Every look goes to the folder: nothing kept from an earlier one.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->nullpath_ok = 0;
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <mount point> [fuse options]\n", argv[0]);
        return 2;
    }
    char *root = ::realpath(argv[1], nullptr);
    if (!root) {
        std::perror(argv[1]);
        return 2;
    }
    g_root = root;
    std::free(root);

    fuse_operations ops{};
    ops.getattr = getattrOf;
    ops.readlink = readlinkOf;
    ops.mkdir = mkdirOf;
    ops.unlink = unlinkOf;
    ops.rmdir = rmdirOf;
    ops.symlink = symlinkOf;
    ops.rename = renameOf;
    ops.link = linkOf;
    ops.chmod = chmodOf;
    ops.chown = chownOf;
    ops.truncate = truncateOf;
    ops.open = openOf;
    ops.read = readOf;
    ops.write = writeOf;
    ops.statfs = statfsOf;
    ops.release = releaseOf;
    ops.fsync = fsyncOf;
    ops.opendir = opendirOf;
    ops.readdir = readdirOf;
    ops.releasedir = releasedirOf;
    ops.fsyncdir = fsyncdirOf;
    ops.init = initOf;
    ops.create = createOf;
    ops.utimens = utimensOf;

    // The program's name, the mount point, foreground and single-threaded,
    // then what the caller adds.
    std::string fsname = "-ofsname=pennora-passthrough";
    char foreground[] = "-f";
    char single[] = "-s";
    std::vector<char *> args{argv[0], argv[2], foreground, single, fsname.data()};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}
