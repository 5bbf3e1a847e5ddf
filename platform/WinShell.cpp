// Message boxes, shortcut files and the recorded settings broadcast behind WinShell.h.
#include "platform/WinShell.h"

#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

namespace platform {

namespace {

// Guards the handler slot, the scripted answers and the broadcast list. It is not recursive, so
// nothing may call a handler or messageBox while holding it.
std::mutex lock;

MessageBoxHandler &handler() {
    static MessageBoxHandler h;
    return h;
}

// The answers of TVX_MESSAGEBOX_ANSWERS not used yet; read once per process.
std::vector<int> &scriptedAnswers() {
    static std::vector<int> answers = [] {
        std::vector<int> out;
        const char *list = std::getenv("TVX_MESSAGEBOX_ANSWERS");
        std::stringstream in(list ? list : "");
        std::string word;
        // Any word but exactly "ok" or "OK" counts as Cancel, an empty one included. "ok,cancel"
        // ends up stored as {IDCANCEL, IDOK}, so the first pop_back yields OK.
        while (std::getline(in, word, ','))
            out.push_back(word == "ok" || word == "OK" ? IDOK : IDCANCEL);
        // Taken from the back.
        return std::vector<int>(out.rbegin(), out.rend());
    }();
    return answers;
}

std::vector<std::u16string> &broadcasts() {
    static std::vector<std::u16string> b;
    return b;
}

// Shortcut values are one line each: line ends are kept out of them.
std::string oneLine(std::u16string_view text) {
    // The bytes are replaced after conversion, which is sound because UTF-8 never uses these two
    // values inside a longer character. A "\r\n" pair becomes two spaces.
    std::string out = toUtf8(text);
    for (char &c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

} // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler h) {
    std::lock_guard<std::mutex> guard(lock);
    MessageBoxHandler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

int messageBox(std::u16string_view text, std::u16string_view caption, unsigned type) {
    MessageBoxHandler h;
    {
        // The handler is copied under the lock and called after it is released, so a handler may
        // itself show a box or install another handler without deadlock.
        std::lock_guard<std::mutex> guard(lock);
        h = handler();
    }
    if (h)
        return h(text, caption, type);
    int answer = type == MB_OKCANCEL ? IDCANCEL : IDOK;
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<int> &answers = scriptedAnswers();
        if (!answers.empty()) {
            answer = answers.back();
            answers.pop_back();
            // A box with only OK still uses up an answer. With "cancel,ok", an MB_OK box returns
            // OK and consumes "cancel", and the next MB_OKCANCEL box gets "ok".
            if (type == MB_OK)
                answer = IDOK;
        }
    }
    std::fprintf(stderr, "%s: %s [%s]\n", toUtf8(caption).c_str(), toUtf8(text).c_str(),
                 answer == IDOK ? "OK" : "Cancel");
    return answer;
}

bool saveShellLink(const std::string &file, const ShellLink &link) {
    if (file.empty())
        return false;
    // The temporary file lies in the target's folder so that rename stays on one file system; the
    // process id keeps two processes from writing to the same one.
    const std::string temporary = file + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "Target=" << oneLine(link.target) << "\n"
            << "Description=" << oneLine(link.description) << "\n";
        // Buffered text may reach the disk only at close, so the stream is tested afterwards;
        // testing earlier could miss a full disk.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<ShellLink> loadShellLink(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    ShellLink link;
    bool target = false;
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 matches only at the start of the line. If a key is repeated, the
        // last line wins, and an empty "Target=" still counts as a target.
        if (line.rfind("Target=", 0) == 0) {
            link.target = toUtf16(line.substr(7));
            target = true;
        } else if (line.rfind("Description=", 0) == 0) {
            link.description = toUtf16(line.substr(12));
        }
    }
    if (!target)
        return std::nullopt;
    return link;
}

void broadcastSettingChange(std::u16string_view area) {
    std::lock_guard<std::mutex> guard(lock);
    broadcasts().emplace_back(area);
}

std::vector<std::u16string> settingChangesBroadcast() {
    // The caller gets a copy made under the lock, so it can walk the list while other threads add
    // to it.
    std::lock_guard<std::mutex> guard(lock);
    return broadcasts();
}

} // namespace platform
