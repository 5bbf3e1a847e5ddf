// Makes the test keys and certificates once per build tree: the first process (of the C++ or the
// Java tests) takes a file lock and runs the script into a fresh folder, the others wait on the
// lock and find the folder done.
#include "tests/support/TestPki.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

const char *script = TVX_SOURCE_DIR "/tests/support/make-test-pki.sh";

bool upToDate(const std::filesystem::path &dir) {
    std::error_code error;
    auto done = std::filesystem::last_write_time(dir / "done", error);
    return !error && done >= std::filesystem::last_write_time(script);
}

} // namespace

std::filesystem::path TestPki::dir() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    std::filesystem::path base = build ? build : std::filesystem::temp_directory_path();
    std::filesystem::path dir = base / "test-pki";
    if (upToDate(dir))
        return dir;
    // A record lock, the kind the Java tests' file locks take too.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int lock = ::open((base / "test-pki.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::fcntl(lock, F_SETLKW, &whole) != 0) {
        ADD_FAILURE() << "cannot lock " << base / "test-pki.lock";
        return dir;
    }
    if (!upToDate(dir)) {
        std::filesystem::path fresh = base / "test-pki.new";
        std::filesystem::remove_all(fresh);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(fresh);
        std::string command = std::string("'") + script + "' '" + fresh.string() + "'";
        if (std::system(command.c_str()) == 0) {
            std::ofstream(fresh / "done") << "made by make-test-pki.sh\n";
            std::filesystem::rename(fresh, dir);
        } else {
            ADD_FAILURE() << "make-test-pki.sh failed";
        }
    }
    ::close(lock);
    return dir;
}

std::vector<unsigned char> TestPki::read(const std::string &name) {
    std::ifstream in(dir() / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "no test file " << name;
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> TestPki::dhGroupPrime(const std::string &name) {
    EVP_PKEY_CTX *make = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY *params = nullptr;
    OSSL_PARAM group[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char *>(name.c_str()), 0),
        OSSL_PARAM_construct_end()};
    BIGNUM *p = nullptr;
    std::vector<unsigned char> prime;
    if (make && EVP_PKEY_paramgen_init(make) == 1 && EVP_PKEY_CTX_set_params(make, group) == 1 &&
        EVP_PKEY_paramgen(make, &params) == 1 &&
        EVP_PKEY_get_bn_param(params, OSSL_PKEY_PARAM_FFC_P, &p) == 1) {
        prime.resize(static_cast<std::size_t>(BN_num_bytes(p)));
        BN_bn2bin(p, prime.data());
    }
    BN_free(p);
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(make);
    return prime;
}

} // namespace testsupport
