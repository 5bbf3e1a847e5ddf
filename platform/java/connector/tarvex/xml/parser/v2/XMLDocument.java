// The engine's document class: the root of a mini-DOM page or instance, whose nodes the native
// bridge walks through JNIConnector.getNodeIterator.
package tarvex.xml.parser.v2;

import org.w3c.dom.Attr;
import org.w3c.dom.CDATASection;
import org.w3c.dom.Comment;
import org.w3c.dom.DOMConfiguration;
import org.w3c.dom.DOMImplementation;
import org.w3c.dom.Document;
import org.w3c.dom.DocumentFragment;
import org.w3c.dom.DocumentType;
import org.w3c.dom.Element;
import org.w3c.dom.EntityReference;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.w3c.dom.ProcessingInstruction;
import org.w3c.dom.Text;

public class XMLDocument extends NodeImpl implements Document {
    // Position in document order at which the next iterator over this document throws once
    // (negative: never); a test switch.
    private int iteratorFailsAt = -1;

    public XMLDocument() {
        super(DOCUMENT_NODE, null, "#document", null);
    }

    public void setIteratorFailsAt(int position) {
        iteratorFailsAt = position;
    }

    public NodeIteratorImpl iterator(Node root) {
        int failAt = iteratorFailsAt;
        iteratorFailsAt = -1;
        return root == null ? new NodeIteratorImpl(this, false, failAt)
                            : new NodeIteratorImpl((NodeImpl) root, true, failAt);
    }

    @Override
    public DocumentType getDoctype() {
        for (NodeImpl child : children()) {
            if (child instanceof DocumentType)
                return (DocumentType) child;
        }
        return null;
    }

    @Override
    public Element getDocumentElement() {
        for (NodeImpl child : children()) {
            if (child instanceof Element)
                return (Element) child;
        }
        return null;
    }

    @Override
    public Element createElement(String tagName) {
        return new ElementImpl(null, tagName);
    }

    @Override
    public Element createElementNS(String namespaceURI, String qualifiedName) {
        return new ElementImpl(namespaceURI, qualifiedName);
    }

    @Override
    public Text createTextNode(String data) {
        return new TextImpl(data);
    }

    @Override
    public Comment createComment(String data) {
        return new CommentImpl(data);
    }

    @Override
    public CDATASection createCDATASection(String data) {
        return new CDATAImpl(data);
    }

    @Override
    public ProcessingInstruction createProcessingInstruction(String target, String data) {
        return new PIImpl(target, data);
    }

    @Override
    public EntityReference createEntityReference(String name) {
        return new EntityRefImpl(name);
    }

    @Override
    public DocumentFragment createDocumentFragment() {
        return new FragmentImpl();
    }

    @Override
    public Attr createAttribute(String name) {
        return new AttrImpl(null, name, "");
    }

    @Override
    public Attr createAttributeNS(String namespaceURI, String qualifiedName) {
        return new AttrImpl(namespaceURI, qualifiedName, "");
    }

    @Override
    public DOMImplementation getImplementation() {
        throw unsupported();
    }

    @Override
    public NodeList getElementsByTagName(String tagname) {
        throw unsupported();
    }

    @Override
    public Node importNode(Node importedNode, boolean deep) {
        throw unsupported();
    }

    @Override
    public NodeList getElementsByTagNameNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public Element getElementById(String elementId) {
        throw unsupported();
    }

    @Override
    public String getInputEncoding() {
        return null;
    }

    @Override
    public String getXmlEncoding() {
        return null;
    }

    @Override
    public boolean getXmlStandalone() {
        return false;
    }

    @Override
    public void setXmlStandalone(boolean xmlStandalone) {
        throw unsupported();
    }

    @Override
    public String getXmlVersion() {
        return "1.0";
    }

    @Override
    public void setXmlVersion(String xmlVersion) {
        throw unsupported();
    }

    @Override
    public boolean getStrictErrorChecking() {
        return false;
    }

    @Override
    public void setStrictErrorChecking(boolean strictErrorChecking) {
        throw unsupported();
    }

    @Override
    public String getDocumentURI() {
        return null;
    }

    @Override
    public void setDocumentURI(String documentURI) {
        throw unsupported();
    }

    @Override
    public Node adoptNode(Node source) {
        throw unsupported();
    }

    @Override
    public DOMConfiguration getDomConfig() {
        throw unsupported();
    }

    @Override
    public void normalizeDocument() {
        throw unsupported();
    }

    @Override
    public Node renameNode(Node n, String namespaceURI, String qualifiedName) {
        throw unsupported();
    }
}
