// One instruction of the Java engine's answer to a page event, read from the Java object and tied to
// the converted page: its target found among the page's control mirrors, a new value moved into
// the target, attribute changes applied, a deleted row detached, an inserted row grafted. A next
// document is kept as a Java reference until the whole answer is converted (see JNIConnector).
#pragma once

#include "jni/engine/BrowserInstruction.h"
#include "jni/engine/JNIConverter.h"
#include "jni/engine/JNIHelpers.h"

namespace sarnet {

class XMLDocumentConverter;

class BrowserInstructionConverter : public JNIConverter, public BrowserInstruction {
public:
    // page: the current page's converter, not owned; null when no page is loaded.
    BrowserInstructionConverter(JNIEnv *env, jobject instruction, XMLDocumentConverter *page);
    ~BrowserInstructionConverter() override;

    // The common getters.
    void convert() override;
    // The page's mirror of the instruction's identifier; the value moves into it.
    void resolveTarget();

    // A next document the engine sent; it is converted once the whole answer has been read, since
    // converting it replaces the page the other instructions were resolved against.
    bool hasNextDocument() const { return static_cast<bool>(nextDocument_); }
    // Converts the next document through the connector (replacing the current page) and takes the
    // root of the converted document as the subtree node.
    void renderNextDocument();
    void dropNextDocument() { nextDocument_.reset(); }

private:
    void kindStep();
    void replaceCase();
    void insert();
    void remove();
    void changeAttributes();
    void keepNextDocument();
    ControllableNode *lookup(const std::u16string &id) const;
    // The Java object of a getter without arguments, or null when the class lacks it.
    jobject callObjectGetter(const char *name, const char *signature);

    XMLDocumentConverter *page_;
    GlobalRef nextDocument_;
};

} // namespace sarnet
