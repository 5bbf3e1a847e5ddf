// The page runner end to end: a page and a script in a folder, the program's output, and pages that
// try to reach files outside their folder.
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs the xfrun program as a child process on pages and scripts, and checks its exit status and
// printed text. A test writes its files to a temporary folder or names ones from the source tree,
// calls run(), and searches the output in the returned Outcome. Since the ids in the output are
// numbers given by the engine, several tests run the page once without a script to read the ids
// from the listing, then write a script with them and run again.
struct Outcome {
    int status;
    std::string out;
};

// The arguments go to a shell as they stand, so page and script are parted by a space. Error
// output is merged into out, which lets the tests search messages and results together. The status
// stays -1 when the program cannot be started.
Outcome run(const std::string &args) {
    std::string command = testsupport::toolPath("xfrun") + " " + args + " 2>&1";
    Outcome r{-1, {}};
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    // Reading to the end before pclose matters: a child with much to print would block on a full
    // pipe while pclose waited for it.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    // Anything but a normal exit gives -1, which equals none of the statuses the tests expect.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The unnamed stream is closed when the statement ends, so the program started next reads the
// whole text.
void write(const std::filesystem::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Ends after the head element, so each test adds its own body and closes html. The model holds one
// value, name, which is 'Ann'.
const std::string head =
    "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
    "<head><xf:model id='m'><xf:instance><data xmlns=''><name>Ann</name></data>"
    "</xf:instance></xf:model></head>";

} // namespace

// Covers a run with a script: the first run finds the input's id, the second drives it with two
// events and a new value.
TEST(XfrunTest, StartsPageAndRunsScript) {
    testsupport::TempDir dir;
    write(dir / "form.xhtml", head + "<body><div><xf:input ref='name' id='in'><xf:label>Name</xf:label>"
                                     "</xf:input></div><xf:upload ref='f'/></body></html>");
    Outcome listing = run((dir / "form.xhtml").string());
    ASSERT_EQ(listing.status, 0) << listing.out;
    // Find the input's id in the element listing and drive it from a script.
    auto at = listing.out.find(" xf:input id='in'");
    ASSERT_NE(at, std::string::npos) << listing.out;
    // The id stands between two spaces and the element's name. In "  7 xf:input id='in'" at is 3
    // and the double space is at 0, so one character is taken from position 2: "7".
    std::string id =
        listing.out.substr(listing.out.rfind("  ", at) + 2, at - listing.out.rfind("  ", at) - 2);
    // The comment line must be skipped, and the value line comes after an event that is refused,
    // so its result also shows that the script goes on.
    write(dir / "script.txt",
          "# comment\nevent " + id + " DOMActivate\nevent " + id + " xforms-next\nvalue " + id + " Bob\n");
    Outcome r = run((dir / "form.xhtml").string() + " " + (dir / "script.txt").string());
    // A refused event is reported in the output but does not make the run fail.
    EXPECT_EQ(r.status, 0) << r.out;
    // The input shows its node's value from the start.
    EXPECT_NE(r.out.find("start:\n"), std::string::npos) << r.out;
    // 'Ann' comes from the instance; 'Bob' can only come from the script's value line.
    EXPECT_NE(r.out.find("set-value - 'Ann' on target " + id + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event " + id + " DOMActivate: ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("set-value - 'Bob' on target " + id + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("event " + id + " xforms-next: refused\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("value " + id + " Bob: ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Event xforms-next is not supported"), std::string::npos) << r.out;
}

// The secret lies one level above the page's folder and ok.ent beside the page, so the two differ
// in location, not in how the page refers to them.
TEST(XfrunTest, PageCannotReachFilesOutsideItsFolder) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "app");
    write(dir / "secret.txt", "TOPSECRET");
    write(dir / "app" / "ok.ent", "fine");
    // The same file is named in three ways: by a relative path, by an absolute path and by a file
    // URL.
    for (const std::string &ref : {std::string("../secret.txt"), (dir / "secret.txt").string(),
                                   "file://" + (dir / "secret.txt").string()}) {
        write(dir / "app" / "form.xhtml",
              "<!DOCTYPE html [<!ENTITY s SYSTEM '" + ref + "'>]>" + head + "<body><p>&s;</p></body></html>");
        Outcome r = run((dir / "app" / "form.xhtml").string());
        EXPECT_EQ(r.status, 1) << ref << "\n" << r.out;
        // Error text is part of the output as well, so a message quoting the file's content would
        // fail here too.
        EXPECT_EQ(r.out.find("TOPSECRET"), std::string::npos) << ref;
        EXPECT_NE(r.out.find("error 7"), std::string::npos) << r.out;
    }
    write(dir / "app" / "form.xhtml",
          "<!DOCTYPE html [<!ENTITY s SYSTEM 'ok.ent'>]>" + head + "<body><p>&s;</p></body></html>");
    // The counterpart: an external entity inside the page's folder loads, which shows that the
    // refusals above depend on the place and not on entities as such.
    EXPECT_EQ(run((dir / "app" / "form.xhtml").string()).status, 0);
}

// A line that cannot be understood gives status 2, apart from the 1 of a failed page or
// evaluation. The message names the script and the line, counted from 1.
TEST(XfrunTest, BadScriptLineIsReported) {
    testsupport::TempDir dir;
    write(dir / "form.xhtml", head + "<body/></html>");
    write(dir / "script.txt", "jump 3\n");
    Outcome r = run((dir / "form.xhtml").string() + " " + (dir / "script.txt").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("script.txt:1: expected 'event ID NAME' or 'value ID TEXT'"), std::string::npos)
        << r.out;
}

TEST(XfrunTest, EvalLinesEvaluateOverTheFirstInstance) {
    testsupport::TempDir dir;
    write(dir / "form.xhtml",
          "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
          "<head><xf:model id='m'><xf:instance id='data'><data xmlns=''><qty>3</qty><price>2.5</price></data>"
          "</xf:instance><xf:instance id='codes'><codes xmlns=''><c>x</c><c>y</c></codes></xf:instance>"
          "</xf:model></head><body/></html>");
    // Plain paths start at the first instance, so qty * price is 3 * 2.5 = 7.5, and the second
    // instance needs instance('codes'). The last line is cut off on purpose to give a syntax
    // error.
    write(dir / "script.txt", "eval qty * price\n"
                              "eval if(qty > 2, 'many', 'few')\n"
                              "eval boolean-from-string('TRUE')\n"
                              "eval instance('codes')/c\n"
                              "eval tarv-sprintf('%.2f USD', number(price))\n"
                              "eval qty +\n");
    Outcome r = run((dir / "form.xhtml").string() + " " + (dir / "script.txt").string());
    // One failed evaluation is enough for status 1, yet the results of the lines before it are
    // still printed and checked below.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("eval qty * price: number 7.5\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("eval if(qty > 2, 'many', 'few'): string \"many\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("eval boolean-from-string('TRUE'): boolean true\n"), std::string::npos) << r.out;
    // A node set prints its size first, then one indented line per node with its name and value.
    EXPECT_NE(r.out.find("eval instance('codes')/c: nodeset 2\n  c: x\n  c: y\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("eval tarv-sprintf('%.2f USD', number(price)): string \"2.50 USD\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("eval qty +: error 4: the expression 'qty +' of <xf:model id=\"m\"> cannot be read: "),
        std::string::npos)
        << r.out;
}

namespace {

// The numeric id the element listing gives the element shown as text ("xf:input id='qty'").
std::string listedId(const std::string &listing, const std::string &text) {
    // The line break in the search text means the element must end its line, so a listing line
    // with further text after the id does not match.
    const auto at = listing.find(" " + text + "\n");
    // With "?" as the id, later searches for "on target ?" fail as ordinary expectations, where
    // substr with a missing position would throw.
    if (at == std::string::npos)
        return "?";
    const auto start = listing.rfind("  ", at) + 2;
    return listing.substr(start, at - start);
}

// Follows an order form from its starting state through a valid change, a submission, an invalid
// change and a second try to submit.
TEST(XfrunTest, OrderFormControlsAndSubmission) {
    testsupport::TempDir dir;
    write(dir / "order.xhtml", xforms::testing::orderFormControlsPage());
    Outcome listing = run((dir / "order.xhtml").string());
    ASSERT_EQ(listing.status, 0) << listing.out;
    const std::string qty = listedId(listing.out, "xf:input id='qty'"),
                      total = listedId(listing.out, "xf:output id='total'"),
                      note = listedId(listing.out, "xf:input id='note'"),
                      pin = listedId(listing.out, "xf:secret id='pin'"),
                      air = listedId(listing.out, "xf:item id='air'"),
                      sea = listedId(listing.out, "xf:item id='sea'"),
                      sw = listedId(listing.out, "xf:case id='edit'"),
                      go = listedId(listing.out, "xf:submit id='go'");
    auto has = [](const std::string &out, const std::string &text) {
        return out.find(text) != std::string::npos;
    };
    EXPECT_TRUE(has(listing.out, "set-value - '2' on target " + qty + "\n")) << listing.out;
    // The total is calculated at start-up: quantity 2 at price 3 gives 6.
    EXPECT_TRUE(has(listing.out, "set-value - '6' on target " + total + "\n"));
    EXPECT_TRUE(has(listing.out, "set-selected on target " + sea + "\n"));
    EXPECT_FALSE(has(listing.out, "set-selected on target " + air + "\n"));
    EXPECT_TRUE(has(listing.out, "set-selected on target " + sw + "\n"));
    EXPECT_TRUE(has(listing.out, "set-readonly on target " + total + "\n"));
    // The note is disabled at quantity 2 and must become enabled once the script sets 4.
    EXPECT_TRUE(has(listing.out, "set-disabled on target " + note + "\n"));
    EXPECT_TRUE(has(listing.out, "value-is-valid on target " + qty + "\n"));
    // The secret's value is never listed.
    EXPECT_TRUE(has(listing.out, "set-value - '********' on target " + pin + "\n"));
    // Searches the whole listing, so the plain value may not turn up in any other line either.
    EXPECT_FALSE(has(listing.out, "1234"));

    // The first submit follows a valid quantity of 4, the second follows "abc", which is not
    // valid.
    write(dir / "script.txt", "value " + qty + " 4\nevent " + air + " xforms-select\nevent " + go +
                                  " DOMActivate\nvalue " + qty + " abc\nevent " + go + " DOMActivate\n");
    Outcome r = run((dir / "order.xhtml").string() + " " + (dir / "script.txt").string());
    // The blocked second submission does not count as a failed run.
    ASSERT_EQ(r.status, 0) << r.out;
    // Cut at the script's first line, so events from start-up cannot satisfy the checks that
    // follow.
    const std::string afterQty = r.out.substr(r.out.find("value " + qty + " 4: ok"));
    // The change reaches the calculated total: 4 * 3 = 12.
    EXPECT_TRUE(has(afterQty, "set-value - '12' on target " + total + "\n")) << r.out;
    EXPECT_TRUE(has(afterQty, "set-enabled on target " + note + "\n"));
    // Choosing air has to release sea, which was selected at the start.
    EXPECT_TRUE(has(afterQty, "set-unselected on target " + sea + "\n"));
    EXPECT_TRUE(has(afterQty, "set-selected on target " + air + "\n"));
    // One submission reaches the host, the valid one, with the instance as text.
    const auto first = r.out.find("host submitReplaceAll: <order");
    ASSERT_NE(first, std::string::npos) << r.out;
    // The search resumes one character past the first match and uses the shorter text "host
    // submit", so a second submission of another kind would be found too.
    EXPECT_EQ(r.out.find("host submit", first + 1), std::string::npos);
    EXPECT_TRUE(has(r.out.substr(first), "<qty>4</qty><price>3</price><total>12</total>"));
    // The value line itself is answered with ok: the bad text is taken in and the control is then
    // marked invalid.
    EXPECT_TRUE(has(r.out.substr(r.out.find("value " + qty + " abc: ok")),
                    "value-is-invalid on target " + qty + "\n"));
}

} // namespace

// The shipped nested-repeat example with its script: the attribute-form row repeat inside each
// order, and references from outside the repeat that mean the copies in the current order.
TEST(XfrunTest, OrdersExampleReachesTheCopiesInTheCurrentOrder) {
    Outcome r = run(testsupport::sourcePath("examples/orders.xhtml") + " " +
                    testsupport::sourcePath("examples/orders.script"));
    ASSERT_EQ(r.status, 0) << r.out;
    // Looking from a position that was not found gives false, so a missing event line shows up as
    // a failed expectation.
    auto has = [&](size_t from, const std::string &text) {
        return r.out.find(text, from) != std::string::npos;
    };
    // The second order's row repeat is the one that reaches a third item at start-up.
    const std::string third = " on index 3\n";
    const auto at = r.out.find(third, r.out.find("start:"));
    ASSERT_NE(at, std::string::npos) << r.out;
    // Steps back from " on index 3" to the start of the target on the same line: "addnode on
    // target 14 on index 3" would give "14".
    const auto targetAt = r.out.rfind("addnode on target ", at) + std::string("addnode on target ").size();
    const std::string lines = r.out.substr(targetAt, at - targetAt);
    const auto lastLine = r.out.find("event 6 DOMActivate: ok");
    ASSERT_NE(lastLine, std::string::npos) << r.out;
    // The current row must be set on the very repeat found above, not on the copy that belongs to
    // the other order.
    EXPECT_TRUE(has(lastLine, "set-repeat-current - '' on target " + lines + " on index 3\n")) << r.out;
    EXPECT_TRUE(has(lastLine, "eval index('lines'): number 3\n"));
    const auto added = r.out.find("event 9 DOMActivate: ok");
    // The added row goes to the same repeat as item 4, and index('lines') moves from 3 to 4 with
    // it.
    EXPECT_TRUE(has(added, "addnode on target " + lines + " on index 4\n")) << r.out;
    EXPECT_TRUE(has(added, "eval index('lines'): number 4\n"));
    const auto toggled = r.out.find("event 12 DOMActivate: ok");
    const auto data = r.out.find("data m data:");
    // A missing toggle line fails here too, because npos is larger than any position.
    ASSERT_LT(toggled, data);
    const std::string toggle = r.out.substr(toggled, data - toggled);
    // Equal first and last positions rule out a second selection. "set-unselected" does not
    // contain "set-selected", so the two searches do not disturb each other.
    EXPECT_EQ(toggle.find("set-selected"), toggle.rfind("set-selected")) << toggle;
    EXPECT_NE(toggle.find("set-unselected"), std::string::npos) << toggle;
    // The final data must hold the line with quantity 4 followed directly by another line for the
    // same item.
    EXPECT_TRUE(has(data, "<line><item>dates</item><qty>4</qty></line><line><item>dates</item>"));
}

// Small pages from real forms that once crashed the engine, failed to load or wrote wrong data
// (tests/pages/engine/): each runs with its script and must end as a correct engine ends it.
TEST(XfrunTest, EngineCasePagesEndAsACorrectEngineEndsThem) {
    // One row is one run of the program. A page may have several rows: xml-prefix.xhtml runs once
    // by itself and once with a script.
    struct Case {
        const char *page;
        const char *script; // beside the page, or nullptr
        // 1 stands both for a page that fails and for a script with a failed evaluation, even when
        // a later line of that script succeeds, as in the boolean-from-string row.
        int status;
        std::vector<std::string> expected; // in the output, each after the one before
        const char *forbidden;             // never in the output, or nullptr
    } cases[] = {
        {"segv-other-model.xhtml",
         nullptr,
         0,
         {"XPath evaluated before the document holds any data - no result", "start:"},
         nullptr},
        {"model-attr.xhtml",
         nullptr,
         0,
         {"start:", "set-enabled on target 5", "set-value - 'two' on target 5"},
         "set-disabled"},
        // The setvalue in body listens on body; xforms-ready, dispatched to the model in head, does
        // not pass body, so the value stays.
        {"body-handler2.xhtml",
         nullptr,
         0,
         {"start:", "set-value - 'x' on target 3"},
         "implicit parent observer"},
        {"missing-schema.xhtml", nullptr, 1, {"error 1: xforms-link-exception"}, nullptr},
        {"schema-bad.xhtml", nullptr, 1, {"error 1: xforms-link-exception"}, "start:"},
        {"xml-prefix.xhtml", nullptr, 0, {"start:", "set-value - 'en'"}, nullptr},
        {"xml-prefix.xhtml",
         "boolean-from-string.script",
         1,
         {"eval boolean-from-string('3dod0'): error 4: xforms-compute-exception",
          "eval boolean-from-string('1'): boolean true"},
         "nodeset"},
        {"scroll-first.xhtml",
         "scroll-first.script",
         0,
         {"event 4 DOMActivate: ok", "show-msg-modal on target 3"},
         nullptr},
        {"insert-index.xhtml", "insert-index.script", 0, {"eval string(/r): string \"anewb\""}, nullptr},
        {"message-output.xhtml", nullptr, 0, {"set-value - 'Hello, World!' on target 4"}, nullptr},
        // A run-time failure says which expression failed, on which element, and why.
        {"index-unknown.xhtml",
         nullptr,
         1,
         {"error 4: xforms-compute-exception: the expression 'index('nonexistent')' of <xf:output "
          "value=\"index('nonexistent')\"> failed: no repeat has the id 'nonexistent'"},
         nullptr},
        // A message bound by ref or bind to a node that holds a value shows the value.
        {"message-bound.xhtml",
         "message-bound.script",
         0,
         {"set-value - 'from data' on target 5", "set-value - 'from data' on target 8",
          "set-value - 'from data' on target 11", "event 9 DOMActivate: ok"},
         "'inline'"},
        // `/` is the root of the context node's instance, in a model with a second instance too.
        {"two-instances-absolute.xhtml",
         nullptr,
         0,
         {"set-value - 'Acura' on target 3", "set-value - 'Acura' on target 5",
          "set-value - 'car' on target 7"},
         "_tarvXC"},
        // A message's outputs evaluate in its in-scope context, as a label's beside it do.
        {"message-output-context.xhtml",
         nullptr,
         0,
         {"set-value - 'n is inner' on target 4", "set-value - 'm is' on target 8",
          "set-value - 'n is inner' on target 13", "set-value - 'label: n is inner' on target 16"},
         "m is from data"},
        // A refused page names the element, the attribute and the reason in its error line.
        {"bind-unknown.xhtml",
         nullptr,
         1,
         {"error 0: xforms-bind-exception: the bind attribute of <xf:input bind=\"nonexistent\">: Bind "
          "referenced by ID nonexistent could not be found (at line 5)"},
         "velto-id"},
        {"submission-ref.xhtml",
         "submission-ref.script",
         0,
         {"event 3 DOMActivate: ok\n  host submitReplaceAll: <lines><line>a</line></lines>\n"},
         "urn:tarvex"},
    };
    for (const Case &c : cases) {
        const std::string folder = testsupport::sourcePath("tests/pages/engine/");
        // The folder is put before both names because the program gets them as separate arguments;
        // without a script the page is the sole argument.
        Outcome r = run(folder + c.page + (c.script ? " " + folder + c.script : std::string()));
        // An expectation, not an assertion, so one bad page does not keep the remaining rows from
        // running.
        EXPECT_EQ(r.status, c.status) << c.page << "\n" << r.out;
        size_t at = 0;
        for (const std::string &text : c.expected) {
            // The position carries over from text to text, so the right lines in the wrong order
            // fail.
            at = r.out.find(text, at);
            EXPECT_NE(at, std::string::npos) << c.page << ": no '" << text << "' in\n" << r.out;
            // Once a text is missing, at is npos and every later search would fail as well, hiding
            // which one was first.
            if (at == std::string::npos)
                break;
        }
        if (c.forbidden) {
            EXPECT_EQ(r.out.find(c.forbidden), std::string::npos) << c.page << "\n" << r.out;
        }
        // Sanitizer reports reach the output through the merged error stream. They are looked for
        // in every row because such a report can come with the exit status the row expects.
        EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << c.page << "\n" << r.out;
    }
}
