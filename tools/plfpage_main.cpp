// plfpage PAGE SCRIPT: runs a form page live in the fake browser (the engine over the page's folder,
// the page rendered, its onload run) and plays the user's events of SCRIPT against it, printing
// after each step the browser instructions applied, the events sent to the engine, what the page
// asked of the user (alerts, questions, dialogs, navigations), and at the end the resulting page.
#include "browser/headless/LivePage.h"
#include "platform/Text.h"
#include "xforms/common/XFormsException.h"
#include "xforms/host/FolderHost.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using platform::dom::Element;
using platform::dom::ScriptedWindow;

namespace {

int usage() {
    std::cerr
        << "usage: plfpage PAGE SCRIPT\n"
           "  runs the form page PAGE live and plays SCRIPT (one command a line, # comments):\n"
           "    focus E | blur E | type E TEXT | key E CODE [shift] | tab E | backtab E\n"
           "    click E | rightclick E [X Y] | over E [X Y] | out E | choose E N... | wait MS\n"
           "    answer confirm yes|no | answer prompt TEXT | answer prompt-cancel | dump\n"
           "  E: #ID (the element's id), @N (the first element with page id N) or @N.K (the K-th, from 0)\n"
           "  TVX_MESSAGE_TEMPLATE=FILE fills message and help windows from FILE (default: the project's)\n"
           "  only the handler shapes the renderer writes are interpreted; other script is ignored and "
           "listed\n";
    return 2;
}

std::string text(const std::u16string &s) {
    return platform::toUtf8(s);
}

// Gives the word that opens a record's line in the transcript. The switch has no default, so a new
// kind needs its own case here; until it has one, its records print as "?".
const char *kindName(ScriptedWindow::Record::Kind kind) {
    switch (kind) {
    case ScriptedWindow::Record::Kind::ALERT:
        return "alert";
    case ScriptedWindow::Record::Kind::CONFIRM:
        return "confirm";
    case ScriptedWindow::Record::Kind::PROMPT:
        return "prompt";
    case ScriptedWindow::Record::Kind::MODELESS_DIALOG:
        return "dialog";
    case ScriptedWindow::Record::Kind::MODAL_DIALOG:
        return "modal dialog";
    case ScriptedWindow::Record::Kind::NAVIGATION:
        return "navigate";
    }
    return "?";
}

// Plays script lines against one live page, which it holds by reference and which must therefore
// outlive it. step() acts and prints nothing except for dump; report() then prints what changed.
// The counters and the last hint carry over between reports, so one Player has to serve the whole
// run.
class Player {
public:
    explicit Player(browser::LivePage &page) : page_(page) {}

    // What the last step did.
    void report() {
        // The sent and applied lists hold only what came since the last report, because they are
        // emptied at the end of this method.
        for (const std::u16string &sent : page_.sent())
            std::cout << "  event " << text(sent) << "\n";
        for (const std::u16string &applied : page_.applied())
            std::cout << "  instruction " << text(applied) << "\n";
        const auto &records = page_.window().records();
        // The window's records are not cleared here, so seen_ marks where the new ones begin: with
        // 3 printed before and 5 now, records 3 and 4 are printed.
        for (; seen_ < records.size(); ++seen_) {
            std::cout << "  " << kindName(records[seen_].kind) << " " << text(records[seen_].text);
            if (!records[seen_].options.empty())
                std::cout << " [" << text(records[seen_].options) << "]";
            std::cout << "\n";
            if (records[seen_].kind == ScriptedWindow::Record::Kind::MODELESS_DIALOG) {
                // A modeless dialog's text is also the key of its page among the kept message
                // pages, so the content can be shown below the dialog's line. A dialog without a
                // kept page prints its own line only.
                auto page = page_.messagePages().find(records[seen_].text);
                if (page != page_.messagePages().end())
                    std::cout << "    " << text(page->second) << "\n";
            }
        }
        const auto &ignored = page_.browser().ignoredStatements();
        for (; ignoredSeen_ < ignored.size(); ++ignoredSeen_)
            std::cout << "  ignored script: " << text(ignored[ignoredSeen_]) << "\n";
        // The hint box as the user sees it.
        if (Element *hint = page_.byId(u"tarv_hm")) {
            const bool shown = hint->style().get(u"visibility") == u"visible";
            const std::u16string now = shown ? hint->innerText() : u"";
            // A hint is printed only when it is visible and differs from the last one. Hiding the
            // box sets hint_ back to empty, so the same text is printed again when it reappears.
            if (now != hint_ && shown)
                std::cout << "  hint " << text(now) << "\n";
            hint_ = now;
        }
        // Must come after the loops above; without it the next report would repeat these lines
        // under the wrong step.
        page_.sent().clear();
        page_.applied().clear();
    }

    // Resolves a script's E to an element and never returns null: a malformed, unknown or
    // out-of-range reference throws, which ends the run in main.
    Element *element(const std::string &ref) {
        Element *found = nullptr;
        if (ref.size() > 1 && ref[0] == '#') {
            found = page_.byId(platform::toUtf16(ref.substr(1)));
        } else if (ref.size() > 1 && ref[0] == '@') {
            // For "@12.2" the dot is at index 3, so the id is the 2 characters after the @ (12)
            // and k is 2, the third element with that id. Without a dot, k is 0.
            const auto dot = ref.find('.');
            const int32_t xid =
                std::stoi(ref.substr(1, dot == std::string::npos ? std::string::npos : dot - 1));
            const size_t k = dot == std::string::npos ? 0 : std::stoul(ref.substr(dot + 1));
            const auto all = page_.byXid(xid);
            found = k < all.size() ? all[k] : nullptr;
        }
        if (!found)
            throw std::runtime_error("no element " + ref);
        return found;
    }

    // Carries out one command line. answer, wait and dump name no element and return early; every
    // other command has its element resolved before its name is checked, so a misspelt command
    // without a valid element is reported as "no element".
    void step(const std::string &line) {
        std::istringstream in(line);
        std::string command, ref;
        in >> command;
        auto &browser = page_.browser();
        auto &window = page_.window();
        if (command == "answer") {
            std::string what, value;
            in >> what;
            // Skips the blanks before the value, then takes the rest of the line, so a prompt's
            // answer may contain spaces. With nothing left, value stays empty.
            std::getline(in >> std::ws, value);
            if (what == "confirm")
                window.answerConfirm(value == "yes");
            else if (what == "prompt")
                window.answerPrompt(platform::toUtf16(value));
            else if (what == "prompt-cancel")
                window.answerPrompt(std::nullopt);
            else
                throw std::runtime_error("unknown answer " + what);
            return;
        }
        if (command == "wait") {
            int64_t ms = 0;
            in >> ms;
            browser.advance(ms);
            return;
        }
        if (command == "dump") {
            std::cout << text(platform::dom::outerHTML(*page_.page().body())) << "\n";
            return;
        }
        in >> ref;
        Element *e = element(ref);
        // The position used when the script gives none: reading at the end of the line leaves x
        // and y untouched. "over #a 30" therefore yields 30, 10.
        int32_t x = 10, y = 10;
        if (command == "focus") {
            browser.focus(e);
        } else if (command == "blur") {
            browser.blur(e);
        } else if (command == "type") {
            std::string value;
            std::getline(in >> std::ws, value);
            browser.type(e, platform::toUtf16(value));
        } else if (command == "key") {
            int32_t code = 0;
            std::string shift;
            in >> code >> shift;
            browser.key(e, code, shift == "shift");
        } else if (command == "tab" || command == "backtab") {
            // 9 is the Tab key's code; backtab is the same key with shift held.
            browser.key(e, 9, command == "backtab");
        } else if (command == "click") {
            browser.click(e);
        } else if (command == "rightclick") {
            in >> x >> y;
            browser.rightClick(e, x, y);
        } else if (command == "over") {
            in >> x >> y;
            browser.mouseOver(e, x, y);
        } else if (command == "out") {
            browser.mouseOut(e);
        } else if (command == "choose") {
            std::vector<int32_t> positions;
            // Reads numbers until the line ends or a word is not a number; with none, an empty
            // list is passed on.
            for (int32_t p; in >> p;)
                positions.push_back(p);
            browser.choose(e, positions);
        } else {
            throw std::runtime_error("unknown command " + command);
        }
    }

private:
    browser::LivePage &page_;
    // Number of window records already printed.
    size_t seen_ = 0;
    size_t ignoredSeen_ = 0;
    // The hint text at the last report, empty while the box was hidden.
    std::u16string hint_;
};

} // namespace

// Returns 2 for a wrong argument count or an unreadable script, 1 when a step fails or the page
// raises an engine or rendering error, and 0 after the whole script has played.
int main(int argc, char **argv) {
    if (argc != 3)
        return usage();
    // Made absolute so that a bare file name still has a parent folder to give the host.
    const fs::path page = fs::absolute(argv[1]);
    std::ifstream script(argv[2]);
    if (!script) {
        std::cerr << "plfpage: cannot read " << argv[2] << "\n";
        return 2;
    }
    // Declared before the page, whose loader below captures it by reference, so it is destroyed
    // after the page.
    xforms::FolderHost host(page.parent_path(), xforms::FolderHost::levelFromEnvironment());
    const std::u16string name = platform::toUtf16(page.filename().string());
    try {
        browser::LivePage live(host, name, u"plf://localhost/" + name, [&host](const std::u16string &href) {
            auto bytes = host.readFile(href);
            if (!bytes)
                throw std::runtime_error("linked document not in the page's folder: " +
                                         platform::toUtf8(href));
            return *bytes;
        });
        // Message and help windows are filled from the project's template and kept in memory.
        const char *templ = std::getenv("TVX_MESSAGE_TEMPLATE");
        live.keepMessagePages(platform::toUtf16(templ ? templ : TVX_SOURCE_HTML "/messageTemplate.html"));
        Player player(live);
        std::cout << "> load " << argv[1] << "\n";
        // Prints what loading caused under "> load", before the first step can add to it.
        player.report();
        std::string line;
        int number = 0;
        while (std::getline(script, line)) {
            // Counted before blank lines and comments are skipped, so the number in an error
            // message matches the line in the script file.
            ++number;
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#')
                continue;
            std::cout << "> " << line.substr(start) << "\n";
            // The first failing step ends the run: its report and the final page are not printed.
            try {
                player.step(line.substr(start));
            } catch (const std::exception &e) {
                std::cerr << "plfpage: " << argv[2] << ":" << number << ": " << e.what() << "\n";
                return 1;
            }
            player.report();
        }
        std::cout << "> page\n"
                  << platform::toUtf8(platform::dom::outerHTML(*live.page().documentElement())) << "\n";
    } catch (const xforms::XFormsException &e) {
        std::cerr << "plfpage: " << argv[1] << ": error " << e.getCode() << ": "
                  << platform::toUtf8(e.getMessage()) << "\n";
        return 1;
    } catch (const store::Exception &e) {
        std::cerr << "plfpage: " << argv[1] << ": rendering error " << e.getCode() << ": "
                  << platform::toUtf8(e.getMessage()) << "\n";
        return 1;
    }
    return 0;
}
