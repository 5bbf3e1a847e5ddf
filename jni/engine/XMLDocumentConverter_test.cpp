// The conversion of the stand-in engine's pages: the fixture page printed against its expected
// markup, the mirror tables, labels, reproducers and alternatives, grafting a new repeat row, node
// kinds without a counterpart, colliding hash codes, and an iterator that throws.
#include "jni/engine/XMLDocumentConverter.h"
#include "jni/engine/testing/SarnetTestEnvironment.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sarnet {
namespace {

using testing::SarnetTestEnvironment;

// Both calls get the same two layout arguments, since the measured size holds only for the same
// layout. The buffer starts out zeroed and has two spare bytes, so the text can be read as a C
// string.
std::string printed(Node *node) {
    const uint32_t size = node->printSize(0, 2);
    std::vector<uint8_t> buffer(size + 2);
    node->print(buffer.data(), buffer.size(), 0, 2);
    return std::string(reinterpret_cast<const char *>(buffer.data()));
}

// A null name or namespace compares as empty text, so a failing test reports a mismatch instead of
// crashing.
std::string text(const lpxtext *value) {
    return value ? reinterpret_cast<const char *>(value) : "";
}

// Read in binary so that line ends are compared unchanged. A file that cannot be opened gives an
// empty string, which shows up as a failed comparison.
std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The Java page the test driver builds by name (with a string argument when given).
jobject javaPage(JNIEnv *env, const char *method, const char *argument = nullptr) {
    // The driver method's signature depends on the argument: without one it takes nothing, with
    // one it takes a single string, such as the fixture's path.
    if (!argument)
        return testing::callDriver(env, method, "()Ltarvex/xml/parser/v2/XMLDocument;");
    jstring text = wstringToJString(env, platform::toUtf16(argument));
    jobject page =
        testing::callDriver(env, method, "(Ljava/lang/String;)Ltarvex/xml/parser/v2/XMLDocument;", text);
    env->DeleteLocalRef(text);
    return page;
}

// A new row of the fixture's repeat "items", put into the Java page as the engine would.
jobject newRow(JNIEnv *env, jobject page, const std::u16string &rowId) {
    // The repeat's ID goes before the row's in the driver call; as both are strings, swapping them
    // would still compile. The returned node is a local reference that the caller releases.
    jstring repeat = wstringToJString(env, u"items");
    jstring row = wstringToJString(env, rowId);
    jobject node = testing::callDriver(env, "newRow",
                                       "(Ltarvex/xml/parser/v2/XMLDocument;Ljava/lang/String;Ljava/lang/"
                                       "String;)Ltarvex/velto/connector/ControllableNode;",
                                       page, repeat, row);
    env->DeleteLocalRef(repeat);
    env->DeleteLocalRef(row);
    return node;
}

// The whole Java page converted; the page's local reference is released.
std::unique_ptr<XMLDocumentConverter> convert(JNIEnv *env, jobject java) {
    // The caller must not use its reference to the page afterwards. The converter goes on working
    // because it holds a global reference of its own.
    auto page = std::make_unique<XMLDocumentConverter>(env, java);
    page->releaseClass();
    env->DeleteLocalRef(java);
    return page;
}

// Runs work with Java and returns what the log received meanwhile.
std::string logDuring(const std::function<void(JNIEnv *)> &work) {
    SarnetTestEnvironment &environment = SarnetTestEnvironment::instance();
    // Asked for before the mark is taken, so that whatever setting up the connector logs is not
    // counted as output of the work.
    environment.connector();
    const size_t mark = environment.mark();
    environment.withJava(work);
    return environment.since(mark);
}

// Searches with the address of the caller's string, which works because the table compares the
// text behind its keys. Returns null for an unknown ID, so tests assert on the result before using
// it.
ControllableNodeConverter *byId(XMLDocumentConverter &page, const std::u16string &id) {
    auto found = page.getUniqueIDMap().find(&id);
    return found == page.getUniqueIDMap().end() ? nullptr : found->second;
}

const std::string fixture = std::string(SARNET_TESTDATA) + "/page.xhtml";

TEST(XMLDocumentConverter, FixturePagePrintsAsExpected) {
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        jobject java = javaPage(env, "page", fixture.c_str());
        // A failed ASSERT leaves only this lambda, not the test function around it; the remaining
        // checks in the lambda are skipped.
        ASSERT_NE(java, nullptr);
        XMLDocumentConverter page(env, java);
        page.releaseClass();
        env->DeleteLocalRef(java);
        Node *root = page.getConverted()->getFirstChild();
        ASSERT_NE(root, nullptr);
        // Compares the whole page at once, so a change in attribute order, nesting or indentation
        // fails here before the finer checks below run.
        EXPECT_EQ(printed(root), fileText(std::string(SARNET_TESTDATA) + "/page.expected"));

        // Prefixed and unprefixed elements keep their namespaces.
        EXPECT_EQ(text(root->getNamespace()), "http://www.w3.org/1999/xhtml");
        EXPECT_EQ(text(root->getLocal()), "html");
        ControllableNodeConverter *city = byId(page, u"city");
        ASSERT_NE(city, nullptr);
        // The prefixed control must carry both the XForms namespace and its qualified name,
        // showing that the prefix is kept and not merely resolved.
        EXPECT_EQ(text(city->getElement()->getNamespace()), "http://www.w3.org/2002/xforms");
        EXPECT_EQ(text(city->getElement()->getName()), "xf:input");
    });
}

TEST(XMLDocumentConverter, MirrorTablesLabelsReproducersAlternatives) {
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        jobject java = javaPage(env, "page", fixture.c_str());
        // The fixture covers the link step in a single page: a label, a repeat with a row, and a
        // switch whose alternatives contain controls of their own.
        XMLDocumentConverter page(env, java);
        page.releaseClass();
        env->DeleteLocalRef(java);

        // Every control of the page and of the alternatives, in all three tables.
        for (const char16_t *id : {u"city", u"city-label", u"items", u"row1", u"item1", u"mode", u"short",
                                   u"short-text", u"long", u"long-label"}) {
            SCOPED_TRACE(platform::toUtf8(id));
            ControllableNodeConverter *mirror = byId(page, id);
            ASSERT_NE(mirror, nullptr);
            EXPECT_EQ(mirror->getUniqueID(), id);
            ASSERT_NE(mirror->getElement(), nullptr);
            // The tables must agree in both directions, from element to mirror and from mirror to
            // element. at throws on a missing key, so a gap cannot pass unnoticed.
            EXPECT_EQ(page.getElementMap().at(mirror->getElement()), mirror);
            EXPECT_EQ(page.getControllableNodeConverterMap().at(mirror), mirror->getElement());
        }
        // Exactly the ten IDs listed above: neither a mirror too many nor one entered twice under
        // another key.
        EXPECT_EQ(page.getUniqueIDMap().size(), 10u);

        ControllableNodeConverter *city = byId(page, u"city");
        EXPECT_EQ(city->getLabelElement(), byId(page, u"city-label")->getElement());
        ASSERT_NE(city->getLabelContent(), nullptr);
        EXPECT_EQ(*city->getLabelContent(), u"City");
        ASSERT_NE(city->getValue(), nullptr);
        // Mixes letters outside ASCII with a character beyond the 16-bit range, which Java holds
        // as a surrogate pair, so a conversion that handles single units only would fail here.
        EXPECT_EQ(*city->getValue(), u"\u0141\u00F3d\u017A \U0001F600");
        EXPECT_EQ(city->getXFormsType(), 'i');
        EXPECT_TRUE(city->isEventSource());
        // Three separate bits, 448 together; an additional or missing event changes the sum.
        EXPECT_EQ(city->getEventsBitMask(), 64 | 128 | 256);
        // The three calls append to the caller's vectors. The fixture's city has two helps, which
        // must keep their order, one hint and no alert.
        std::vector<Node *> help, hint, alert;
        city->getHelp(help);
        city->getHint(hint);
        city->getAlert(alert);
        ASSERT_EQ(help.size(), 2u);
        EXPECT_EQ(printed(help[0]), "<xf:help>Where</xf:help>\n");
        EXPECT_EQ(printed(help[1]), "<xf:help>More</xf:help>\n");
        EXPECT_EQ(hint.size(), 1u);
        EXPECT_TRUE(alert.empty());

        ControllableNodeConverter *row = byId(page, u"row1");
        EXPECT_TRUE(row->isReproducedChild());
        // The row names its repeat only by ID; the pointer is filled in by the last loop of
        // convertDocument.
        EXPECT_EQ(row->getReproducer(), byId(page, u"items"));
        EXPECT_TRUE(byId(page, u"items")->isReproducer());

        ControllableNodeConverter *mode = byId(page, u"mode");
        ASSERT_EQ(mode->getAlternatives().size(), 2u);
        EXPECT_EQ(mode->getAlternatives()[0], byId(page, u"short"));
        EXPECT_EQ(mode->getAlternatives()[1], byId(page, u"long"));
        // The alternatives are converted but not part of the page.
        EXPECT_EQ(byId(page, u"short")->getElement()->getParentNode(), nullptr);
        // This label sits inside an alternative, so it is found only if the mirrors of
        // alternatives were merged into the page's tables before labels were resolved.
        EXPECT_EQ(byId(page, u"long")->getLabelElement(), byId(page, u"long-label")->getElement());

        // getConverted appends the root on its first call only.
        Document *document = page.getConverted();
        // A second call must return the same document and must not append the root again, hence
        // the single child.
        EXPECT_EQ(page.getConverted(), document);
        EXPECT_EQ(document->numChildNodes(), 1u);
    });
}

TEST(XMLDocumentConverter, InsertSubtreeGraftsARowUnderItsRepeat) {
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        jobject java = javaPage(env, "page", fixture.c_str());
        XMLDocumentConverter page(env, java);
        page.releaseClass();
        jobject row = newRow(env, java, u"row2");
        ASSERT_NE(row, nullptr);
        // Released before the row is inserted on purpose of the check: insertSubtree has to work
        // from the converter's own global reference to the Java document.
        env->DeleteLocalRef(java);

        ControllableNodeConverter *grafted = page.insertSubtree(row);
        env->DeleteLocalRef(row);
        ASSERT_NE(grafted, nullptr);
        EXPECT_EQ(grafted->getUniqueID(), u"row2");
        ControllableNodeConverter *repeat = byId(page, u"items");
        // The row's reproducer must be the mirror that the page already had, not some copy made
        // while the row was converted.
        EXPECT_EQ(grafted->getReproducer(), repeat);
        Element *repeatElement = repeat->getElement();
        // The repeat already holds row1, so the new row has to come after it.
        EXPECT_EQ(repeatElement->getLastChild(), grafted->getElement());
        // The row was first converted in a separate document. Its element must now be the copy
        // owned by the page.
        EXPECT_EQ(grafted->getElement()->getOwnerDocument(), page.getConverted());
        EXPECT_EQ(printed(grafted->getElement()), "<xf:group>\n"
                                                  "  <xf:output value=\"ink\">\n"
                                                  "    <xf:label>Item</xf:label>\n"
                                                  "  </xf:output>\n"
                                                  "</xf:group>\n");

        // The row's mirrors are in the page's three tables, pointing into the page's document.
        for (const char16_t *id : {u"row2", u"row2-out", u"row2-label"}) {
            SCOPED_TRACE(platform::toUtf8(id));
            ControllableNodeConverter *mirror = byId(page, id);
            ASSERT_NE(mirror, nullptr);
            EXPECT_EQ(page.getElementMap().at(mirror->getElement()), mirror);
            EXPECT_EQ(page.getControllableNodeConverterMap().at(mirror), mirror->getElement());
            EXPECT_EQ(mirror->getElement()->getOwnerDocument(), page.getConverted());
        }
        ControllableNodeConverter *output = byId(page, u"row2-out");
        // Compares with the element of the label's mirror in the page, so a label still pointing
        // at the element in the graft's document would be caught.
        EXPECT_EQ(output->getLabelElement(), byId(page, u"row2-label")->getElement());
        ASSERT_NE(output->getValue(), nullptr);
        EXPECT_EQ(*output->getValue(), u"ink");
    });
}

TEST(XMLDocumentConverter, NodeKindsWithoutCounterpart) {
    const std::string log = logDuring([](JNIEnv *env) {
        auto converted = convert(env, javaPage(env, "unsupportedNodes"));
        XMLDocumentConverter &page = *converted;
        // Nodes that have no counterpart leave a comment in their place, so their position among
        // the siblings stays visible, while a genuine comment passes through unchanged.
        EXPECT_EQ(printed(page.getConverted()->getFirstChild()),
                  "<r>\n"
                  "  <!--DOCTYPE removed by conversion (not supported)-->\n"
                  "  <!--ENTITY removed by conversion (not supported)-->\n"
                  "  <!--Unsupported node removed-->\n"
                  "  <!--kept-->\n"
                  "</r>\n");
    });
    // The number between the commas is the log level, so the test pins the level as well as the
    // text. Type 11 is a document fragment in the DOM.
    EXPECT_NE(log.find(",8,jniconn:  saw some kind of node type 11 (not handled)"), std::string::npos);
}

TEST(XMLDocumentConverter, EqualHashCodesStillLinkByIdentity) {
    SarnetTestEnvironment::instance().withJava([](JNIEnv *env) {
        auto converted = convert(env, javaPage(env, "equalHashes"));
        XMLDocumentConverter &page = *converted;
        // If children were linked by hash code alone, x and y could end up under the wrong parent
        // or both under one. The expected markup has x in a and y in b.
        EXPECT_EQ(printed(page.getConverted()->getFirstChild()), "<r>\n"
                                                                 "  <a n=\"1\">\n"
                                                                 "    <x/>\n"
                                                                 "  </a>\n"
                                                                 "  <b n=\"2\">\n"
                                                                 "    <y/>\n"
                                                                 "  </b>\n"
                                                                 "</r>\n");
    });
}

TEST(XMLDocumentConverter, MissingLabelAndNullAlternative) {
    const std::string log = logDuring([](JNIEnv *env) {
        auto converted = convert(env, javaPage(env, "oddControls"));
        XMLDocumentConverter &page = *converted;
        ControllableNodeConverter *lost = byId(page, u"lost");
        ASSERT_NE(lost, nullptr);
        ASSERT_TRUE(lost->getLabelId());
        // The ID that the page gave is kept even though no control has it; only the element stays
        // null.
        EXPECT_EQ(*lost->getLabelId(), u"ghost");
        EXPECT_EQ(lost->getLabelElement(), nullptr);
        ControllableNodeConverter *chooser = byId(page, u"chooser");
        ASSERT_NE(chooser, nullptr);
        // Exactly two alternatives, in page order, with no null entry among them.
        ASSERT_EQ(chooser->getAlternatives().size(), 2u);
        EXPECT_EQ(chooser->getAlternatives()[0], byId(page, u"x"));
        EXPECT_EQ(chooser->getAlternatives()[1], byId(page, u"y"));
        // Absent label content and an absent value are reported as null, not as empty text.
        EXPECT_EQ(chooser->getLabelContent(), nullptr);
        EXPECT_EQ(chooser->getValue(), nullptr);
    });
    // Level 2 is the ERROR that convertDocument logs for a label ID missing from the table.
    EXPECT_NE(log.find(",2,xmldc: Could not find label ID"), std::string::npos);
}

TEST(XMLDocumentConverter, IteratorThatThrowsOnceIsLoggedAndTheWalkGoesOn) {
    const std::string log = logDuring([](JNIEnv *env) {
        jclass driver = testing::driverClass(env);
        jmethodID failing =
            env->GetStaticMethodID(driver, "failingIterator", "(I)Ltarvex/xml/parser/v2/XMLDocument;");
        jobject java = env->CallStaticObjectMethod(driver, failing, 1);
        ASSERT_FALSE(env->ExceptionCheck());
        env->DeleteLocalRef(driver);
        ASSERT_NE(java, nullptr);
        auto converted = convert(env, java);
        XMLDocumentConverter &page = *converted;
        // Both children must be present: the failing step may not cost a node or end the walk.
        EXPECT_EQ(printed(page.getConverted()->getFirstChild()), "<r>\n  <a/>\n  <b/>\n</r>\n");
        // A Java exception left pending would upset the next JNI calls, so the walk must have
        // cleared it.
        EXPECT_FALSE(env->ExceptionCheck());
    });
    // Two entries are expected, the converter's own line and the text of the Java exception, so
    // the cause can be read from the log.
    EXPECT_NE(log.find(",2,xmldc: node iterator exception"), std::string::npos);
    EXPECT_NE(log.find(",2,JAVA: Throwable: scripted iterator failure"), std::string::npos);
}

TEST(XMLDocumentConverter, BadInput) {
    const std::string log = logDuring([](JNIEnv *env) {
        // A node that is no document: no iterator, an empty document.
        jobject java = javaPage(env, "equalHashes");
        jclass cls = env->GetObjectClass(java);
        // An element is passed where a document is expected. It is a valid node, so construction
        // succeeds, but it yields no iterator and nothing is walked.
        jobject element =
            env->CallObjectMethod(java, env->GetMethodID(cls, "getFirstChild", "()Lorg/w3c/dom/Node;"));
        ASSERT_FALSE(env->ExceptionCheck());
        env->DeleteLocalRef(cls);
        env->DeleteLocalRef(java);
        auto converted = convert(env, element);
        // With no root there is nothing for getConverted to append, and it still returns a
        // document rather than null.
        EXPECT_FALSE(converted->getConverted()->hasChildNodes());
        EXPECT_TRUE(converted->getElementMap().empty());

        // An object that is no DOM node at all, and none.
        for (jobject object :
             {static_cast<jobject>(wstringToJString(env, u"page")), static_cast<jobject>(nullptr)}) {
            try {
                XMLDocumentConverter page(env, object);
                ADD_FAILURE() << "nothing thrown";
            } catch (const JNIException &e) {
                EXPECT_EQ(e.getCode(), 105);
            }
            EXPECT_FALSE(env->ExceptionCheck());
            env->DeleteLocalRef(object);
        }
    });
    EXPECT_NE(log.find(",2,xmldc:  node iterator is null!"), std::string::npos);
    // The empty walk is reported twice: once for the missing iterator and once for the tree that
    // could not be built.
    EXPECT_NE(log.find(",2,xmldc: reconstructed DOM tree is NULL"), std::string::npos);
}

// A mirror deleted through its mirror part is the whole converter.
TEST(XMLDocumentConverter, MirrorDeletedThroughItsControllableNodePart) {
    const std::string log = logDuring([](JNIEnv *env) {
        jobject java = javaPage(env, "page", fixture.c_str());
        // The row is built but never grafted, so the mirror made below belongs to this test alone.
        jobject row = newRow(env, java, u"row9");
        ASSERT_NE(row, nullptr);
        XMLParser parser{};
        // The mirror is created without a page converter, so the test has to supply the context
        // and document that its element lives in.
        ASSERT_EQ(parser.xmlinit(), 0u);
        Document *document = parser.createDocument(nullptr, nullptr, nullptr);
        // Held through the ControllableNode part on purpose of the test: the delete below has to
        // reach the full object through this base pointer.
        ControllableNode *mirror = new ControllableNodeConverter(env, row, document, java);
        EXPECT_EQ(mirror->getUniqueID(), u"row9");
        EXPECT_TRUE(mirror->isReproducedChild());
        // Must come before xmlterm, because the mirror refers to an element in that context.
        delete mirror;
        parser.xmlterm();
        env->DeleteLocalRef(java);
        env->DeleteLocalRef(row);
    });
    // Both destructors must have logged: the derived one shows that deletion through the part
    // found the whole object, the base one that it was then taken down completely.
    EXPECT_NE(log.find(",8,cnc: Destroying ControllableNodeConverter"), std::string::npos);
    EXPECT_NE(log.find(",8,nc: Destroying NodeConverter"), std::string::npos);
}

} // namespace
} // namespace sarnet
