// Numbered message files: read once when opened (or when the first text is asked for), indexed by
// number, texts looked up by number.
#include "quillnls.h"

#include "quillcore.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The default place: the folder the install puts the files in, then the same folder below the
// prefix the library (or the program holding it) is found in, so that a tree installed with
// another prefix, and the build tree, find their files without a setting.
#ifndef QUILLNLS_MESG_DIR
#define QUILLNLS_MESG_DIR "/usr/local/share/quillxml/mesg"
#endif
#ifndef QUILLNLS_MESG_SUBDIR
#define QUILLNLS_MESG_SUBDIR "share/quillxml/mesg"
#endif

namespace {

void *take(lxglo *glo, size_t n) {
    return glo->env->hooks.alloc(glo->env->hooks.alloc_context, n);
}
void give(lxglo *glo, void *p) {
    if (p)
        glo->env->hooks.release(glo->env->hooks.release_context, p);
}

std::string lower(const char *s) {
    std::string out;
    for (; *s; ++s)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// The whole file in the service's memory, terminated; null when it cannot be read.
char *readFile(const std::string &path, lxglo *glo) {
    slfstatus st{};
    SlfFile *f = SlfFopen(path.c_str(), nullptr, 0, SLF_READ, 0, &st, 0);
    if (!f)
        return nullptr;
    size_t cap = 8192, len = 0;
    char *data = static_cast<char *>(take(glo, cap));
    while (data) {
        if (cap - len < 4096) {
            char *bigger = static_cast<char *>(take(glo, cap * 2));
            if (bigger)
                std::memcpy(bigger, data, len);
            give(glo, data);
            data = bigger;
            cap *= 2;
            continue;
        }
        ssize_t got = SlfFread(f, data + len, cap - len - 1, &st, 0);
        if (got < 0) {
            give(glo, data);
            data = nullptr;
            break;
        }
        if (got == 0)
            break;
        len += static_cast<size_t>(got);
    }
    SlfFclose(f, &st, 0);
    if (data)
        data[len] = '\0';
    return data;
}

int byNumber(void *, const void *a, const void *b) {
    uint32_t x = static_cast<const lmsent *>(a)->number, y = static_cast<const lmsent *>(b)->number;
    return x < y ? -1 : x > y;
}

// Cuts the text into lines in place and indexes "NUMBER<TAB>template" lines; others are comments.
bool buildIndex(lmshnd *h) {
    size_t lines = 1;
    for (const char *c = h->data; *c; ++c)
        lines += *c == '\n';
    h->index = static_cast<lmsent *>(take(h->glo, lines * sizeof(lmsent)));
    if (!h->index)
        return false;
    h->count = 0;
    for (char *line = h->data; line && *line;) {
        char *nl = std::strchr(line, '\n');
        if (nl)
            *nl = '\0';
        size_t len = std::strlen(line);
        if (len && line[len - 1] == '\r')
            line[len - 1] = '\0';
        char *p = line;
        uint32_t number = 0;
        int digits = 0;
        while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 9) {
            number = number * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits && *p == '\t')
            h->index[h->count++] = lmsent{number, p + 1};
        line = nl ? nl + 1 : nullptr;
    }
    lsrsrx(h->index, h->count, sizeof(lmsent), byNumber, nullptr);
    return true;
}

void release(lmshnd *h) {
    if (h->glo) {
        give(h->glo, h->index);
        give(h->glo, h->data);
        give(h->glo, h->pending);
    }
    h->index = nullptr;
    h->data = nullptr;
    h->pending = nullptr;
    h->count = 0;
}

// The handle's fields common to both opens; false when no file can be looked for.
bool begin(lmshnd *handle, const char *product, const char *facility, const lxhnd *language, lxglo *glo) {
    if (handle->glo)
        release(handle);
    handle->pending = nullptr;
    handle->status = 1;
    handle->glo = glo && glo->env ? glo : nullptr;
    std::snprintf(handle->product, sizeof handle->product, "%s", product ? product : "");
    std::snprintf(handle->facility, sizeof handle->facility, "%s", facility ? facility : "");
    return handle->glo && facility && language && language->kind == LXH_LANGUAGE;
}

// The folder of the file this code was loaded from (the shared library, or the program it is
// linked into); empty when it cannot be told.
std::string ownFolder() {
    Dl_info info{};
    char resolved[PATH_MAX];
    const char *found = nullptr;
    if (dladdr(reinterpret_cast<void *>(&lmsaicmt), &info) && info.dli_fname && *info.dli_fname)
        found = realpath(info.dli_fname, resolved);
    if (!found) {
        const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n <= 0)
            return "";
        resolved[n] = '\0';
    }
    std::string folder(resolved);
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? "" : folder.substr(0, slash);
}

// The folders of the default place, in the order they are tried: the installed one, then
// QUILLNLS_MESG_SUBDIR below the library's own folder and the two above it (lib/, lib/ARCH/ and
// bin/ of a prefix; the build tree's sub-folders of its top).
std::vector<std::string> defaultFolders() {
    std::vector<std::string> folders{QUILLNLS_MESG_DIR};
    std::string at = ownFolder();
    for (int up = 0; up < 3 && !at.empty(); ++up) {
        folders.push_back(at + "/" + QUILLNLS_MESG_SUBDIR);
        const size_t slash = at.rfind('/');
        at = slash == std::string::npos || slash == 0 ? "" : at.substr(0, slash);
    }
    return folders;
}

// The paths the file of a facility and language is looked for at in directory (null or empty:
// the default place).
std::vector<std::string> pathsOf(const char *directory, const char *facility, const lxhnd *language) {
    std::vector<std::string> paths;
    for (std::string dir : directory &&*directory ? std::vector<std::string>{directory} : defaultFolders()) {
        if (dir.back() != '/')
            dir += '/';
        paths.push_back(dir + lower(facility) + "-" + lower(language->lang_name) + ".msg");
    }
    return paths;
}

// Reads and indexes the file at path; 0, or 1 when it cannot be read.
int load(lmshnd *handle, const std::string &path) {
    handle->data = readFile(path, handle->glo);
    if (!handle->data)
        return 1;
    if (!buildIndex(handle)) {
        release(handle);
        return 1;
    }
    handle->status = 0;
    return 0;
}

// A deferred open: the first path whose file can be read.
void loadPending(lmshnd *handle) {
    char *paths = handle->pending;
    handle->pending = nullptr;
    handle->status = 1;
    for (const char *p = paths; p && *p; p += std::strlen(p) + 1)
        if (load(handle, p) == 0)
            break;
    give(handle->glo, paths);
}

} // namespace

extern "C" {

int lmsaicmt(lmshnd *handle, const char *directory, const char *product, const char *facility, int,
             const lxhnd *language, lxglo *glo) {
    if (!handle)
        return 1;
    if (!begin(handle, product, facility, language, glo))
        return 1;
    for (const std::string &path : pathsOf(directory, facility, language))
        if (load(handle, path) == 0)
            return 0;
    return 1;
}

int lmsaidef(lmshnd *handle, const char *const *directories, size_t count, const char *product,
             const char *facility, const lxhnd *language, lxglo *glo) {
    if (!handle)
        return 1;
    if (!begin(handle, product, facility, language, glo))
        return 1;
    std::string paths;
    for (size_t i = 0; i < count; ++i)
        for (const std::string &path : pathsOf(directories ? directories[i] : nullptr, facility, language))
            paths += path + '\0';
    auto *block = static_cast<char *>(take(glo, paths.size() + 1));
    if (!block)
        return 1;
    std::memcpy(block, paths.data(), paths.size());
    block[paths.size()] = '\0';
    handle->pending = block;
    handle->status = LMS_PENDING;
    return 0;
}

const char *lmsagbf(lmshnd *handle, uint32_t number, lxglo *) {
    if (!handle)
        return "";
    if (handle->status == LMS_PENDING && handle->pending)
        loadPending(handle);
    if (!handle->status) {
        lmsent key{number, nullptr};
        const auto *hit = static_cast<const lmsent *>(
            lsrbsx(&key, handle->index, handle->count, sizeof(lmsent), byNumber, nullptr));
        if (hit)
            return hit->text;
    }
    std::snprintf(handle->missing, sizeof handle->missing, "message %05u not found; product=%s facility=%s",
                  number, handle->product, handle->facility);
    return handle->missing;
}

void lmsatrm(lmshnd *handle, lxglo *) {
    if (!handle)
        return;
    release(handle);
    handle->glo = nullptr;
    handle->status = 1;
}

} // extern "C"
