// The base of the stand-in engine's mini-DOM: parent, children and names of one node. Only what the
// native bridge and the engine's own page builder call is implemented; the rest refuses.
package tarvex.xml.parser.v2;

import java.util.ArrayList;
import java.util.List;
import org.w3c.dom.DOMException;
import org.w3c.dom.Document;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.w3c.dom.UserDataHandler;

public abstract class NodeImpl implements Node {
    private final short type;
    private final String name;
    private final String namespaceURI;
    private String value;
    private NodeImpl parent;
    private final List<NodeImpl> children = new ArrayList<>();
    // The identity key the bridge reads; tests give two nodes the same one to show that linking
    // does not rely on it alone.
    private Integer hash;

    protected NodeImpl(short type, String namespaceURI, String name, String value) {
        this.type = type;
        this.namespaceURI = namespaceURI;
        this.name = name;
        this.value = value;
    }

    static UnsupportedOperationException unsupported() {
        return new UnsupportedOperationException("not part of the stand-in DOM");
    }

    public void setHashCode(int value) {
        hash = value;
    }

    @Override
    public int hashCode() {
        return hash != null ? hash : System.identityHashCode(this);
    }

    @Override
    public boolean equals(Object other) {
        return this == other;
    }

    List<NodeImpl> children() {
        return children;
    }

    void setParent(NodeImpl node) {
        parent = node;
    }

    @Override
    public short getNodeType() {
        return type;
    }

    @Override
    public String getNodeName() {
        return name;
    }

    @Override
    public String getNodeValue() {
        return value;
    }

    @Override
    public void setNodeValue(String nodeValue) {
        value = nodeValue;
    }

    @Override
    public String getNamespaceURI() {
        return namespaceURI;
    }

    @Override
    public String getPrefix() {
        if (name == null || namespaceURI == null)
            return null;
        int colon = name.indexOf(':');
        return colon < 0 ? null : name.substring(0, colon);
    }

    @Override
    public String getLocalName() {
        if (name == null)
            return null;
        int colon = name.indexOf(':');
        return colon < 0 ? name : name.substring(colon + 1);
    }

    @Override
    public Node getParentNode() {
        return parent;
    }

    @Override
    public boolean hasChildNodes() {
        return !children.isEmpty();
    }

    @Override
    public Node getFirstChild() {
        return children.isEmpty() ? null : children.get(0);
    }

    @Override
    public Node getLastChild() {
        return children.isEmpty() ? null : children.get(children.size() - 1);
    }

    @Override
    public Node appendChild(Node child) {
        NodeImpl node = (NodeImpl) child;
        if (node.parent != null)
            node.parent.children.remove(node);
        children.add(node);
        node.parent = this;
        return node;
    }

    @Override
    public Node removeChild(Node child) {
        NodeImpl node = (NodeImpl) child;
        if (!children.remove(node))
            throw new DOMException(DOMException.NOT_FOUND_ERR, "not a child");
        node.parent = null;
        return node;
    }

    @Override
    public NodeList getChildNodes() {
        return new NodeList() {
            public Node item(int index) {
                return index >= 0 && index < children.size() ? children.get(index) : null;
            }

            public int getLength() {
                return children.size();
            }
        };
    }

    @Override
    public Node getPreviousSibling() {
        if (parent == null)
            return null;
        int at = parent.children.indexOf(this);
        return at > 0 ? parent.children.get(at - 1) : null;
    }

    @Override
    public Node getNextSibling() {
        if (parent == null)
            return null;
        int at = parent.children.indexOf(this);
        return at + 1 < parent.children.size() ? parent.children.get(at + 1) : null;
    }

    @Override
    public NamedNodeMap getAttributes() {
        return null;
    }

    @Override
    public boolean hasAttributes() {
        return false;
    }

    @Override
    public Document getOwnerDocument() {
        NodeImpl node = this;
        while (node.parent != null)
            node = node.parent;
        return node instanceof Document ? (Document) node : null;
    }

    @Override
    public String getTextContent() {
        if (type == TEXT_NODE || type == CDATA_SECTION_NODE || type == COMMENT_NODE || type == ATTRIBUTE_NODE)
            return value;
        StringBuilder text = new StringBuilder();
        for (NodeImpl child : children) {
            if (child.type != COMMENT_NODE && child.type != PROCESSING_INSTRUCTION_NODE)
                text.append(child.getTextContent());
        }
        return text.toString();
    }

    @Override
    public Node insertBefore(Node newChild, Node refChild) {
        throw unsupported();
    }

    @Override
    public Node replaceChild(Node newChild, Node oldChild) {
        throw unsupported();
    }

    @Override
    public Node cloneNode(boolean deep) {
        throw unsupported();
    }

    @Override
    public void normalize() {
        throw unsupported();
    }

    @Override
    public boolean isSupported(String feature, String version) {
        return false;
    }

    @Override
    public void setPrefix(String prefix) {
        throw unsupported();
    }

    @Override
    public String getBaseURI() {
        return null;
    }

    @Override
    public short compareDocumentPosition(Node other) {
        throw unsupported();
    }

    @Override
    public void setTextContent(String textContent) {
        throw unsupported();
    }

    @Override
    public boolean isSameNode(Node other) {
        return this == other;
    }

    @Override
    public String lookupPrefix(String namespaceURI) {
        throw unsupported();
    }

    @Override
    public boolean isDefaultNamespace(String namespaceURI) {
        throw unsupported();
    }

    @Override
    public String lookupNamespaceURI(String prefix) {
        throw unsupported();
    }

    @Override
    public boolean isEqualNode(Node arg) {
        throw unsupported();
    }

    @Override
    public Object getFeature(String feature, String version) {
        return null;
    }

    @Override
    public Object setUserData(String key, Object data, UserDataHandler handler) {
        throw unsupported();
    }

    @Override
    public Object getUserData(String key) {
        return null;
    }
}
