// The keys and certificates make-test-pki.sh makes with openssl and keytool, made once per build
// tree and shared by every test process (the SSL library's tests read them; none is kept in the
// source tree).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class TestPki {
public:
    // The folder holding them, made on first use; a failure to make them fails the test.
    static std::filesystem::path dir();
    // One file's bytes.
    static std::vector<unsigned char> read(const std::string &name);
    // The prime of a Diffie-Hellman group OpenSSL knows by name ("ffdhe2048" ...), big-endian;
    // empty when it does not know the name.
    static std::vector<unsigned char> dhGroupPrime(const std::string &name);
};

} // namespace testsupport
