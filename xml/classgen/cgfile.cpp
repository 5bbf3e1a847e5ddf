// Output files written through a temporary file in the same folder and renamed into place.
#include "cgfile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillgen {

OutputFile::~OutputFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool OutputFile::open(const std::string &directory, const std::string &base, const char *extension) {
    // A base name that is a path of its own would put the file outside the folder.
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos ||
        base.find('\0') != std::string::npos || directory.find('\0') != std::string::npos) {
        std::cout << "Failed to compose output file path" << std::endl;
        return false;
    }
    bare_ = base + "." + extension;
    path_ = directory.empty() ? bare_ : (directory.back() == '/' ? directory : directory + "/") + bare_;
    std::string pattern = path_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        std::cout << "Failed to open output file " << path_ << std::endl;
        return false;
    }
    temp_ = name.data();
    // mkstemp makes the file private; generated sources are readable by all, as a new file is.
    ::fchmod(fd_, 0644);
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0)
        return false;
    const char *p = text_.data();
    size_t left = text_.size();
    while (left) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::cout << "Failed to write output file " << path_ << std::endl;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        std::cout << "Failed to write output file " << path_ << std::endl;
        return false;
    }
    return true;
}

bool OutputFile::place() {
    if (fd_ >= 0 || temp_.empty() || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        std::cout << "Failed to write output file " << path_ << std::endl;
        return false;
    }
    temp_.clear();
    return true;
}

} // namespace quillgen
