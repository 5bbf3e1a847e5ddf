// Environment variables, bounded formatted printing, case-blind comparison, stable sorting, binary
// search and the raw allocator.
#include "quillcore.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {

// Every outcome is told by the return value alone; state->code is only cleared. A null buffer
// yields -2 for a variable that is set.
int slzgetevar(slzstate *state, const char *name, size_t name_len, char *buffer, size_t size, int) {
    if (state)
        state->code = 0;
    // Emptied before the first check, so each failing return leaves an empty string rather than
    // old contents.
    if (buffer && size)
        buffer[0] = '\0';
    if (!name)
        return -1;
    // With a nonzero name_len the name needs no terminator, and strnlen still stops at an earlier
    // zero.
    std::string key = name_len ? std::string(name, strnlen(name, name_len)) : std::string(name);
    const char *value = std::getenv(key.c_str());
    if (!value)
        return -1;
    size_t len = std::strlen(value);
    // Equality fails too, since the terminator needs a byte: a value of 9 characters needs a size
    // of at least 10.
    if (!buffer || len >= size)
        return -2;
    std::memcpy(buffer, value, len + 1);
    return static_cast<int>(len);
}

int lstprintf(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// Bytes are compared as unsigned, so those above 0x7F order after ASCII whatever the signedness of
// char.
int lstclo(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both bytes are equal here, so a zero ends both strings at once. A shorter string has
        // already lost above: "ab" against "abc" compares 0 with 'c' and gives -1.
        if (!ca)
            return 0;
    }
}

namespace {

// Merge sort over raw elements; "work" holds count * size bytes.
void mergeSort(unsigned char *base, unsigned char *work, size_t count, size_t size, lsrcmp compare,
               void *context) {
    if (count < 2)
        return;
    size_t half = count / 2;
    // Both halves can share work, because each call has copied its result back to base before the
    // next one starts.
    mergeSort(base, work, half, size, compare, context);
    mergeSort(base + half * size, work, count - half, size, compare, context);
    size_t i = 0, j = half, k = 0;
    while (i < half && j < count) {
        // Taking from the left run on ties keeps the sort stable.
        if (compare(context, base + j * size, base + i * size) < 0)
            std::memcpy(work + k++ * size, base + j++ * size, size);
        else
            std::memcpy(work + k++ * size, base + i++ * size, size);
    }
    // One run is used up by now, so one of these two tail copies moves zero bytes.
    std::memcpy(work + k * size, base + i * size, (half - i) * size);
    k += half - i;
    std::memcpy(work + k * size, base + j * size, (count - j) * size);
    std::memcpy(base, work, count * size);
}

} // namespace

void lsrsrx(void *base, size_t count, size_t size, lsrcmp compare, void *context) {
    if (!base || count < 2 || !size || !compare)
        return;
    auto *bytes = static_cast<unsigned char *>(base);
    // The division keeps count * size from wrapping to a small allocation that the merge would
    // overrun.
    auto *work = count <= SIZE_MAX / size ? static_cast<unsigned char *>(std::malloc(count * size)) : nullptr;
    if (work) {
        mergeSort(bytes, work, count, size, compare, context);
        std::free(work);
        return;
    }
    // Without room for the merge: insertion sort, slower but just as stable.
    auto *tmp = static_cast<unsigned char *>(std::malloc(size));
    if (!tmp)
        return;
    for (size_t i = 1; i < count; ++i) {
        std::memcpy(tmp, bytes + i * size, size);
        size_t j = i;
        // The strict comparison stops at an equal element, which keeps equal ones in their order.
        while (j > 0 && compare(context, tmp, bytes + (j - 1) * size) < 0) {
            std::memcpy(bytes + j * size, bytes + (j - 1) * size, size);
            --j;
        }
        std::memcpy(bytes + j * size, tmp, size);
    }
    std::free(tmp);
}

void *lsrbsx(const void *key, const void *base, size_t count, size_t size, lsrcmp compare, void *context) {
    if (!key || !base || !size || !compare)
        return nullptr;
    auto *bytes = static_cast<const unsigned char *>(base);
    size_t lo = 0, hi = count;
    // A match, if there is one, lies in [lo, hi). Among duplicates, whichever is probed first is
    // returned, not necessarily the first in the array.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = compare(context, key, bytes + mid * size);
        if (c == 0)
            return const_cast<unsigned char *>(bytes + mid * size);
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

void *ss_mem_alc(size_t size) {
    // malloc(0) may return null, so asking for one byte keeps null as a sign of failure only.
    return std::malloc(size ? size : 1);
}

void ss_mem_fre(void *block) {
    std::free(block);
}

void *ss_mem_rlc(void *block, size_t size) {
    // A size of 0 could free the block in realloc; one byte keeps it valid and owned by the
    // caller.
    return std::realloc(block, size ? size : 1);
}

} // extern "C"
