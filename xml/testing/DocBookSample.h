// A DocBook 4.5 book of a chosen size, made of the elements real documents use (sections, lists
// inside paragraphs, tables, examples, figures, footnotes, cross references, index terms, a
// glossary and a bibliography), for running the DocBook XSL stylesheets side by side with another
// processor. Its document type names the DocBook DTD by its local path, so that its entities and
// attribute defaults are read without the network (no XML catalog maps the public identifier).
#pragma once

#include <string>

namespace xsltesting {

// Builds one book as a single string, front to back: the prolog and book information, then
// numbered chapters until the text is long enough, then the back matter. Chapter and section
// numbers form the ids, which keeps them unique and lets links be written before their targets
// exist. The result depends on the requested size alone, so two processors given the same size
// read the same input.
inline constexpr const char *DocBookDtd = "/usr/share/xml/docbook/schema/dtd/4.5/docbookx.dtd";
inline constexpr const char *DocBookXsl = "/usr/share/xml/docbook/stylesheet/docbook-xsl";

// A book of at least bytes bytes (a few chapters at the least).
inline std::string docBookSample(size_t bytes) {
    // The XML declaration has to be the very first characters of the text. The path is wrapped in
    // std::string because two character pointers cannot be joined with +. Entities such as &copy;
    // and &mdash; are not predefined in XML, so the document can only be expanded once the DTD
    // named here has been read.
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE book PUBLIC \"-//OASIS//DTD DocBook XML V4.5//EN\" \"" +
                    std::string(DocBookDtd) +
                    "\">\n"
                    "<book id=\"sample\" lang=\"en\">\n"
                    "<bookinfo><title>A Sample Book</title><subtitle>For the DocBook stylesheets</subtitle>\n"
                    "<authorgroup><author><firstname>Ann</firstname><surname>Writer</surname>"
                    "<affiliation><orgname>Docs &amp; Co.</orgname></affiliation></author>\n"
                    "<author><firstname>Bo</firstname><surname>Editor</surname></author></authorgroup>\n"
                    "<copyright><year>2023</year><holder>The Writers</holder></copyright>\n"
                    "<legalnotice><para>Copying &copy; is allowed &mdash; with credit.</para></legalnotice>\n"
                    "<abstract><para>What this book is about, in one paragraph.</para></abstract>\n"
                    "<revhistory><revision><revnumber>1.0</revnumber><date>2023-01-02</date>"
                    "<revremark>First edition.</revremark></revision></revhistory></bookinfo>\n"
                    "<preface id=\"preface\"><title>Preface</title><para>Read <xref linkend=\"ch1\"/> "
                    "first, then <xref linkend=\"glossary\"/>.</para></preface>\n";
    // Chapters 1 to 3 are made whatever the size, even for 0. After that the length is tested only
    // between chapters, so the last one is always whole and the book overshoots the request by
    // part of a chapter plus the back matter.
    for (int c = 1; c < 4 || d.size() < bytes; ++c) {
        std::string n = std::to_string(c);
        // Prefix of every id in the chapter: chapter 2 gives ch2, ch2-t, ch2-f, ch2-s1, ch2-s1-ex
        // and ch2-s1-1.
        std::string ch = "ch" + n;
        d += "<chapter id=\"" + ch + "\"><title>Chapter " + n + " &mdash; Working with things</title>\n";
        // Both references point forward, to the second section and to the table, so the section
        // loop must reach 2 and the table must keep its -t id. The xref is empty and takes its
        // words from the target.
        d += "<para>This chapter shows <emphasis>how</emphasis> the <command>tool</command> reads "
             "<filename>/etc/tool" +
             n +
             ".conf</filename> and sets <varname>LEVEL</varname> with <function>set_level()</function>"
             "<indexterm><primary>configuration</primary><secondary>chapter " +
             n + "</secondary></indexterm>. See <ulink url=\"http://example.com/" + n +
             "\">the site</ulink>, <link linkend=\"" + ch +
             "-s2\">the second section</link> and <xref linkend=\"" + ch +
             "-t\"/>.<footnote><para>A note on chapter " + n + ".</para></footnote></para>\n";
        d += "<table id=\"" + ch + "-t\" frame=\"all\"><title>Values of chapter " + n +
             "</title><tgroup cols=\"3\"><colspec colname=\"c1\" colwidth=\"1*\"/><colspec colname=\"c2\" "
             "colwidth=\"2*\"/><colspec colname=\"c3\"/><thead><row><entry>Name</entry><entry>Value</entry>"
             "<entry>Note</entry></row></thead><tbody>";
        // The numbers differ by chapter: row 4 of chapter 3 holds 12. Row 2 wraps its note in a
        // para, so that cells with block content and cells with bare text meet in one column.
        for (int r = 1; r <= 4; ++r)
            d += "<row><entry>k" + std::to_string(r) + "</entry><entry align=\"right\">" +
                 std::to_string(r * c) + "</entry><entry>" +
                 (r == 2 ? "<para>a <emphasis>block</emphasis></para>" : "plain") + "</entry></row>";
        // The first entry covers columns c1 and c2 by their colspec names. The tall entry reaches
        // down into column 3 of the next row, which is why that row has only two entries.
        d += "<row><entry namest=\"c1\" nameend=\"c2\">spanning</entry><entry morerows=\"1\">tall</entry>"
             "</row><row><entry>x</entry><entry>y</entry></row></tbody></tgroup></table>\n";
        d += "<figure id=\"" + ch +
             "-f\"><title>A picture</title><mediaobject><imageobject><imagedata "
             "fileref=\"pic" +
             n +
             ".png\" format=\"PNG\"/></imageobject><textobject><phrase>a picture</phrase></textobject>"
             "</mediaobject></figure>\n";
        d += "<informaltable><tgroup cols=\"2\"><tbody><row><entry>a</entry><entry>b</entry></row></tbody>"
             "</tgroup></informaltable>\n";
        // The count is fixed, so a larger book gets more chapters and not longer ones.
        for (int s = 1; s <= 3; ++s) {
            std::string sn = std::to_string(s);
            d += "<section id=\"" + ch + "-s" + sn + "\"><title>Section " + n + "." + sn + "</title>\n";
            // The index term is the same in every section, so one index entry collects many
            // places.
            d += "<para>Type <userinput>run <replaceable>name</replaceable></userinput> and read the "
                 "<quote>answer</quote>; <acronym>API</acronym> calls use H<subscript>2</subscript>O and "
                 "E=mc<superscript>2</superscript>. A long paragraph follows so that text dominates, as "
                 "it does in real books: the quick brown fox jumps over the lazy dog, again and again, "
                 "&ldquo;quoted&rdquo; and "
                 "&nbsp;spaced.<indexterm><primary>fox</primary></indexterm></para>\n";
            d += "<para>A paragraph holding a list:<itemizedlist><listitem><para>first item</para></listitem>"
                 "<listitem><para>second item with <literal>code</literal></para></listitem></itemizedlist>"
                 "and text after it.</para>\n";
            // The inner list names no numeration, which leaves its numbering style to the
            // stylesheet.
            d += "<orderedlist numeration=\"loweralpha\"><listitem><para>Step one</para><orderedlist>"
                 "<listitem><para>Inner step</para></listitem></orderedlist></listitem><listitem><para>Step "
                 "two</para></listitem></orderedlist>\n";
            d += "<variablelist><varlistentry><term><option>-v</option></term><listitem><para>Verbose."
                 "</para></listitem></varlistentry><varlistentry><term><option>-q</option></term>"
                 "<listitem><para>Quiet.</para></listitem></varlistentry></variablelist>\n";
            // The note has no title and the warning has one, which covers both generated and given
            // headings.
            d += "<note><para>Keep a copy.</para></note><warning><title>Careful</title><para>This "
                 "removes files.</para></warning>\n";
            // Line breaks and indentation are part of a listing's content, and the less-than sign
            // must be escaped. In chapter 2 the middle line reads as return run("2") < 0 ? 1 : 0;
            // once parsed.
            d += "<example id=\"" + ch + "-s" + sn +
                 "-ex\"><title>A run</title><programlisting>int main() {\n"
                 "    return run(\"" +
                 n + "\") &lt; 0 ? 1 : 0;\n}</programlisting></example>\n";
            d += "<screen><prompt>$</prompt> <userinput>tool -v</userinput>\nok</screen>\n";
            d += "<procedure><title>Installing</title><step><para>Download.</para></step><step><para>"
                 "Unpack.</para><substeps><step><para>Check.</para></step></substeps></step></procedure>\n";
            // The DTD allows nested sections only after a section's other blocks, so new block
            // content belongs above this one.
            d += "<section id=\"" + ch + "-s" + sn +
                 "-1\"><title>Details</title><para>Nested text."
                 "</para><blockquote><attribution>Someone</attribution><para>A quotation.</para>"
                 "</blockquote><tip><para>Use the short form.</para></tip></section>\n";
            d += "</section>\n";
        }
        d += "</chapter>\n";
    }
    // Added after the size test, so these bytes come on top of the requested size. The glossary id
    // is the target of the preface's xref, g-api that of the glosssee, and the citation's text
    // equals the abbrev of the bibliography entry. The index element is empty: its entries have to
    // be gathered from the index terms in the chapters.
    d += "<appendix id=\"app\"><title>Reference</title><para>See <citation>Knuth</citation>.</para>"
         "<sidebar><title>Aside</title><para>An aside.</para></sidebar></appendix>\n"
         "<glossary id=\"glossary\"><title>Glossary</title><glossentry id=\"g-api\"><glossterm>API"
         "</glossterm><glossdef><para>A programming interface.</para></glossdef></glossentry>"
         "<glossentry><glossterm>Fox</glossterm><glosssee otherterm=\"g-api\"/></glossentry></glossary>\n"
         "<bibliography><title>Books</title><biblioentry><abbrev>Knuth</abbrev><author><firstname>Donald"
         "</firstname><surname>Knuth</surname></author><title>The Art</title><publisher><publishername>"
         "AW</publishername></publisher><pubdate>1968</pubdate></biblioentry></bibliography>\n"
         "<index/>\n</book>\n";
    return d;
}

} // namespace xsltesting
