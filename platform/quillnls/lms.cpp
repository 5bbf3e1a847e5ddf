// Numbered message files: read once when opened (or when the first text is asked for), indexed by
// number, texts looked up by number.
#include "quillnls.h"

#include "quillcore.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef QUILLNLS_MESG_DIR
#define QUILLNLS_MESG_DIR "/usr/local/share/quillxml/mesg"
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

std::string pathOf(const char *directory, const char *facility, const lxhnd *language) {
    std::string dir = directory && *directory ? directory : QUILLNLS_MESG_DIR;
    if (dir.back() != '/')
        dir += '/';
    return dir + lower(facility) + "-" + lower(language->lang_name) + ".msg";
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
    return load(handle, pathOf(directory, facility, language));
}

int lmsaidef(lmshnd *handle, const char *const *directories, size_t count, const char *product,
             const char *facility, const lxhnd *language, lxglo *glo) {
    if (!handle)
        return 1;
    if (!begin(handle, product, facility, language, glo))
        return 1;
    std::string paths;
    for (size_t i = 0; i < count; ++i)
        paths += pathOf(directories ? directories[i] : nullptr, facility, language) + '\0';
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
