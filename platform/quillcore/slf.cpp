// File services over stdio: the standard streams and named files, with a status record per call.
#include "quillcore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

struct SlfFile {
    FILE *fp;
    bool standard; // a standard stream: never closed, only flushed
};

namespace {

void setStatus(slfstatus *status, int code) {
    if (status)
        status->code = code;
}

} // namespace

extern "C" {

SlfFile *SlfFopen(const char *path, const char *dir, int std_stream, int mode, int which, slfstatus *status,
                  int) {
    setStatus(status, 0);
    FILE *fp = nullptr;
    if (std_stream) {
        // A handle of a standard stream holds nothing that changes: one for each, made once for
        // the process, serves every open (every parser context opens standard error).
        static SlfFile standard[3] = {{stdin, true}, {stdout, true}, {stderr, true}};
        int i = which == SLF_STDIN ? 0 : which == SLF_STDOUT ? 1 : which == SLF_STDERR ? 2 : -1;
        if (i < 0) {
            setStatus(status, EINVAL);
            return nullptr;
        }
        return &standard[i];
    } else {
        if (!path) {
            setStatus(status, EINVAL);
            return nullptr;
        }
        std::string full = path;
        if (dir && *dir && path[0] != '/') {
            full = dir;
            if (full.back() != '/')
                full += '/';
            full += path;
        }
        const char *how = mode == SLF_WRITE ? "wb" : mode == SLF_APPEND ? "ab" : "rb";
        fp = std::fopen(full.c_str(), how);
        if (!fp) {
            setStatus(status, errno);
            return nullptr;
        }
        // Files are read in large blocks: straight into the caller's buffer, without a stream
        // buffer of their own in between.
        if (mode == SLF_READ)
            std::setvbuf(fp, nullptr, _IONBF, 0);
    }
    auto *file = static_cast<SlfFile *>(std::malloc(sizeof(SlfFile)));
    if (!file) {
        std::fclose(fp);
        setStatus(status, ENOMEM);
        return nullptr;
    }
    file->fp = fp;
    file->standard = false;
    return file;
}

long long SlfFsize(SlfFile *file) {
    struct stat st {};
    if (!file || file->standard || fstat(fileno(file->fp), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

ssize_t SlfFread(SlfFile *file, void *buffer, size_t size, slfstatus *status, int) {
    setStatus(status, 0);
    if (!file || !buffer) {
        setStatus(status, EINVAL);
        return -1;
    }
    size_t got = std::fread(buffer, 1, size, file->fp);
    if (got < size && std::ferror(file->fp)) {
        setStatus(status, errno ? errno : EIO);
        return -1;
    }
    return static_cast<ssize_t>(got);
}

ssize_t SlfFwrite(SlfFile *file, const void *data, size_t length, slfstatus *status, int) {
    setStatus(status, 0);
    if (!file || (!data && length)) {
        setStatus(status, EINVAL);
        return -1;
    }
    size_t put = std::fwrite(data, 1, length, file->fp);
    if (put < length) {
        setStatus(status, errno ? errno : EIO);
        return -1;
    }
    return static_cast<ssize_t>(put);
}

int SlfFptc(SlfFile *file, int character, slfstatus *status, int) {
    setStatus(status, 0);
    if (!file || std::fputc(character, file->fp) == EOF) {
        setStatus(status, file ? (errno ? errno : EIO) : EINVAL);
        return -1;
    }
    return 0;
}

int SlfFflush(SlfFile *file, slfstatus *status, int) {
    setStatus(status, 0);
    if (!file || std::fflush(file->fp) != 0) {
        setStatus(status, file ? (errno ? errno : EIO) : EINVAL);
        return -1;
    }
    return 0;
}

int SlfFclose(SlfFile *file, slfstatus *status, int) {
    setStatus(status, 0);
    if (!file) {
        setStatus(status, EINVAL);
        return -1;
    }
    int rc = file->standard ? std::fflush(file->fp) : std::fclose(file->fp);
    if (rc != 0)
        setStatus(status, errno ? errno : EIO);
    if (!file->standard)
        std::free(file);
    return rc == 0 ? 0 : -1;
}

} // extern "C"
