// The stream output against two reference XSLT processors (xsltproc, and the Xalan-C command line
// where the two disagree), as black boxes over small stylesheets of our own: for each method, for
// indentation, CDATA sections, document types and encodings, the bytes must equal the first
// reference's, or the second's where the references differ. Equal spellings of one character are
// made one before comparing (&amp; and &#38;, &#xE9; and &#233;, &nbsp; and U+00A0, a ">" that needs
// no escape), as are
// the two forms of an empty xml element and a final line feed; indented cases also drop the
// indentation at the start of each line, whose width is each processor's own choice.
#include "quillxml/lpxxsl.h"
#include "xml/testing/xsltest.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

const char *const Xsltproc = "/usr/bin/xsltproc";
const char *const Xalan = "/usr/bin/Xalan";

// Each part of this source feeds an escaping rule. The tab and line feed in note are written as
// references, since literal ones would be normalised to spaces when parsed. The first item holds
// é, which Latin-1 has, and the euro sign, which it lacks. The second item holds ]]>, which cannot
// stand inside a CDATA section. The element deep undeclares a default namespace, which matters
// once it is copied under an r that has one.
const char *const Source =
    "<doc xmlns:q='urn:q'><title>A &amp; B &lt; C &gt; D</title><item id='1' "
    "note='x&#9;y&#10;z\"w'>caf\xC3\xA9 "
    "\xE2\x82\xAC 5</item><item id='2'>two]]&gt;end</item><q:n q:a='v'><deep xmlns=''>d</deep></q:n></doc>";

// The name is also the file name of the stylesheet and the label in the printed table, so it must
// be unique and fit for a path. The flag indented comes last with a default, so that cases without
// indentation can leave it out.
struct Case {
    const char *name;
    const char *output; // the xsl:output element
    const char *body;   // the template for the root
    bool indented = false;
};

// Some cases depend on what they leave out. HtmlByFirstElement names no method, so the html
// element at the top of the result has to select it. TextLatin1 takes only the first four
// characters, "café", because the text method has no character references with which to write the
// euro sign that follows.
const Case Cases[] = {
    {"XmlMarkupAndEscapes", "<xsl:output method='xml'/>",
     "<r a='{//item[1]/@note}' b='&lt;&amp;&quot;&apos;'><xsl:value-of select='//title'/><e/>"
     "<xsl:comment> c </xsl:comment><xsl:processing-instruction name='pi'>x y</xsl:processing-instruction>"
     "<xsl:value-of select='//item[2]'/></r>"},
    {"XmlOmitDeclaration", "<xsl:output method='xml' omit-xml-declaration='yes'/>",
     "<r><xsl:copy-of select='//item'/></r>"},
    {"XmlStandalone", "<xsl:output method='xml' standalone='yes' encoding='UTF-8'/>", "<r/>"},
    {"XmlLatin1", "<xsl:output method='xml' encoding='ISO-8859-1'/>",
     "<r x='{//item[1]}'><xsl:value-of select='//item[1]'/></r>"},
    {"XmlAscii", "<xsl:output method='xml' encoding='US-ASCII'/>",
     "<r x='{//item[1]}'><xsl:value-of select='//item[1]'/></r>"},
    {"XmlUtf16", "<xsl:output method='xml' encoding='UTF-16'/>", "<r><xsl:value-of select='//item[1]'/></r>"},
    {"XmlCdataSections", "<xsl:output method='xml' cdata-section-elements='c'/>",
     "<r><c><xsl:value-of select='//item[2]'/></c><c>a&lt;b</c><d>no</d></r>"},
    {"XmlDoctypeSystem", "<xsl:output method='xml' doctype-system='r.dtd'/>", "<r/>"},
    {"XmlDoctypePublic", "<xsl:output method='xml' doctype-public='-//T//R' doctype-system='r.dtd'/>",
     "<r/>"},
    {"XmlNamespacesOfCopies", "<xsl:output method='xml'/>",
     "<r xmlns='urn:r'><xsl:copy-of select='//q:n' xmlns:q='urn:q'/><xsl:copy-of select='//title'/></r>"},
    {"XmlIndented", "<xsl:output method='xml' indent='yes'/>",
     "<r><a><b/><b>t</b></a><c><xsl:comment>k</xsl:comment></c></r>", true},
    {"HtmlDocument", "<xsl:output method='html' indent='no'/>",
     "<html><head><title>T</title><script>if (a &lt; b &amp;&amp; c) go();</script></head><body>"
     "<p class='x&amp;y'>a &lt; b &gt; c&#160;d</p><br/><hr/><input type='checkbox' checked='checked'/>"
     "<option selected='selected' value='value'/><xsl:processing-instruction "
     "name='php'>x</xsl:processing-instruction>"
     "</body></html>"},
    {"HtmlDoctype",
     "<xsl:output method='html' indent='no' doctype-public='-//W3C//DTD HTML 4.01//EN' "
     "doctype-system='http://www.w3.org/TR/html4/strict.dtd'/>",
     "<html><body><p>x</p></body></html>"},
    {"HtmlUriAttribute", "<xsl:output method='html' indent='no'/>",
     "<html><body><a href='caf\xC3\xA9.html?a=1&amp;b=2'>x</a></body></html>"},
    {"HtmlByFirstElement", "<xsl:output indent='no'/>", "<html><body><br/></body></html>"},
    {"Text", "<xsl:output method='text'/>",
     "<xsl:value-of select='//title'/><xsl:text>&#10;</xsl:text><e>x</e><xsl:value-of select='//item[1]'/>"},
    {"TextLatin1", "<xsl:output method='text' encoding='ISO-8859-1'/>",
     "<xsl:value-of select='substring(//item[1], 1, 4)'/>"},
};

// One spelling per character reference, and the other normalisations the file's opening names.
std::string normalised(std::string s, bool xml, bool indented) {
    // A zero byte shows UTF-16, where each ASCII character has one. The replacements below work on
    // single bytes and would not recognise anything in it, so it returns early. The pair removed
    // from the end is a line feed in little-endian order.
    if (s.find('\0') != std::string::npos) {
        // UTF-16: compared as bytes, but for a final line feed.
        while (s.size() >= 2 && s.compare(s.size() - 2, 2, std::string("\n\0", 2)) == 0)
            s.resize(s.size() - 2);
        return s;
    }
    // Hexadecimal references are turned into decimal ones first, because the table below knows
    // only decimal spellings: &#x26; becomes &#38; here and &amp; there.
    static const std::regex hex("&#x([0-9A-Fa-f]+);");
    std::string out;
    std::sregex_iterator end;
    size_t last = 0;
    // The iterator points into s, so s must stay unchanged until the loop is over; the new text is
    // gathered in out.
    for (std::sregex_iterator m(s.begin(), s.end(), hex); m != end; ++m) {
        // This copies the untouched text between the previous reference and this one.
        out += s.substr(last, static_cast<size_t>(m->position()) - last);
        // Group 1 holds the digits without the &#x, read in base 16: E9 is 233, so &#xE9; comes
        // out as &#233;.
        out += "&#" + std::to_string(std::stoul((*m)[1].str(), nullptr, 16)) + ";";
        last = static_cast<size_t>(m->position() + m->length());
    }
    // What follows the last reference is added here; with no reference at all, last is 0 and this
    // is the whole string.
    s = out + s.substr(last);
    for (auto [from, to] : {std::pair{"&#38;", "&amp;"},
                            {"&#60;", "&lt;"},
                            {"&#62;", ">"},
                            {"&gt;", ">"},
                            {"&#34;", "&quot;"},
                            {"&#39;", "'"},
                            {"&apos;", "'"},
                            {"&nbsp;", "\xC2\xA0"}}) {
        // Each search starts again from the front. That ends because no replacement contains the
        // spelling it replaces, so each round leaves one fewer; a new pair in the table must keep
        // to this.
        for (size_t at; (at = s.find(from)) != std::string::npos;)
            s.replace(at, std::strlen(from), to);
    }
    // An empty pair such as <e></e> becomes <e/>, with its attributes kept by the second group.
    // This is for xml only: in HTML the two forms are not the same, and folding them would hide a
    // real difference.
    if (xml)
        s = std::regex_replace(s, std::regex("<([^\\s/>!?]+)([^<>]*)></\\1>"), "<$1$2/>");
    // Only the blanks after a line feed go; the line feeds stay, so a line broken in a different
    // place still counts as a difference.
    if (indented)
        s = std::regex_replace(s, std::regex("\n[ \t]+"), "\n");
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Both our processor and the reference programs get their stylesheet from this function, so they
// are compared on the same text.
std::string sheetOf(const Case &c) {
    return std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>") +
           c.output + "<xsl:template match='/'>" + c.body + "</xsl:template></xsl:stylesheet>";
}

// Failures come back as text in place of the output. They then differ from the references and show
// up in the comparison for their case, while the remaining cases still run.
std::string ours(const Case &c) {
    lpxtest::Context style, src;
    EXPECT_EQ(0u, lpxtest::parse(style, sheetOf(c))) << c.name;
    EXPECT_EQ(0u, lpxtest::parse(src, Source));
    lpxsctx *xsl = LpxXSLInitializeCtx(nullptr, style, nullptr);
    if (!xsl)
        return "no processor: " + style.messages.last();
    // The stream must live until the processor object is terminated, and the bytes are read after
    // that, which works because they belong to m and not to the processor.
    xsltest::StreamBytes m;
    LpxXSLSetOutputStream(xsl, &m.stream);
    uint32_t err = LpxXSLProcessXML(xsl, src, 0);
    // Terminating comes before err is looked at, so the object is released whether or not the run
    // succeeded.
    LpxXSLTerminateCtx(xsl);
    return err ? "error " + std::to_string(err) : m.bytes;
}

TEST(XslDifferentialTest, StreamOutputAgreesWithTheReferenceProcessors) {
    // Both programs are needed, since a case may be settled by either; a machine without one of
    // them skips the test and does not fail it.
    if (!std::filesystem::exists(Xsltproc) || !std::filesystem::exists(Xalan))
        GTEST_SKIP() << "needs " << Xsltproc << " and " << Xalan;
    testsupport::TempDir dir;
    std::string source = (dir.path() / "in.xml").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any program is started on it. The stylesheets below are written in the same way.
    std::ofstream(source) << Source;
    std::printf("%-24s %-10s %-10s %s\n", "case", "xsltproc", "Xalan", "agrees with");
    for (const Case &c : Cases) {
        std::string style = (dir.path() / (std::string(c.name) + ".xsl")).string();
        std::ofstream(style) << sheetOf(c);
        // The method is read off the xsl:output text, quotes included. A case that names neither
        // html nor text counts as xml, so HtmlByFirstElement, which names no method, has to be
        // excluded by its name. Another case without a method but with an HTML result would need
        // the same.
        bool xml = std::string(c.output).find("'html'") == std::string::npos &&
                   std::string(c.output).find("'text'") == std::string::npos &&
                   std::string(c.name) != "HtmlByFirstElement";
        std::string mine = normalised(ours(c), xml, c.indented);
        // The two programs take their files in opposite order: xsltproc wants the stylesheet
        // first, Xalan the source first.
        std::string first =
            normalised(testsupport::runProgram(Xsltproc, {style, source}).output, xml, c.indented);
        std::string second =
            normalised(testsupport::runProgram(Xalan, {source, style}).output, xml, c.indented);
        bool withFirst = mine == first, withSecond = mine == second;
        // The table is printed for passing cases too, since it is the only place that shows which
        // reference a passing case agreed with.
        std::printf("%-24s %-10s %-10s %s\n", c.name, withFirst ? "same" : "differs",
                    withSecond ? "same" : "differs",
                    withFirst && withSecond         ? "both"
                    : withFirst                     ? "xsltproc"
                    : withSecond && first != second ? "Xalan (the references differ)"
                                                    : "neither");
        // Agreement with xsltproc is enough even where Xalan says otherwise. An expectation and
        // not an assertion, so one differing case does not stop the rest.
        EXPECT_TRUE(withFirst || (withSecond && first != second))
            << c.name << "\nours:     " << mine << "\nxsltproc: " << first << "\nXalan:    " << second;
    }
}

// Positions in patterns and steps over parents of many children, where the processor keeps what it
// found for a parent and stops walks early: the text result must be xsltproc's. Two groups of 40
// rows with an <x/> after every seventh, k='a' on two rows of three.
const char *const PositionSheets[] = {
    "<xsl:template match='row'>o</xsl:template><xsl:template match='row[position() mod 3 = "
    "0]'>e</xsl:template>",
    "<xsl:template match='row'>o</xsl:template><xsl:template match='*[position() mod 4 = "
    "1]'>E</xsl:template>",
    "<xsl:template match='row'>o</xsl:template><xsl:template match='row[position() = "
    "last()]'>L</xsl:template>"
    "<xsl:template match='row[last() - 1]'>P</xsl:template>",
    "<xsl:template match='row'>o</xsl:template><xsl:template match=\"row[@k = 'a'][position() mod 5 = 2]\">S"
    "</xsl:template><xsl:template match=\"row[7][@k = 'a']\">T</xsl:template>",
    "<xsl:template match='row'>o</xsl:template><xsl:template match='g[2]/row[position() &gt; 30]'>F"
    "</xsl:template><xsl:template match='row[string-length(@k)]'>N</xsl:template>",
    "<xsl:template match='row'><xsl:number count=\"row[@k = 'a']\"/>,</xsl:template>",
    // Three predicates in turn; rows matched against them backwards, as a sort hands them out.
    "<xsl:template match='row'>o</xsl:template><xsl:template match=\"row[position() &gt; 2][@k = "
    "'a'][position() mod 3 = 1]\">T</xsl:template>",
    "<xsl:template match='/'><xsl:apply-templates select='doc/g/row'><xsl:sort select='.' data-type='number' "
    "order='descending'/></xsl:apply-templates></xsl:template><xsl:template match='row'>o</xsl:template>"
    "<xsl:template match='row[position() mod 3 = 0]'>e<xsl:value-of select='.'/></xsl:template>"
    "<xsl:template match='row[position() = last()]'>L</xsl:template>",
    "<xsl:key name='k' match='row[position() mod 2 = 0]' use='@k'/><xsl:template match='/'>"
    "<xsl:value-of select=\"count(key('k', 'a'))\"/>-<xsl:value-of select=\"count(key('k', 'b'))\"/>"
    "</xsl:template>",
    "<xsl:template match='/'><xsl:for-each select='doc/g/row'><xsl:value-of "
    "select='following-sibling::*[3]'/>"
    "<xsl:value-of select='preceding-sibling::row[2]'/><xsl:value-of select='preceding::row[45]'/>"
    "<xsl:value-of select='following::row[41]'/>,</xsl:for-each></xsl:template>",
    "<xsl:template match='/'><xsl:value-of select='count(//*/following::*)'/>-<xsl:value-of "
    "select='count(//row/preceding::*)'/>-<xsl:value-of select=\"count(//row/following-sibling::row[@k = "
    "'b'])\"/>-"
    "<xsl:value-of select='count(//g/descendant::row | //row/descendant-or-self::*)'/></xsl:template>",
};

// The number in each row is g * 40 + i, so it runs from 0 to 79 without repeats: a sort on it has
// one possible order, and a printed value tells which row was selected.
std::string positionSource() {
    std::string d = "<doc>";
    for (int g = 0; g < 2; ++g) {
        d += "<g>";
        for (int i = 0; i < 40; ++i) {
            // The count i starts again in each group, so the rows at 2, 5, 8 and so on up to 38
            // get b: 13 of the 40, leaving 27 with a.
            d += std::string("<row k='") + (i % 3 == 2 ? "b" : "a") + "'>" + std::to_string(g * 40 + i) +
                 "</row>";
            // An x follows rows 6, 13, 20, 27 and 34, five in each group. They make the position
            // among all elements differ from the position among rows: the eighth row is the ninth
            // child, so a processor that mixed up the two counts would give other text.
            if (i % 7 == 6)
                d += "<x/>";
        }
        d += "</g>";
    }
    return d + "</doc>";
}

TEST(XslDifferentialTest, PositionsOverManySiblingsAgreeWithXsltproc) {
    // Only xsltproc is asked here, so Xalan need not be installed.
    if (!std::filesystem::exists(Xsltproc))
        GTEST_SKIP() << "needs " << Xsltproc;
    testsupport::TempDir dir;
    std::string source = (dir.path() / "rows.xml").string();
    std::ofstream(source) << positionSource();
    for (const char *body : PositionSheets) {
        // The empty template for text() silences the built-in rule that copies text, so the output
        // holds only what the sheet under test writes. The text method keeps declarations and
        // escapes out of the comparison.
        std::string text =
            std::string("<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/"
                        "Transform'><xsl:output method='text'/><xsl:template match='text()'/>") +
            body + "</xsl:stylesheet>";
        // Each round uses the same name; opening the stream truncates the file, so the previous
        // sheet is gone before xsltproc reads it.
        std::string style = (dir.path() / "positions.xsl").string();
        std::ofstream(style) << text;
        lpxtest::Context sheet, src;
        ASSERT_EQ(0u, lpxtest::parse(sheet, text)) << body;
        // The source is parsed afresh for each sheet, from the same function that filled the file
        // xsltproc reads.
        ASSERT_EQ(0u, lpxtest::parse(src, positionSource()));
        lpxsctx *xsl = LpxXSLInitializeCtx(nullptr, sheet, nullptr);
        ASSERT_NE(nullptr, xsl) << body;
        xsltest::StreamBytes m;
        LpxXSLSetOutputStream(xsl, &m.stream);
        EXPECT_EQ(0u, LpxXSLProcessXML(xsl, src, 0)) << body;
        LpxXSLTerminateCtx(xsl);
        std::string reference = testsupport::runProgram(Xsltproc, {style, source}).output;
        // A reference program that fails may print nothing, and two empty outputs would compare
        // equal. Each sheet writes some text for this source, so an empty reference is reported as
        // a failure.
        EXPECT_FALSE(reference.empty()) << body;
        // With both flags false, only the spelling of references and the line feeds at the end are
        // evened out; the rest must match byte for byte.
        EXPECT_EQ(normalised(m.bytes, false, false), normalised(reference, false, false)) << body;
    }
}

} // namespace
