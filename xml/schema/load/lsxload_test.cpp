// Loading: includes and imports with cycles and spellings, failed loads taken back, references by
// namespace (prefixes in scope, chameleons, xml:lang), cycles refused, inherited content made
// once, and the component errors as codes with their located first message.
#include "xml/testing/lsxtestctx.h"

#include "quillxsd/lsx.h"
#include "xml/schema/load/lsxload.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/NoRegularFiles.h"
#include "tests/support/TempDir.h"

namespace {

// The start tag is left open here: whoever uses it adds the attributes and the closing '>', and a
// document without attributes begins its own text with ">". It binds the prefix xs alone, so a
// body that writes t: or b: needs that prefix declared in the attributes it adds.
const char kHead[] = "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'";

// The parameter is the encoding name given to the context, null or "UTF16" by the lines at the
// end. A new fixture is made for every test, so the directory, the context and the counter start
// afresh, but within one test ctx keeps what earlier loads left in it, and several tests count on
// that.
class LoadTest : public ::testing::TestWithParam<const char *> {
protected:
    // GetParam can be called this early because the framework sets the parameter before it
    // constructs the fixture.
    LoadTest() : ctx(GetParam()) {}
    // Puts a document at a path below dir. An existing file is truncated and replaced, which the
    // tests use to mend a document between two loads or to reuse one name.
    void write(const std::string &name, const std::string &text) {
        // A name such as sub/b.xsd needs its directory made first, since opening a stream creates
        // none. For a plain name the parent is dir itself, and the call changes nothing.
        std::filesystem::create_directories((dir / name).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // a load that follows sees the whole text. The bytes are written as given whatever the
        // context's encoding is, so both runs read the same files.
        std::ofstream(dir / name) << text;
    }
    // Returns the code of the load, 0 for success. out may stay null when a test has no use for
    // the schema.
    uint32_t load(const std::string &name, xsd **out = nullptr) {
        // The path is put into the context's encoding by ctx.text, but it is not normalised here:
        // joining dir and sub/../a.xsd keeps the dots, so the loader itself has to see that this
        // is a.xsd.
        return LsxLoad(ctx, ctx.text((dir / name).string()), nullptr, out);
    }
    // A schema of one document: kHead, the attributes, then the body.
    uint32_t loadBody(const std::string &attrs, const std::string &body) {
        // The counter gives s1.xsd, s2.xsd and so on. A new name for each body matters, because a
        // location that has been loaded is not read again in the same context: a reused name would
        // return 0 without looking at the new body.
        std::string name = "s" + std::to_string(++bodies) + ".xsd";
        // The blank before attrs separates them from the namespace declaration in kHead; with
        // empty attrs it is just white space inside the tag.
        write(name, std::string(kHead) + " " + attrs + ">" + body + "</xs:schema>");
        return load(name);
    }
    // Gives the schema filed under a namespace, or null if there is none. Tests use the null to
    // see that a failed load left nothing behind, and an empty ns asks for the schema of
    // components without a namespace.
    xsd *schemaOf(const std::string &ns) {
        // The table's keys are bytes in the context's encoding, so the name is converted before
        // the search. Looking up the literal itself would find nothing in the UTF16 run.
        auto it = ctx->byNamespace.find(std::string(LsxTextBytes(ctx, ctx.text(ns))));
        return it == ctx->byNamespace.end() ? nullptr : it->second;
    }

    // For types that must be there: the schema is dereferenced without a check, and at() throws
    // when the name is not in the table. Call it after a load that was expected to succeed, and
    // use schemaOf where absence is a possible answer.
    lsxtype *typeNamed(const std::string &ns, const std::string &name) {
        return schemaOf(ns)->typesByName.at(std::string(LsxTextBytes(ctx, ctx.text(name))));
    }

    // Declared before ctx, so it is constructed first and destroyed last, and the documents are
    // still on disk for as long as the context lives.
    testsupport::TempDir dir;
    // The context that load and loadBody work on. Tests that need a clean start beside it make
    // another one from the same parameter and call LsxLoad on that directly.
    lsxtest::SchemaContext ctx;
    // Counts the calls of loadBody, for the file names it makes up. A test that writes a file
    // called s and a number by hand must keep clear of the numbers already used or still to come.
    int bodies = 0;
};

// Two circles at once: a.xsd and a2.xsd include each other, and a.xsd and sub/b.xsd import each
// other. The references cross as well, ea needing TB from urn:b and TB needing TA from a2.xsd,
// which a.xsd names after its import of b.xsd. They can be resolved only once all three documents
// have been read.
TEST_P(LoadTest, MutualImportsAndIncludesEndAndEachDocumentLoadsOnce) {
    write("a.xsd", std::string(kHead) + " targetNamespace='urn:a' xmlns:b='urn:b'>"
                                        "<xs:import namespace='urn:b' schemaLocation='sub/b.xsd'/>"
                                        "<xs:include schemaLocation='a2.xsd'/>"
                                        "<xs:element name='ea' type='b:TB'/></xs:schema>");
    // Includes the document that includes it, which is still being read at that moment. TA is
    // declared in this file alone, so it also shows that an included component reaches other
    // namespaces.
    write("a2.xsd", std::string(kHead) +
                        " targetNamespace='urn:a'><xs:include schemaLocation='a.xsd'/>"
                        "<xs:simpleType name='TA'><xs:restriction base='xs:int'/></xs:simpleType>"
                        "</xs:schema>");
    // The location ../a.xsd is relative to sub/, not to the top document, and must come out as the
    // same normalised location as a.xsd, or the circle would not be noticed.
    write("sub/b.xsd", std::string(kHead) + " targetNamespace='urn:b' xmlns:a='urn:a'>"
                                            "<xs:import namespace='urn:a' schemaLocation='../a.xsd'/>"
                                            "<xs:complexType name='TB'><xs:attribute name='x' type='a:TA'/>"
                                            "</xs:complexType></xs:schema>");
    // Null to begin with, so the check below shows that the load filled it in.
    xsd *out = nullptr;
    // An ASSERT, because the lines after it dereference what this load should have made.
    ASSERT_EQ(load("a.xsd", &out), 0u);
    ASSERT_NE(out, nullptr);
    // The caller gets the schema of the top document's own target namespace, not that of the
    // import, which was read to its end earlier.
    EXPECT_EQ(out, schemaOf("urn:a"));
    // The one type is TA, which came by way of a2.xsd and is filed with the includer's namespace.
    // TB is counted under urn:b in the next line.
    EXPECT_EQ(schemaOf("urn:a")->types.size(), 1u);
    EXPECT_EQ(schemaOf("urn:b")->types.size(), 1u);
    // The same documents under other spellings are not read again, and out stays as it was.
    xsd *again = nullptr;
    EXPECT_EQ(load("sub/../a.xsd", &again), 0u);
    EXPECT_EQ(again, nullptr);
    // So far sub/b.xsd was loaded only as an import of a.xsd. Naming it at top level, and as a
    // file URL, is still recognised as the same document.
    EXPECT_EQ(LsxLoad(ctx, ctx.text("file://" + (dir / "sub/b.xsd").string()), nullptr, nullptr), 0u);
    EXPECT_EQ(schemaOf("urn:a")->types.size(), 1u);
    EXPECT_EQ(schemaOf("urn:b")->types.size(), 1u);
    // The handler's list has grown over all three loads, so this covers them together: neither the
    // circles nor the repeated loads raised an error or a warning.
    EXPECT_TRUE(ctx.messages.got.empty());
}

// A context that already holds one good schema goes through a load that fails in an import, and
// then through the same load with the import mended. What was there before must survive, and
// nothing from the failure may stand in the way of the second try.
TEST_P(LoadTest, AFailedNestedLoadIsTakenBackAndTheContextStaysUsable) {
    // Makes urn:g with the single element g, the state to which the failed load has to return.
    write("good.xsd", std::string(kHead) + " targetNamespace='urn:g'><xs:element name='g'/></xs:schema>");
    // The document is well formed, but xs:nope names no built-in type, so it fails on a reference
    // and not while being parsed.
    write("bad.xsd", std::string(kHead) + " targetNamespace='urn:x'><xs:element name='x' type='xs:nope'/>"
                                          "</xs:schema>");
    // Has the same target namespace as good.xsd, so its element h goes into a schema that existed
    // before this load. Taking the load back therefore means shrinking that schema from two
    // elements to one, not just dropping a new one.
    write("top.xsd", std::string(kHead) + " targetNamespace='urn:g'><xs:import namespace='urn:x' "
                                          "schemaLocation='bad.xsd'/><xs:element name='h'/></xs:schema>");
    EXPECT_EQ(load("good.xsd"), 0u);
    // The error arises in bad.xsd but is the result of the whole load. 20 is also what the table
    // further down expects for a type that is not declared.
    EXPECT_EQ(load("top.xsd"), 20u);
    // This schema was begun by the failed load, so it has to leave the namespace table altogether.
    EXPECT_EQ(schemaOf("urn:x"), nullptr);
    ASSERT_NE(schemaOf("urn:g"), nullptr);
    EXPECT_EQ(schemaOf("urn:g")->elements.size(), 1u); // h was taken back with the failed load
    // main still points at the schema that the first load made.
    EXPECT_EQ(ctx->main, schemaOf("urn:g"));
    // A document that failed is read again by a later load.
    write("bad.xsd", std::string(kHead) + " targetNamespace='urn:x'><xs:element name='x'/></xs:schema>");
    // Both locations must have been forgotten by the failure, not just the one of bad.xsd: if
    // top.xsd were still taken as loaded, this call would return 0 without adding h.
    EXPECT_EQ(load("top.xsd"), 0u);
    // The two elements are g from the first load and h from this one.
    EXPECT_EQ(schemaOf("urn:g")->elements.size(), 2u);
    ASSERT_NE(schemaOf("urn:x"), nullptr);
    // A missing document and one whose root is not schema.
    EXPECT_EQ(load("none.xsd"), 15u);
    // Well-formed XML whose root element is not a schema has a code of its own, apart from the 15
    // for a top document that is not there.
    write("root.xsd", "<other/>");
    EXPECT_EQ(load("root.xsd"), 2u);
}

// A prefix or a default namespace counts where the reference stands, not just on the root. In the
// first schema p is declared on the complexType and used by an element two levels below it, while
// r relies on the default from xs:schema.
TEST_P(LoadTest, QualifiedNamesResolveByTheDeclarationsInScope) {
    // The default namespace on xs:schema, a prefix declared on an ancestor only, xmlns="" undoing
    // a default, anySimpleType as base, attribute type and element type.
    EXPECT_EQ(loadBody("targetNamespace='urn:t' xmlns='urn:t'",
                       "<xs:complexType name='T' xmlns:p='urn:t'><xs:sequence>"
                       "<xs:element name='e' type='p:S'/><xs:element name='f' type='xs:anySimpleType'/>"
                       "</xs:sequence><xs:attribute name='a' type='xs:anySimpleType'/></xs:complexType>"
                       "<xs:simpleType name='S'><xs:restriction base='xs:string'/></xs:simpleType>"
                       "<xs:complexType name='X'><xs:simpleContent><xs:extension base='xs:anySimpleType'/>"
                       "</xs:simpleContent></xs:complexType>"
                       "<xs:element name='r' type='T'/>"),
              0u);
    // A second context with the same encoding, so that u.xsd is judged without urn:t being loaded
    // beside it.
    lsxtest::SchemaContext other(GetParam());
    // T is declared in urn:u, which is also the default namespace of the root, but xmlns='' on the
    // element takes that default away. The type is then a T in no namespace, which the T of this
    // document does not satisfy.
    write("u.xsd", std::string(kHead) + " targetNamespace='urn:u' xmlns='urn:u'><xs:element name='r' "
                                        "xmlns='' type='T'/><xs:complexType name='T'/></xs:schema>");
    // The code is 23, as for other references into a namespace the document does not import, and
    // not the 20 of a name that is looked for and not found.
    EXPECT_EQ(LsxLoad(other, other.text((dir / "u.xsd").string()), nullptr, nullptr), 23u);
    // The prefix q is bound nowhere, so the name has no namespace to look in, which gives a third
    // code beside 20 and 23.
    EXPECT_EQ(loadBody("targetNamespace='urn:v'", "<xs:element name='r' type='q:T'/>"), 22u);
}

// Separates three outcomes: a reference that cannot be opened costs a warning, one that opens but
// does not parse fails the load, and a redefine is passed over. Warnings are read back by index
// from 0, and the number 0 marks the end of the list.
TEST_P(LoadTest, UnreadableIncludesAndRedefinesAreLeftOutWithAWarning) {
    // Cut off in the middle of a tag, so the file can be opened and read but is not well formed.
    write("notwf.xsd", std::string(kHead) + "><xs:element name='a'");
    // Documents that cannot be opened are left out, each said once; the load succeeds.
    EXPECT_EQ(loadBody("targetNamespace='urn:t'", "<xs:include schemaLocation='missing.xsd'/>"
                                                  "<xs:include schemaLocation='missing.xsd'/>"
                                                  "<xs:import namespace='urn:m' schemaLocation='gone.xsd'/>"
                                                  "<xs:element name='e'/>"),
              0u);
    // The next line dereferences the schema, so a null must end the test here.
    ASSERT_NE(schemaOf("urn:t"), nullptr);
    // The element that follows the three unreadable references is loaded, which shows that reading
    // went on after them.
    EXPECT_EQ(schemaOf("urn:t")->elements.size(), 1u);
    const char *text = nullptr;
    // The call returns the warning's number and sets text to its message. The index is a position
    // in the list of the latest load.
    EXPECT_EQ(LsxWarning(ctx, 0, &text), 372u);
    // The message quotes the location as the document wrote it, missing.xsd, and not the full path
    // below dir. The comparison covers the whole text with its line feed.
    EXPECT_STREQ(text,
                 "LSX-00372: the document \"missing.xsd\" that an include names cannot be read and is left "
                 "out\n");
    // Two references to missing.xsd have made a single entry, so the import of gone.xsd stands
    // directly behind it at index 1.
    EXPECT_EQ(LsxWarning(ctx, 1, &text), 372u);
    EXPECT_NE(std::string(text).find("\"gone.xsd\" that an import names"), std::string::npos) << text;
    // Three references, two distinct locations, two warnings: index 2 is past the end. The text
    // pointer may be null when just the number is wanted.
    EXPECT_EQ(LsxWarning(ctx, 2, nullptr), 0u);
    // The handler hears them too, after the errors (there are none), with their numbers.
    ASSERT_EQ(ctx.messages.got.size(), 2u);
    // This is the first thing the handler ever heard in this context, so the number also shows
    // that no error came before the warnings.
    EXPECT_EQ(ctx.messages.got[0].first, 372);
    // A document that is read and is no schema document is an error still.
    EXPECT_EQ(loadBody("", "<xs:include schemaLocation='notwf.xsd'/>"), 15u);
    // A redefine is ignored, said once per location; the next load starts without warnings.
    EXPECT_EQ(loadBody("",
                       "<xs:redefine schemaLocation='r.xsd'/><xs:redefine schemaLocation='r.xsd'>"
                       "<xs:simpleType name='S'><xs:restriction base='S'/></xs:simpleType></xs:redefine>"),
              0u);
    // Index 0 now holds the redefine, so the two warnings of the earlier load are gone. The S in
    // the second redefine restricts itself, which would give 123 if the content were loaded, and
    // the load still returned 0.
    EXPECT_EQ(LsxWarning(ctx, 0, &text), 371u);
    EXPECT_NE(std::string(text).find("redefine of \"r.xsd\" is ignored"), std::string::npos) << text;
    // Two redefine elements name r.xsd, one of them empty and one with content, and they share one
    // warning.
    EXPECT_EQ(LsxWarning(ctx, 1, nullptr), 0u);
    EXPECT_EQ(loadBody("targetNamespace='urn:clean'", "<xs:element name='c'/>"), 0u);
    EXPECT_EQ(LsxWarning(ctx, 0, nullptr), 0u);
}

// What an include or import names that is no regular file is refused, with what it is, before
// anything is read from it (a named pipe without a writer would hold the load up); the load fails
// and leaves the context as it was.
TEST_P(LoadTest, IncludesAndImportsOfWhatIsNoRegularFileAreRefused) {
    // Sets up, below dir, things that can be named by a location but are not regular files. Each
    // place has the location to write into a schema and, in what, the words that the message must
    // use for it.
    testsupport::NoRegularFiles places(dir.path(), "xsd");
    // Without the places the loop would check nothing or the wrong thing, so the test stops here
    // if they could not be made.
    ASSERT_TRUE(places.made());
    // Every place is tried twice, once through an include and once through an import, since both
    // must refuse it alike.
    for (const testsupport::NoRegularFiles::Place &c : places.places())
        for (const char *form :
             {"<xs:include schemaLocation='@'/>", "<xs:import namespace='urn:m' schemaLocation='@'/>"}) {
            // A copy for this round, because the next line alters it and the form is needed again
            // for the next place.
            std::string named = form;
            // The @ stands for the location. With the location p.xsd the include becomes
            // schemaLocation='p.xsd'. One replacement is enough, as each form holds a single @.
            named.replace(named.find('@'), 1, c.location);
            // Messages pile up over the rounds. Without the clearing, got[0] would go on showing
            // the first round's message and the checks below would pass on old results.
            ctx.messages.got.clear();
            // Unlike a location that cannot be opened, which costs a warning, this fails the load.
            // The valid element e after the reference does not save the schema.
            EXPECT_EQ(loadBody("targetNamespace='urn:r'", named + "<xs:element name='e'/>"), 298u) << named;
            // All rounds use the same target namespace, so a schema left over from any one of them
            // would show up here.
            EXPECT_EQ(schemaOf("urn:r"), nullptr) << named;
            // The next lines take the first message, so an empty list has to end the test.
            ASSERT_FALSE(ctx.messages.got.empty()) << named;
            EXPECT_EQ(ctx.messages.got[0].first, 298) << named;
            const std::string &message = ctx.messages.got[0].second;
            // The kind of thing found is part of the message, so a refusal with the wrong reason
            // fails even though its number is right.
            EXPECT_NE(message.find(" is refused: only regular local files are read, and this is " + c.what +
                                   " (no option reads it)"),
                      std::string::npos)
                << named << ": " << message;
            // The refusal is an error and must not appear a second time among the warnings.
            EXPECT_EQ(LsxWarning(ctx, 0, nullptr), 0u) << named;
        }
}

// A document without a target namespace takes on that of the document that includes it, both for
// what it declares and for what it refers to. One that has a different target namespace cannot be
// included at all.
TEST_P(LoadTest, ChameleonIncludesAdoptTheNamespaceAndAMismatchIsRefused) {
    // The type='C' of the attribute ca has no prefix and so, read alone, means a C in no
    // namespace. Once the document is included, the reference must follow C into urn:t, or ca
    // could not be resolved.
    write("c.xsd", std::string(kHead) +
                       "><xs:simpleType name='C'><xs:list itemType='xs:int'/></xs:simpleType>"
                       "<xs:attribute name='ca' type='C'/></xs:schema>");
    write("m.xsd", std::string(kHead) + " targetNamespace='urn:other'/>");
    EXPECT_EQ(loadBody("targetNamespace='urn:t' xmlns:t='urn:t'",
                       "<xs:include schemaLocation='c.xsd'/><xs:element name='e' type='t:C'/>"),
              0u);
    // The one type is C, filed under the includer's namespace, where the element e has already
    // found it as t:C.
    EXPECT_EQ(schemaOf("urn:t")->types.size(), 1u);
    // Nothing may also be filed under no namespace, which would be a second home for the same
    // components.
    EXPECT_EQ(schemaOf(""), nullptr);
    // loadBody has been called once and has used s1.xsd, so this name is free. A further call of
    // loadBody before the load below would write s2.xsd over it.
    write("s2.xsd", std::string(kHead) + " targetNamespace='urn:t2'><xs:include schemaLocation='m.xsd'/>"
                                         "</xs:schema>");
    // urn:other in m.xsd against urn:t2 in the includer. An include accepts the same namespace or
    // none.
    EXPECT_EQ(load("s2.xsd"), 343u);
}

// An import must name exactly the namespace its document has, and must name none for a document
// that has none. The loads share one context, so each failure must be taken back before the next
// load.
TEST_P(LoadTest, AnImportedDocumentHasTheNamespaceItsImportNames) {
    write("n.xsd", std::string(kHead) + "><xs:element name='e'/></xs:schema>");
    write("b.xsd", std::string(kHead) + " targetNamespace='urn:b'><xs:element name='e'/></xs:schema>");
    write("empty.xsd", std::string(kHead) + " targetNamespace=''/>");
    // n.xsd has no target namespace. An include would give it the includer's, but an import does
    // not lend it the urn:c it asks for.
    write("i1.xsd", std::string(kHead) + " targetNamespace='urn:a'><xs:import namespace='urn:c' "
                                         "schemaLocation='n.xsd'/></xs:schema>");
    EXPECT_EQ(load("i1.xsd"), 355u);
    // The same document read once for its own namespace, then imported for another.
    write("i2.xsd", std::string(kHead) + " targetNamespace='urn:a'><xs:import namespace='urn:b' "
                                         "schemaLocation='b.xsd'/><xs:import namespace='urn:c' "
                                         "schemaLocation='b.xsd'/></xs:schema>");
    // The first import of b.xsd fits. The second finds the document already read and must still
    // compare namespaces, for a check made only while reading would let it pass.
    EXPECT_EQ(load("i2.xsd"), 355u);
    // The import of n.xsd has no namespace attribute, which matches a document without a target
    // namespace. b.xsd is imported properly here, after the failed load that had it too.
    write("i3.xsd", std::string(kHead) + " targetNamespace='urn:a'><xs:import namespace='urn:b' "
                                         "schemaLocation='b.xsd'/><xs:import schemaLocation='n.xsd'/>"
                                         "</xs:schema>");
    EXPECT_EQ(load("i3.xsd"), 0u);
    // An empty targetNamespace is not the same as leaving the attribute out: n.xsd, which leaves
    // it out, has just been loaded without an error.
    EXPECT_EQ(load("empty.xsd"), 144u);
    write("xsi.xsd", std::string(kHead) + " targetNamespace='http://www.w3.org/2001/XMLSchema-instance'>"
                                          "<xs:attribute name='a'/></xs:schema>");
    // The document is otherwise ordinary, with one attribute declaration. It is the target
    // namespace, the one reserved for schema instance attributes, that gives the error.
    EXPECT_EQ(load("xsi.xsd"), 354u);
}

// The included document says nothing about element forms, and it is read in the middle of its
// includer, before T. If its own default stayed in force afterwards, the local element l would
// lose the qualified form that the includer asks for.
TEST_P(LoadTest, AnIncludedDocumentsFormDefaultsEndWithIt) {
    write("i.xsd", std::string(kHead) + "><xs:attributeGroup name='g'/></xs:schema>");
    EXPECT_EQ(loadBody("targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified'",
                       "<xs:include schemaLocation='i.xsd'/><xs:complexType name='T'><xs:sequence>"
                       "<xs:element name='l'/></xs:sequence></xs:complexType>"),
              0u);
    lsxtype *t = typeNamed("urn:t", "T");
    // Guards the indexing in the next line.
    ASSERT_EQ(t->particles.size(), 1u);
    // The first particle of T is its sequence, whose body holds l as its first particle. A form of
    // 1 is what elementFormDefault='qualified' must lead to.
    EXPECT_EQ(t->particles[0]->body->particles[0]->element->form, 1u);
}

// A global attribute belongs to the target namespace of its document without any form being given.
// The document that uses it does not declare the prefix xml, because XML namespaces bind it from
// the start, but it does have to import the namespace.
TEST_P(LoadTest, GlobalAttributesTakeTheTargetNamespaceSoXmlLangLoadsByRef) {
    write("xml.xsd", std::string(kHead) + " targetNamespace='http://www.w3.org/XML/1998/namespace'>"
                                          "<xs:attribute name='lang' type='xs:language'/></xs:schema>");
    EXPECT_EQ(
        loadBody("targetNamespace='urn:t'",
                 "<xs:import namespace='http://www.w3.org/XML/1998/namespace' schemaLocation='xml.xsd'/>"
                 "<xs:element name='e'><xs:complexType><xs:attribute ref='xml:lang'/></xs:complexType>"
                 "</xs:element>"),
        0u);
    // The type is anonymous and cannot be found by name, so it is reached through the element that
    // holds it.
    lsxtype *t = schemaOf("urn:t")->elements[0]->type;
    ASSERT_EQ(t->attributes.size(), 1u);
    // The use must carry the namespace of the declaration it refers to, not the urn:t of the
    // document it is written in.
    EXPECT_EQ(LsxTextUtf8(ctx, t->attributes[0]->ns), "http://www.w3.org/XML/1998/namespace");
    // The reference names no type, so this one has come over from the global declaration. The
    // conversion to UTF-8 lets one literal serve both encodings.
    EXPECT_EQ(LsxTextUtf8(ctx, t->attributes[0]->type->name), "language");
}

// Every top-level load resolves, so a later load passes over types that an earlier one has already
// completed. D extends B, and joining the base's content to it a second time would make its model
// grow.
TEST_P(LoadTest, ASecondResolutionMakesInheritedContentOnce) {
    EXPECT_EQ(
        loadBody("targetNamespace='urn:t' xmlns='urn:t'",
                 "<xs:complexType name='B'><xs:sequence><xs:element name='b'/></xs:sequence>"
                 "<xs:attribute name='x'/></xs:complexType>"
                 "<xs:complexType name='D'><xs:complexContent><xs:extension base='B'><xs:sequence>"
                 "<xs:element name='d'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
                 "<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"
                 "<xs:simpleType name='R'><xs:restriction base='L'><xs:maxLength value='3'/>"
                 "</xs:restriction></xs:simpleType>"),
        0u);
    // Has nothing to do with the types above. Its load is there to cause the second resolution.
    write("two.xsd", std::string(kHead) + " targetNamespace='urn:two'><xs:element name='z'/></xs:schema>");
    EXPECT_EQ(load("two.xsd"), 0u);
    lsxtype *d = typeNamed("urn:t", "D");
    // D must have a single outer particle even though its content comes from two types.
    ASSERT_EQ(d->particles.size(), 1u);
    // The outer particle is a sequence that puts the base's content and the extension's content
    // one after the other.
    ASSERT_EQ(d->particles[0]->kind, static_cast<uint32_t>(LSX_CP_SEQUENCE));
    // Two parts, one from B and one from D. If the content had been joined again, the count or the
    // nesting would differ.
    EXPECT_EQ(d->particles[0]->body->particles.size(), 2u);
    // One entry after two loads, where B declares the one attribute x and D adds none.
    EXPECT_EQ(d->inherited.size(), 1u);
    // R does not write xs:list itself but restricts L, which does. It must count as a list, and
    // still do so after the second load, for its maxLength to be a count of items.
    EXPECT_NE(typeNamed("urn:t", "R")->flags & LSX_TYPE_LIST, 0u);
}

// What a context has loaded and what a document may refer to are two different things. Three
// documents use the same b:B, and it is accepted only where the document that writes it imports
// urn:b itself.
TEST_P(LoadTest, ReferencesReachOnlyTheNamespacesTheirDocumentImports) {
    // Declares the type that all three attempts refer to, so the type itself exists in each of
    // them.
    write("b.xsd", std::string(kHead) + " targetNamespace='urn:b'><xs:simpleType name='B'>"
                                        "<xs:restriction base='xs:int'/></xs:simpleType></xs:schema>");
    write("a.xsd",
          std::string(kHead) +
              " targetNamespace='urn:a'><xs:import namespace='urn:b' schemaLocation='b.xsd'/></xs:schema>");
    // Has the namespace of the documents that will use b:B, so including it is allowed. Its import
    // of urn:b counts for this document alone.
    write("inc.xsd",
          std::string(kHead) +
              " targetNamespace='urn:m'><xs:import namespace='urn:b' schemaLocation='b.xsd'/></xs:schema>");
    // urn:b is loaded through urn:a or through an included document, but not imported here.
    const std::string use = "<xs:element name='e' type='b:B'/>";
    EXPECT_EQ(loadBody("targetNamespace='urn:m' xmlns:b='urn:b'",
                       "<xs:import namespace='urn:a' schemaLocation='a.xsd'/>" + use),
              23u);
    // A fresh context, so that nothing the first attempt loaded can influence the second.
    lsxtest::SchemaContext other(GetParam());
    write("m2.xsd", std::string(kHead) +
                        " targetNamespace='urn:m' xmlns:b='urn:b'>"
                        "<xs:include schemaLocation='inc.xsd'/>" +
                        use + "</xs:schema>");
    // Sharing a target namespace through an include does not share the imports.
    EXPECT_EQ(LsxLoad(other, other.text((dir / "m2.xsd").string()), nullptr, nullptr), 23u);
    lsxtest::SchemaContext third(GetParam());
    write("m3.xsd", std::string(kHead) +
                        " targetNamespace='urn:m' xmlns:b='urn:b'>"
                        "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>" +
                        use + "</xs:schema>");
    // The counterpart to the two refusals: with a direct import the same element loads, so the 23
    // before came from the lacking import and not from the element.
    EXPECT_EQ(LsxLoad(third, third.text((dir / "m3.xsd").string()), nullptr, nullptr), 0u);
}

// One row of the table: a schema body and the code its load must give.
struct Case {
    // Printed when a check fails. It is the only sign of which row it was, since all rows are
    // written to the same file name.
    const char *name;
    // The content of xs:schema without the element itself. The loop wraps it in a document with
    // the target namespace urn:t bound to the prefix t, so t:A means an A declared in the body.
    const char *body;
    // 0 for a body that must load; otherwise both the result and the number of the first message.
    uint32_t code;
};

// Adds nothing to the fixture but a suite name of its own. Tests with parameters run only for
// suites that are instantiated, so this one needs the second line at the end of the file.
class ComponentTest : public LoadTest {};

// A restriction of NOTATION enumerating one value.
#define NOTATION_TYPE(value)                                                                                 \
    "<xs:simpleType name='N'><xs:restriction base='xs:NOTATION'><xs:enumeration value='" value "'/>"         \
    "</xs:restriction></xs:simpleType>"

// An element r with attributes a and b on its items, holding the identity constraints given.
#define KEYED(constraints)                                                                                   \
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='item' maxOccurs='unbounded'>"       \
    "<xs:complexType><xs:attribute name='a'/><xs:attribute name='b'/></xs:complexType></xs:element>"         \
    "</xs:sequence></xs:complexType>" constraints "</xs:element>"
// The selector of r's items and one field.
#define FIELDS(field) "<xs:selector xpath='t:item'/><xs:field xpath='" field "'/>"

// Rows often come in pairs, a refused form next to an accepted one, so that a check that grows too
// strict is noticed as well as one that grows too lax. A fixed value of '2' against '1' gives 132,
// for example, while '01' passes because as an xs:int it is equal to 1.
TEST_P(ComponentTest, CyclesAndComponentErrorsGiveTheirCodes) {
    // Some rows turn on a limit or a default. 65536 is one above the largest unsignedShort, 65535.
    // minOccurs='2' alone gives 136 because maxOccurs is 1 when absent. totalDigits 5 on a base
    // with 4 widens it. The macros rely on adjacent string literals being joined, so their
    // arguments must be literals and not variables.
    const Case cases[] = {
        {"self derivation", "<xs:simpleType name='A'><xs:restriction base='t:A'/></xs:simpleType>", 123},
        {"indirect derivation",
         "<xs:complexType name='A'><xs:complexContent><xs:extension base='t:B'/></xs:complexContent>"
         "</xs:complexType><xs:complexType name='B'><xs:complexContent><xs:restriction base='t:A'/>"
         "</xs:complexContent></xs:complexType>",
         123},
        {"attribute-group cycle",
         "<xs:attributeGroup name='A'><xs:attributeGroup ref='t:B'/></xs:attributeGroup>"
         "<xs:attributeGroup name='B'><xs:attributeGroup ref='t:A'/></xs:attributeGroup>",
         147},
        {"model-group cycle",
         "<xs:group name='G'><xs:sequence><xs:group ref='t:H'/></xs:sequence></xs:group>"
         "<xs:group name='H'><xs:choice><xs:group ref='t:G'/></xs:choice></xs:group>",
         147},
        {"recursion through an element is legal",
         "<xs:group name='G'><xs:sequence><xs:element name='e'><xs:complexType><xs:group ref='t:G'/>"
         "</xs:complexType></xs:element></xs:sequence></xs:group>"
         "<xs:complexType name='T'><xs:sequence><xs:element name='t' type='t:T' minOccurs='0'/>"
         "</xs:sequence></xs:complexType>",
         0},
        {"final and block lists",
         "<xs:complexType name='T' final='restriction extension' block='extension restriction'/>"
         "<xs:element name='e' block='substitution extension' final='#all'/>",
         0},
        {"#all with another token", "<xs:complexType name='T' final='#all restriction'/>", 144},
        {"substitution is no final",
         "<xs:simpleType name='S' final='substitution'><xs:restriction "
         "base='xs:int'/></xs:simpleType>",
         144},
        {"restricting a final type",
         "<xs:simpleType name='S' final='#all'><xs:restriction base='xs:int'/></xs:simpleType>"
         "<xs:simpleType name='R'><xs:restriction base='t:S'/></xs:simpleType>",
         156},
        {"complex type on a simple base needs simple content",
         "<xs:complexType name='C'><xs:complexContent><xs:restriction base='xs:int'/></xs:complexContent>"
         "</xs:complexType>",
         342},
        {"annotations in identity constraints",
         "<xs:element name='e'><xs:key name='k'><xs:annotation/><xs:selector xpath='.'/><xs:field "
         "xpath='@a'/></xs:key></xs:element>",
         0},
        {"attributes in a simple-content restriction",
         "<xs:complexType name='B'><xs:simpleContent><xs:extension base='xs:int'><xs:attribute name='a'/>"
         "</xs:extension></xs:simpleContent></xs:complexType><xs:complexType name='R'><xs:simpleContent>"
         "<xs:restriction base='t:B'><xs:maxInclusive value='5'/><xs:attribute name='a' use='required'/>"
         "</xs:restriction></xs:simpleContent></xs:complexType>",
         0},
        {"facet not allowed",
         "<xs:simpleType name='S'><xs:restriction base='xs:boolean'><xs:minLength "
         "value='1'/></xs:restriction></xs:simpleType>",
         111},
        {"bound not a value of the base",
         "<xs:simpleType name='S'><xs:restriction base='xs:unsignedShort'>"
         "<xs:minInclusive value='65536'/></xs:restriction></xs:simpleType>",
         231},
        {"enumeration not a value of the base",
         "<xs:simpleType name='S'><xs:restriction base='xs:gMonth'>"
         "<xs:enumeration value='--10--'/></xs:restriction></xs:simpleType>",
         113},
        {"date bounds out of order",
         "<xs:simpleType name='S'><xs:restriction base='xs:date'>"
         "<xs:minInclusive value='2001-01-02'/><xs:maxExclusive value='2001-01-02'/></xs:restriction>"
         "</xs:simpleType>",
         113},
        {"fixed facet restated",
         "<xs:simpleType name='B'><xs:restriction base='xs:string'>"
         "<xs:maxLength value='5' fixed='true'/></xs:restriction></xs:simpleType><xs:simpleType name='S'>"
         "<xs:restriction base='t:B'><xs:maxLength value='4'/></xs:restriction></xs:simpleType>",
         118},
        {"restriction widening its base",
         "<xs:simpleType name='B'><xs:restriction base='xs:decimal'>"
         "<xs:totalDigits value='4'/></xs:restriction></xs:simpleType><xs:simpleType name='S'>"
         "<xs:restriction base='t:B'><xs:totalDigits value='5'/></xs:restriction></xs:simpleType>",
         118},
        {"fraction digits of an integer",
         "<xs:simpleType name='S'><xs:restriction base='xs:int'>"
         "<xs:fractionDigits value='1'/></xs:restriction></xs:simpleType>",
         118},
        {"white space loosened",
         "<xs:simpleType name='S'><xs:restriction base='xs:token'>"
         "<xs:whiteSpace value='preserve'/></xs:restriction></xs:simpleType>",
         118},
        {"exclusive bound equal to the base's",
         "<xs:simpleType name='B'><xs:restriction base='xs:int'>"
         "<xs:maxExclusive value='9'/></xs:restriction></xs:simpleType><xs:simpleType name='S'>"
         "<xs:restriction base='t:B'><xs:maxExclusive value='9'/></xs:restriction></xs:simpleType>",
         0},
        {"default not a value of the type", "<xs:attribute name='a' type='xs:decimal' default='x'/>", 132},
        {"fixed value on an ID", "<xs:element name='e' type='xs:ID' fixed='a'/>", 132},
        {"default on element-only content",
         "<xs:element name='e' default='a'><xs:complexType>"
         "<xs:sequence><xs:element name='c'/></xs:sequence></xs:complexType></xs:element>",
         132},
        {"use changing a fixed value",
         "<xs:attribute name='g' type='xs:int' fixed='1'/><xs:complexType "
         "name='T'><xs:attribute ref='t:g' fixed='2'/></xs:complexType>",
         132},
        {"use restating a fixed value",
         "<xs:attribute name='g' type='xs:int' fixed='1'/><xs:complexType "
         "name='T'><xs:attribute ref='t:g' fixed='01'/></xs:complexType>",
         0},
        {"misspelt attribute", "<xs:element name='e' tpye='xs:int'/>", 263},
        {"foreign attribute", "<xs:element name='e' xmlns:q='urn:q' q:note='x'/>", 0},
        {"notation with a child", "<xs:notation name='n' public='p'><xs:attribute name='a'/></xs:notation>",
         147},
        {"identity paths",
         "<xs:element name='e'><xs:unique name='u'><xs:selector xpath='.//t:a | child :: b/*'/><xs:field "
         "xpath='c/attribute :: t:d'/><xs:field xpath='@x'/></xs:unique></xs:element>",
         0},
        {"selector with another axis",
         "<xs:element name='e'><xs:key name='k'><xs:selector xpath='descendant::a'/><xs:field xpath='@x'/>"
         "</xs:key></xs:element>",
         132},
        {"attribute step in a selector",
         "<xs:element name='e'><xs:key name='k'><xs:selector xpath='@a'/><xs:field xpath='@x'/></xs:key>"
         "</xs:element>",
         132},
        {"empty path",
         "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a|'/><xs:field xpath='@x'/>"
         "</xs:key></xs:element>",
         132},
        {"field before selector",
         "<xs:element name='e'><xs:key name='k'><xs:field xpath='@x'/><xs:selector xpath='a'/></xs:key>"
         "</xs:element>",
         147},
        {"no field", "<xs:element name='e'><xs:key name='k'><xs:selector xpath='a'/></xs:key></xs:element>",
         266},
        {"two annotations", "<xs:attribute name='a'><xs:annotation/><xs:annotation/></xs:attribute>", 148},
        {"annotation after content",
         "<xs:complexType name='T'><xs:sequence/><xs:annotation/></xs:complexType>", 148},
        {"annotations anywhere in schema", "<xs:annotation/><xs:element name='e'/><xs:annotation/>", 0},
        {"group definition with occurrences", "<xs:group name='G' maxOccurs='1'><xs:sequence/></xs:group>",
         264},
        {"group definition with two models", "<xs:group name='G'><xs:sequence/><xs:choice/></xs:group>", 147},
        {"one name, two types",
         "<xs:complexType name='T'><xs:sequence><xs:element name='e' type='xs:int'/><xs:choice>"
         "<xs:element name='e' type='xs:string'/></xs:choice></xs:sequence></xs:complexType>",
         102},
        {"one name, one type",
         "<xs:complexType name='T'><xs:sequence><xs:element name='e' type='xs:int'/><xs:element name='e' "
         "type='xs:int'/></xs:sequence></xs:complexType>",
         0},
        {"named local type", "<xs:element name='e'><xs:complexType name='T'/></xs:element>", 264},
        {"two model groups", "<xs:complexType name='T'><xs:sequence/><xs:sequence/></xs:complexType>", 147},
        {"simple type without derivation", "<xs:simpleType name='S'><xs:annotation/></xs:simpleType>", 266},
        {"simple type with two derivations",
         "<xs:simpleType name='S'><xs:list itemType='xs:int'/><xs:restriction "
         "base='xs:int'/></xs:simpleType>",
         147},
        {"attribute-group definition by ref", "<xs:attributeGroup ref='t:g'/>", 264},
        {"missing type", "<xs:element name='e' type='t:Nope'/>", 20},
        {"missing group", "<xs:complexType name='T'><xs:group ref='t:G'/></xs:complexType>", 25},
        {"missing attribute group",
         "<xs:complexType name='T'><xs:attributeGroup ref='t:G'/></xs:complexType>", 24},
        {"missing attribute", "<xs:attributeGroup name='G'><xs:attribute ref='t:a'/></xs:attributeGroup>",
         26},
        {"missing element", "<xs:group name='G'><xs:all><xs:element ref='t:e'/></xs:all></xs:group>", 21},
        {"duplicate type",
         "<xs:complexType name='T'/><xs:simpleType name='T'><xs:restriction "
         "base='xs:int'/></xs:simpleType>",
         104},
        {"duplicate local attribute",
         "<xs:complexType name='T'><xs:attribute name='a'/><xs:attribute name='b'/><xs:attribute name='a'/>"
         "</xs:complexType>",
         106},
        {"global element without name", "<xs:element type='xs:int'/>", 151},
        {"maxOccurs on a global element", "<xs:element name='e' maxOccurs='2'/>", 264},
        {"reference with a type",
         "<xs:element name='r'/><xs:group name='G'><xs:sequence><xs:element "
         "ref='t:r' nillable='false'/></xs:sequence></xs:group>",
         152},
        {"reference with block",
         "<xs:element name='r'/><xs:group name='G'><xs:sequence><xs:element "
         "ref='t:r' block='extension'/></xs:sequence></xs:group>",
         152},
        {"local declaration with block",
         "<xs:group name='G'><xs:sequence><xs:element name='l' block='#all'/></xs:sequence></xs:group>", 0},
        {"default and fixed", "<xs:attribute name='a' default='1' fixed='1'/>", 153},
        {"maxOccurs below minOccurs",
         "<xs:group name='G'><xs:sequence><xs:element name='e' "
         "maxOccurs='0'/></xs:sequence></xs:group>",
         136},
        {"element of all twice",
         "<xs:group name='G'><xs:all><xs:element name='e' maxOccurs='2'/></xs:all>"
         "</xs:group>",
         135},
        {"all unbounded", "<xs:complexType name='T'><xs:all maxOccurs='unbounded'/></xs:complexType>", 132},
        {"attribute after anyAttribute",
         "<xs:complexType name='T'><xs:anyAttribute/><xs:attribute name='a'/></xs:complexType>", 147},
        {"one id twice", "<xs:element name='a' id='x'/><xs:element name='b' id='x'/>", 280},
        // The ids of identity constraints and imports are ids like every other: NCNames, unique in
        // their document, their white space collapsed.
        {"key id not an NCName", KEYED("<xs:key name='k' id='1k'>" FIELDS("@a") "</xs:key>"), 245},
        {"keyref id twice",
         KEYED("<xs:key name='k' id='x'>" FIELDS("@a") "</xs:key><xs:keyref name='f' refer='t:k' "
                                                       "id='x'>" FIELDS("@b") "</xs:keyref>"),
         280},
        {"unique id shared with an element",
         "<xs:element name='e' id='u'/>" KEYED("<xs:unique name='q' id='u'>" FIELDS("@a") "</xs:unique>"),
         280},
        {"import id not an NCName", "<xs:import id='a:b' namespace='urn:other'/>", 245},
        {"import id shared with an element",
         "<xs:import id='i' namespace='urn:other'/><xs:element name='e' id='i'/>", 280},
        {"ids with white space around them",
         "<xs:import id=' i ' namespace='urn:other'/>" KEYED(
             "<xs:key name='k' id='&#9;k'>" FIELDS("@a") "</xs:key>"),
         0},
        // A keyref refers to a key or unique constraint with as many fields, of this namespace or
        // one imported, declared anywhere.
        {"keyref to a key",
         KEYED("<xs:key name='k'>" FIELDS("@a") "</xs:key><xs:keyref name='f' refer='t:k'>" FIELDS(
             "@b") "</xs:keyref>"),
         0},
        {"keyref to a unique constraint of another element",
         "<xs:element name='o'><xs:unique name='u'>" FIELDS("@a") "</xs:unique></xs:element>" KEYED(
             "<xs:keyref name='f' refer='t:u'>" FIELDS("@b") "</xs:keyref>"),
         0},
        {"keyref to no constraint", KEYED("<xs:keyref name='f' refer='t:nokey'>" FIELDS("@b") "</xs:keyref>"),
         358},
        {"keyref to a keyref",
         KEYED("<xs:key name='k'>" FIELDS("@a") "</xs:key><xs:keyref name='f' refer='t:k'>" FIELDS(
             "@b") "</xs:keyref><xs:keyref name='g' refer='t:f'>" FIELDS("@b") "</xs:keyref>"),
         358},
        {"keyref to a key of the wrong namespace",
         KEYED("<xs:key name='k'>" FIELDS("@a") "</xs:key><xs:keyref name='f' refer='k'>" FIELDS(
             "@b") "</xs:keyref>"),
         23},
        {"keyref with more fields than its key",
         KEYED("<xs:key name='k'>" FIELDS("@a") "</xs:key><xs:keyref name='f' refer='t:k'>" FIELDS(
             "@a") "<xs:field xpath='@b'/></xs:keyref>"),
         359},
        {"boolean with a space", "<xs:complexType name='T' abstract=' true'/>", 242},
        {"unknown schema element", "<xs:elements/>", 21},
        {"foreign element in schema", "<q:x xmlns:q='urn:q'/>", 23},
        {"own namespace imported", "<xs:import namespace='urn:t'/>", 340},
        {"wildcard namespace list with ##any",
         "<xs:complexType name='T'><xs:sequence><xs:any "
         "namespace='##any ##local'/></xs:sequence></xs:complexType>",
         132},
        {"wildcard namespace keyword unknown",
         "<xs:complexType name='T'><xs:anyAttribute "
         "namespace='##target'/></xs:complexType>",
         132},
        {"wildcard maxOccurs below minOccurs",
         "<xs:complexType name='T'><xs:sequence><xs:any minOccurs='2'/></xs:sequence></xs:complexType>", 136},
        {"group reference maxOccurs below minOccurs",
         "<xs:group name='G'><xs:sequence><xs:element name='e'/></xs:sequence></xs:group>"
         "<xs:complexType name='T'><xs:group ref='t:G' minOccurs='2'/></xs:complexType>",
         136},
        {"occurrences on the model group of a definition",
         "<xs:group name='G'><xs:choice minOccurs='0'><xs:element name='e'/></xs:choice></xs:group>", 264},
        {"abstract local element",
         "<xs:complexType name='T'><xs:sequence><xs:element name='e' abstract='true'/></xs:sequence>"
         "</xs:complexType>",
         264},
        {"all group inside a sequence",
         "<xs:group name='G'><xs:all><xs:element name='e'/></xs:all></xs:group><xs:complexType name='T'>"
         "<xs:sequence><xs:group ref='t:G'/></xs:sequence></xs:complexType>",
         346},
        {"all group repeated",
         "<xs:group name='G'><xs:all><xs:element name='e'/></xs:all></xs:group><xs:complexType name='T'>"
         "<xs:group ref='t:G' maxOccurs='2'/></xs:complexType>",
         346},
        {"all group extending content",
         "<xs:complexType name='B'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
         "<xs:complexType name='T'><xs:complexContent><xs:extension base='t:B'><xs:all><xs:element "
         "name='e'/></xs:all></xs:extension></xs:complexContent></xs:complexType>",
         346},
        {"substitution group member of an unrelated type",
         "<xs:element name='h' type='xs:int'/><xs:element name='m' type='xs:string' "
         "substitutionGroup='t:h'/>",
         347},
        {"substitution group member of a derived type",
         "<xs:element name='h' type='xs:decimal'/><xs:element name='m' type='xs:int' "
         "substitutionGroup='t:h'/>",
         0},
        {"substitution group member without a type",
         "<xs:element name='h' type='xs:int'/><xs:element name='m' substitutionGroup='t:h'/>", 0},
        {"substitution group member by a derivation the head refuses",
         "<xs:complexType name='B'/><xs:complexType name='D'><xs:complexContent><xs:extension "
         "base='t:B'/></xs:complexContent></xs:complexType><xs:element name='h' type='t:B' "
         "final='extension'/>"
         "<xs:element name='m' type='t:D' substitutionGroup='t:h'/>",
         156},
        {"simple content restricting a simple type",
         "<xs:complexType name='T'><xs:simpleContent><xs:restriction base='xs:string'/></xs:simpleContent>"
         "</xs:complexType>",
         141},
        {"simple content extending element content",
         "<xs:complexType name='B'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
         "<xs:complexType name='T'><xs:simpleContent><xs:extension base='t:B'/></xs:simpleContent>"
         "</xs:complexType>",
         141},
        {"mixed extension of element content",
         "<xs:complexType name='B'><xs:sequence><xs:element name='a'/></xs:sequence></xs:complexType>"
         "<xs:complexType name='T'><xs:complexContent mixed='true'><xs:extension base='t:B'/>"
         "</xs:complexContent></xs:complexType>",
         141},
        {"complex content without derivation",
         "<xs:complexType name='T'><xs:complexContent><xs:annotation/></xs:complexContent></xs:complexType>",
         266},
        {"attribute-group reference with a wildcard",
         "<xs:attributeGroup name='G'/><xs:complexType name='T'><xs:attributeGroup "
         "ref='t:G'><xs:anyAttribute/>"
         "</xs:attributeGroup></xs:complexType>",
         150},
        {"redefine ignored with any content",
         "<xs:redefine schemaLocation='none.xsd'><xs:complexType name='T'/><xs:bogus/></xs:redefine>", 0},
        {"annotation after the derivation of simple content",
         "<xs:complexType name='T'><xs:simpleContent><xs:extension base='xs:string'/><xs:annotation/>"
         "</xs:simpleContent></xs:complexType>",
         148},
        {"a second derivation in complex content",
         "<xs:complexType name='T'><xs:complexContent><xs:restriction base='xs:anyType'/>"
         "<xs:extension base='xs:anyType'/></xs:complexContent></xs:complexType>",
         147},
        {"complex content adding elements to simple content",
         "<xs:complexType name='S'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent>"
         "</xs:complexType><xs:complexType name='T'><xs:complexContent><xs:extension base='t:S'><xs:sequence>"
         "<xs:element name='e'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>",
         141},
        {"complex content extending simple content with attributes only",
         "<xs:complexType name='S'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent>"
         "</xs:complexType><xs:complexType name='T'><xs:complexContent><xs:extension base='t:S'>"
         "<xs:attribute name='a'/></xs:extension></xs:complexContent></xs:complexType>",
         0},
        {"simple content restricted by a simple type outside its base's content",
         "<xs:complexType name='B'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent>"
         "</xs:complexType><xs:complexType name='T'><xs:simpleContent><xs:restriction base='t:B'>"
         "<xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType></xs:restriction></xs:simpleContent>"
         "</xs:complexType>",
         353},
        {"simple content restricted by a simple type of its base's content",
         "<xs:complexType name='B'><xs:simpleContent><xs:extension base='xs:decimal'/></xs:simpleContent>"
         "</xs:complexType><xs:complexType name='T'><xs:simpleContent><xs:restriction base='t:B'>"
         "<xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType></xs:restriction></xs:simpleContent>"
         "</xs:complexType>",
         0},
        {"facet on a restriction of anySimpleType",
         "<xs:simpleType name='S'><xs:restriction base='xs:anySimpleType'><xs:length value='9'/>"
         "</xs:restriction></xs:simpleType>",
         111},
        {"two ID attributes of one type",
         "<xs:complexType name='T'><xs:simpleContent><xs:extension base='xs:string'><xs:attribute name='a' "
         "type='xs:ID'/><xs:attribute name='b' type='xs:ID'/></xs:extension></xs:simpleContent>"
         "</xs:complexType>",
         357},
        {"an ID attribute inherited and one more by extension",
         "<xs:complexType name='B'><xs:attribute name='a' type='xs:ID'/></xs:complexType>"
         "<xs:complexType name='T'><xs:complexContent><xs:extension base='t:B'><xs:attribute name='b' "
         "type='xs:ID'/></xs:extension></xs:complexContent></xs:complexType>",
         357},
        {"an inherited ID attribute prohibited and another made an ID by restriction",
         "<xs:complexType name='B'><xs:attribute name='a' type='xs:ID'/><xs:attribute name='b' "
         "type='xs:string'/></xs:complexType><xs:complexType name='T'><xs:complexContent><xs:restriction "
         "base='t:B'><xs:attribute name='a' use='prohibited'/><xs:attribute name='b' type='xs:ID'/>"
         "</xs:restriction></xs:complexContent></xs:complexType>",
         0},
        {"names and qualified names with white space around them",
         "<xs:simpleType name='S '><xs:restriction base='  xs:string '/></xs:simpleType>"
         "<xs:element name=' e' type=' t:S'/>",
         0},
        {"names with tabs, line feeds and carriage returns around them",
         "<xs:simpleType name='&#9;S&#10;'><xs:restriction base='&#13;xs:string&#9;&#9;'/></xs:simpleType>"
         "<xs:element name='e&#10;' type='&#9; t:S'/>",
         0},
        {"a name with a tab inside", "<xs:element name='a&#9;b'/>", 244},
        {"final on a local element is taken",
         "<xs:complexType name='T'><xs:all><xs:element name='e' final='restriction'/></xs:all>"
         "</xs:complexType>",
         0},
        {"xml:lang of documentation is not examined",
         "<xs:annotation><xs:documentation xml:lang=' '/></xs:annotation>", 0},
        {"xml:lang of documentation", "<xs:annotation><xs:documentation xml:lang='en-GB'/></xs:annotation>",
         0},
        {"form on a global attribute is taken", "<xs:attribute name='a' form='qualified'/>", 0},
        // A NOTATION enumeration names a declared notation, by namespace and name.
        {"NOTATION enumeration of a declared notation",
         "<xs:notation name='jpeg' public='image/jpeg'/>" NOTATION_TYPE("t:jpeg"), 0},
        {"NOTATION enumeration of an undeclared notation",
         "<xs:notation name='jpeg' public='image/jpeg'/>" NOTATION_TYPE("t:png"), 283},
        {"NOTATION enumeration in another namespace",
         "<xs:notation name='jpeg' public='image/jpeg'/>" NOTATION_TYPE("jpeg"), 283},
        {"NOTATION enumeration with an unbound prefix",
         "<xs:notation name='jpeg' public='image/jpeg'/>" NOTATION_TYPE("q:jpeg"), 283},
        {"network location refused",
         "<xs:import namespace='urn:n' schemaLocation='http://127.0.0.1:9/n.xsd'/>", 373},
        {"location of another scheme", "<xs:include schemaLocation='gopher://127.0.0.1/n.xsd'/>", 235},
    };
    // A wrong code is recorded and the loop goes on to the next row, but a refused row without any
    // message ends the test, as there is no first message to look at.
    for (const Case &c : cases) {
        // A new context for each row. The rows share the namespace urn:t and names such as T, S
        // and e, so components left by one row would clash with the next, and the unchanged
        // location c.xsd would be taken as loaded already and not read again.
        lsxtest::SchemaContext fresh(GetParam());
        // Replaces the document of the row before.
        write("c.xsd",
              std::string(kHead) + " targetNamespace='urn:t' xmlns:t='urn:t'>" + c.body + "</xs:schema>");
        // Uses LsxLoad directly, since load() would go to the fixture's shared context.
        EXPECT_EQ(LsxLoad(fresh, fresh.text((dir / "c.xsd").string()), nullptr, nullptr), c.code) << c.name;
        // A row with code 0 is not required to be silent: the ignored redefine succeeds and still
        // leaves a warning with the handler.
        if (c.code) {
            ASSERT_FALSE(fresh.messages.got.empty()) << c.name;
            // The first message heard must have the number that the load returned, so that a
            // follow-on error cannot hide the cause. The handler keeps its numbers as int, hence
            // the cast.
            EXPECT_EQ(fresh.messages.got[0].first, static_cast<int>(c.code)) << c.name;
        }
    }
}

// Two kinds of depth with opposite results: a long chain of documents has to load, and model
// groups nested too deeply have to be refused with a code. In both cases the stack must hold.
TEST_P(ComponentTest, DeepInputFailsCleanly) {
    // A chain of 1,000 documents importing the next, the last importing the first.
    const int n = 1000;
    // The remainder closes the circle: for i = 998 the next document is d999.xsd, and for i = 999
    // it is (999 + 1) % 1000 = 0, so the last one imports d0.xsd while that is still being read.
    for (int i = 0; i < n; ++i)
        write("d" + std::to_string(i) + ".xsd", std::string(kHead) + " targetNamespace='urn:d" +
                                                    std::to_string(i) + "'><xs:import namespace='urn:d" +
                                                    std::to_string((i + 1) % n) + "' schemaLocation='d" +
                                                    std::to_string((i + 1) % n) + ".xsd'/></xs:schema>");
    // Reading d0.xsd goes down through all the others before the first of them is finished, so
    // this fails if each level costs too much stack.
    EXPECT_EQ(load("d0.xsd"), 0u);
    // One schema for each of the 1,000 namespaces, and one more that the context has besides them.
    EXPECT_EQ(ctx->schemas.size(), static_cast<size_t>(n) + 1);
    // Model groups nested 5,000 deep are refused, not followed down the stack.
    std::string open, close;
    for (int i = 0; i < 5000; ++i)
        open += "<xs:sequence>", close += "</xs:sequence>";
    // The document is well formed and its nesting is the one thing against it. The load runs in
    // the context that already holds the chain, with a namespace of its own.
    EXPECT_EQ(loadBody("targetNamespace='urn:deep'", "<xs:group name='G'>" + open + close + "</xs:group>"),
              16u);
}

// Every test of the suite runs once without an encoding name and once with UTF16. The second run
// finds places that compare or look up a name without converting it to the context's encoding.
INSTANTIATE_TEST_SUITE_P(Encodings, LoadTest, ::testing::Values(nullptr, "UTF16"));
// The same two encodings for the table and the depth test, which belong to the derived suite and
// are not covered by the line above.
INSTANTIATE_TEST_SUITE_P(Encodings, ComponentTest, ::testing::Values(nullptr, "UTF16"));

} // namespace
