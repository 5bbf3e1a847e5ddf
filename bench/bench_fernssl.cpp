// libfernssl's SSL sockets against the JDK's own in one virtual machine: a 100 MB transfer over
// 127.0.0.1 and handshakes per second, both ends of each kind; prints the figures and the ratios.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

// Runs a script to fill a temporary directory, passes that directory to a Java child process, and
// reads the child's output back as name and number pairs for the table.
int main() {
    namespace fs = std::filesystem;
    // The process id keeps the directories of simultaneous runs apart.
    fs::path pki = fs::temp_directory_path() / ("bench-fernssl-" + std::to_string(::getpid()));
    fs::create_directories(pki);
    std::string make = std::string("'") + TVX_PKI_SCRIPT + "' '" + pki.string() + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "bench_fernssl: make-test-pki.sh failed\n");
        return 1;
    }
    std::string command = std::string("'") + TVX_JAVA + "' -Djava.library.path='" + TVX_FERNSSL_DIR +
                          "' -cp '" + TVX_SSL_JAR + ":" + TVX_BENCH_JAR +
                          "' tarvex.security.ssl.FernsslBench '" + pki.string() + "'";
    std::map<std::string, double> figures;
    FILE *out = ::popen(command.c_str(), "r");
    char name[64];
    double value = 0;
    // Reading stops at the first text that is not a pair; 63 characters leave room in name for the
    // terminating null.
    while (out && std::fscanf(out, "%63s %lf", name, &value) == 2)
        figures[name] = value;
    // pclose waits for the child to end; -1 makes a failed popen fail the status check below.
    int status = out ? ::pclose(out) : -1;
    // Removed before the check, so a failed Java run is cleaned up too.
    fs::remove_all(pki);
    // Counts distinct names, so a run that exits with 0 after printing only three is still
    // rejected.
    if (status != 0 || figures.size() != 4) {
        std::fprintf(stderr, "bench_fernssl: the Java benchmark failed\n");
        return 1;
    }
    std::printf("%-28s %12s %12s %8s\n", "", "libfernssl", "JDK", "ratio");
    // Native over JDK: 300 against 200 MB/s prints 1.50x, so above 1 libfernssl is faster.
    std::printf("%-28s %12.1f %12.1f %7.2fx\n", "bulk 100 MB (MB/s)", figures["bulk_native_MBps"],
                figures["bulk_jdk_MBps"], figures["bulk_native_MBps"] / figures["bulk_jdk_MBps"]);
    std::printf("%-28s %12.1f %12.1f %7.2fx\n", "handshakes per second", figures["handshakes_native_per_s"],
                figures["handshakes_jdk_per_s"],
                figures["handshakes_native_per_s"] / figures["handshakes_jdk_per_s"]);
    return 0;
}
