// tvx-store: shows the local store's cache records and documents from the command line, for people
// and for tests that cross processes.
#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/cache/FileMappingList.h"
#include "store/cache/NamedStream.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Matches the arguments against three commands and falls back to the usage text with status 2 when
// none fits. list and show read records through a FileMappingList and share printProperties; show
// then copies the document of the same cache name from a NamedStream. names makes files through
// makeTempFilePath, optionally after waiting on a pipe. Store exceptions from any of them end in
// main with status 1, after whatever was already printed.
const char kUsage[] =
    "usage: tvx-store list\n"
    "       tvx-store show CACHENAME\n"
    "       tvx-store names COUNT [GATE]\n"
    "\n"
    "  list   print every cache record: its cache name, then its properties\n"
    "  show   print the record of CACHENAME (a URL in its cache form, e.g. plf://host:80/a.xhtml)\n"
    "         as name=value lines, an empty line, then the stored document's bytes\n"
    "  names  make COUNT new empty store files and print their paths; with GATE (a named pipe)\n"
    "         first wait until the pipe is closed by its writer\n"
    "\n"
    "The install folder is the registry's `path` value; the store is its store/ folder.\n"
    "Exit status: 0 done, 1 no such record or a store error, 2 bad command line.\n";

std::string utf8(const std::u16string &text) {
    return platform::toUtf8(text);
}

void printProperties(store::RegObj &record) {
    for (int i = 0; i < record.getPropertyCount(); ++i) {
        std::u16string name;
        // getProperty returns the value and fills in name, so it needs its own statement: inside
        // the printf call, name could be converted before it was set.
        std::u16string value = record.getProperty(i, name);
        std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
    }
}

int list() {
    store::FileMappingList records;
    records.reset();
    while (records.hasNext()) {
        // next() hands over a record that the caller must delete; the unique_ptr does so on each
        // turn, even when printing throws.
        std::unique_ptr<store::RegObj> record(records.next());
        std::printf("[%s]\n", utf8(record->keyName()).c_str());
        printProperties(*record);
    }
    return 0;
}

int show(const std::u16string &cacheName) {
    store::FileMappingList records;
    store::RegObj *found = nullptr;
    if (!records.find(cacheName, found)) {
        std::fprintf(stderr, "tvx-store: no record for %s\n", utf8(cacheName).c_str());
        return 1;
    }
    // The record now belongs to this function. The cast to FileMapping is needed for
    // findLongValue.
    std::unique_ptr<store::FileMapping> record(static_cast<store::FileMapping *>(found));
    printProperties(*record);
    // Empty when the record never held the value.
    const auto justRetrieved = record->findLongValue(u"justRetrieved");
    // Printed for every record, with three outcomes: empty, "true" for a nonzero value, "false"
    // for zero.
    std::printf("justRetrieved=%s\n", !justRetrieved ? "" : *justRetrieved != 0 ? "true" : "false");
    std::printf("\n");
    store::NamedStream document(cacheName);
    // A record without a stored document is still a success; the output ends after the empty line.
    if (!document.exists())
        return 0;
    document.open();
    std::vector<char> bytes(4096);
    for (;;) {
        // count goes in as the buffer's capacity and comes back as the number of bytes read, so it
        // is set afresh on each turn; 0 marks the end.
        uint32_t count = static_cast<uint32_t>(bytes.size());
        document.read(bytes.data(), count);
        if (count == 0)
            break;
        std::fwrite(bytes.data(), 1, count, stdout);
    }
    return 0;
}

int names(long count, const char *gate) {
    if (gate) {
        // Opening a named pipe for reading blocks until a writer opens it. The loop below discards
        // what is written and ends once the last writer has closed, so processes waiting on one
        // pipe are released together.
        int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror("tvx-store: gate");
            return 1;
        }
        char c;
        while (::read(fd, &c, 1) > 0) {
        }
        ::close(fd);
    }
    for (long i = 0; i < count; ++i)
        std::printf("%s\n", utf8(store::makeTempFilePath(u"m")).c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0] == "list")
            return list();
        if (args.size() == 2 && args[0] == "show")
            return show(platform::toUtf16(args[1]));
        if ((args.size() == 2 || args.size() == 3) && args[0] == "names") {
            char *end = nullptr;
            long count = std::strtol(args[1].c_str(), &end, 10);
            // *end must be the terminator, so "3x" is refused like a negative count and falls
            // through to the usage text.
            if (*end == 0 && count >= 0)
                return names(count, args.size() == 3 ? args[2].c_str() : nullptr);
        }
    } catch (const store::Exception &e) {
        std::fprintf(stderr, "tvx-store: %s (code %d)\n", utf8(e.getMessage()).c_str(), e.getCode());
        return 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
