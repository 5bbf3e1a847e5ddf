// sample-midtier: the mid-tier of the sample application, on 127.0.0.1 until SIGINT or SIGTERM.
//   sample-midtier [--port N] [--address-file FILE] --record DIR ROOT
// Serves the files of ROOT under /shop/ (descriptors, form pages, instances), and records every
// POST to /shop/orders and /shop/expenses as a numbered file in DIR, answering with a page that says
// what was received. A post that carries an Idempotency-Key already answered is not recorded again:
// it gets the first answer (a key sent with other data is refused, 422). GET /shop/received lists the
// records. What DIR holds is kept: a mid-tier started again on it lists the records of its earlier
// runs, numbers on after the highest and knows the keys they were sent with. Prints its address
// ("http://127.0.0.1:N");
// --address-file also writes it to FILE. Exits 0 after a signal, 1 when it cannot start, 2 on a bad
// command line.
#include <httplib.h>

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

int usage() {
    std::fprintf(stderr, "usage: sample-midtier [--port N] [--address-file FILE] --record DIR ROOT\n");
    return 2;
}

const std::map<std::string, std::string> TYPES = {
    {".xad", "application/vnd.tarvex.xad"},
    {".xhtml", "application/vnd.tarvex.xhtml+xforms"},
    {".xml", "text/xml"},
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css"},
    {".png", "image/png"},
};

std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The highest number of the records in dir ("N-orders.xml", "N-expenses.xml"); 0 when it has none.
int highestRecord(const fs::path &dir) {
    int highest = 0;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        const size_t dash = name.find('-');
        if (dash == 0 || dash == std::string::npos || name.find_first_not_of("0123456789") != dash ||
            (name.substr(dash) != "-orders.xml" && name.substr(dash) != "-expenses.xml") || dash > 9)
            continue;
        highest = std::max(highest, std::stoi(name.substr(0, dash)));
    }
    return highest;
}

std::string readFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Writes text to path whole under a temporary name first: the file is there complete or not at all.
bool writeWhole(const fs::path &path, const std::string &text) {
    const fs::path temporary = path.string() + ".tmp";
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    std::error_code error;
    if (!file || (fs::rename(temporary, path, error), error)) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// A record answered under an idempotency key: "N-KIND.key" beside "N-KIND.xml" holds the key on its
// first line and the answer after it.
struct Answered {
    fs::path record;
    std::string answer;
};

// The keys of the records in dir. A key file whose record is missing (the mid-tier ended between the
// two writes) names no record: the post was not taken, and its number is used again.
std::map<std::string, Answered> answeredKeys(const fs::path &dir) {
    std::map<std::string, Answered> keys;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error)) {
        if (entry.path().extension() != ".key")
            continue;
        fs::path record = entry.path();
        record.replace_extension(".xml");
        if (!fs::exists(record))
            continue;
        const std::string text = readFile(entry.path());
        const size_t line = text.find('\n');
        if (line == std::string::npos || line == 0)
            continue;
        keys[text.substr(0, line)] = Answered{record, text.substr(line + 1)};
    }
    return keys;
}

// What the client sends as a key: printable ASCII without blanks, at most 200 characters.
bool validKey(const std::string &key) {
    return !key.empty() && key.size() <= 200 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

} // namespace

int main(int argc, char **argv) {
    int port = 0;
    std::string addressFile, recordDir, root;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option.rfind("--", 0) != 0) {
            if (!root.empty())
                return usage();
            root = option;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--address-file")
            addressFile = value;
        else if (option == "--record")
            recordDir = value;
        else
            return usage();
    }
    if (root.empty() || recordDir.empty() || port < 0 || port > 65535)
        return usage();
    std::error_code error;
    const fs::path base = fs::canonical(root, error);
    if (error || !fs::is_directory(base)) {
        std::fprintf(stderr, "sample-midtier: %s is not a folder\n", root.c_str());
        return 1;
    }
    fs::create_directories(recordDir, error);
    if (error || !fs::is_directory(recordDir)) {
        std::fprintf(stderr, "sample-midtier: cannot make the record folder %s\n", recordDir.c_str());
        return 1;
    }

    // SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    // A port another program listens on is refused, not shared (the library's default also sets
    // SO_REUSEPORT, with which two servers would split the requests).
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    std::mutex recording;
    int received = highestRecord(recordDir);
    std::map<std::string, Answered> answered = answeredKeys(recordDir);
    server.Get("/shop/received", [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(recording);
        std::string list;
        for (int n = 1; n <= received; ++n)
            for (const char *kind : {"orders", "expenses"}) {
                const fs::path path = fs::path(recordDir) / (std::to_string(n) + "-" + kind + ".xml");
                if (fs::exists(path))
                    list += "=== " + std::to_string(n) + " " + kind + "\n" + readFile(path) + "\n";
            }
        res.set_content(list, "text/plain; charset=utf-8");
    });
    server.Get("/shop/(.*)", [&](const httplib::Request &req, httplib::Response &res) {
        // Only files inside ROOT are served: the path is resolved and must stay below it.
        const fs::path wanted = fs::weakly_canonical(base / req.matches[1].str(), error);
        const std::string inside = wanted.string();
        if (error || inside.compare(0, base.string().size() + 1, base.string() + "/") != 0 ||
            !fs::is_regular_file(wanted)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        const auto type = TYPES.find(wanted.extension().string());
        res.set_content(readFile(wanted), type == TYPES.end() ? "application/octet-stream" : type->second);
    });
    server.Post("/shop/(orders|expenses)", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string kind = req.matches[1].str();
        const std::string key = req.get_header_value("Idempotency-Key");
        if (!key.empty() && !validKey(key)) {
            res.status = 400;
            res.set_content("the Idempotency-Key is not a key\n", "text/plain");
            return;
        }
        std::lock_guard<std::mutex> lock(recording);
        // A post sent again (its sender ended before it had the answer) is answered as the first
        // time, and recorded once.
        const auto known = key.empty() ? answered.end() : answered.find(key);
        if (known != answered.end()) {
            if (readFile(known->second.record) != req.body) {
                res.status = 422;
                res.set_content("the Idempotency-Key was sent before with other data\n", "text/plain");
                return;
            }
            res.set_content(known->second.answer, "text/html; charset=utf-8");
            return;
        }
        const int number = received + 1;
        const std::string host = req.get_header_value("Host");
        const std::string answer =
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Received</title></head><body>"
            "<h1>Received</h1><p id=\"number\">" +
            kind + " number " + std::to_string(number) + " was received.</p><pre id=\"data\">" +
            escape(req.body) + "</pre><p><a href=\"plf://" + escape(host) +
            "/shop/order.xhtml\">New order</a></p>"
            "</body></html>";
        const fs::path path = fs::path(recordDir) / (std::to_string(number) + "-" + kind + ".xml");
        fs::path keyPath = path;
        keyPath.replace_extension(".key");
        // The key goes first and the record last: a record is never there without its key, so a
        // post sent again is never recorded twice.
        std::error_code removed;
        fs::remove(keyPath, removed);
        if ((!key.empty() && !writeWhole(keyPath, key + "\n" + answer)) || !writeWhole(path, req.body)) {
            fs::remove(keyPath, removed);
            res.status = 500;
            res.set_content("the record could not be written\n", "text/plain");
            return;
        }
        received = number;
        if (!key.empty())
            answered[key] = Answered{path, answer};
        res.set_content(answer, "text/html; charset=utf-8");
    });

    const int requested = port;
    if (port == 0)
        port = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        port = -1;
    if (port <= 0) {
        std::fprintf(stderr,
                     "sample-midtier: cannot listen on 127.0.0.1:%d: the port is in use or not allowed\n",
                     requested);
        return 1;
    }
    const std::string address = "http://127.0.0.1:" + std::to_string(port);
    if (!addressFile.empty()) {
        std::ofstream file(addressFile + ".tmp", std::ios::trunc);
        file << address << "\n";
        file.close();
        fs::rename(addressFile + ".tmp", addressFile, error);
    }
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
    std::thread([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        server.stop();
    }).detach();
    server.listen_after_bind();
    return 0;
}
