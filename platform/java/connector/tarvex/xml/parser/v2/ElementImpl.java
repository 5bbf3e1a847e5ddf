// An element of the mini-DOM, with its attributes kept in order.
package tarvex.xml.parser.v2;

import java.util.ArrayList;
import java.util.List;
import org.w3c.dom.Attr;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;
import org.w3c.dom.TypeInfo;

public class ElementImpl extends NodeImpl implements Element {
    private final List<AttrImpl> attributes = new ArrayList<>();

    public ElementImpl(String namespaceURI, String qualifiedName) {
        super(ELEMENT_NODE, namespaceURI, qualifiedName, null);
    }

    public List<AttrImpl> attributeList() {
        return attributes;
    }

    // Adds or replaces the attribute of that name and makes this element its owner.
    public AttrImpl addAttribute(String namespaceURI, String qualifiedName, String value) {
        AttrImpl attr = new AttrImpl(namespaceURI, qualifiedName, value);
        attr.setOwner(this);
        attributes.removeIf(a -> a.getName().equals(qualifiedName));
        attributes.add(attr);
        return attr;
    }

    @Override
    public boolean hasAttributes() {
        return !attributes.isEmpty();
    }

    @Override
    public String getTagName() {
        return getNodeName();
    }

    @Override
    public String getAttribute(String name) {
        Attr attr = getAttributeNode(name);
        return attr == null ? "" : attr.getValue();
    }

    @Override
    public boolean hasAttribute(String name) {
        return getAttributeNode(name) != null;
    }

    @Override
    public Attr getAttributeNode(String name) {
        for (AttrImpl attr : attributes) {
            if (attr.getName().equals(name))
                return attr;
        }
        return null;
    }

    @Override
    public void setAttribute(String name, String value) {
        addAttribute(null, name, value);
    }

    @Override
    public void removeAttribute(String name) {
        attributes.removeIf(a -> a.getName().equals(name));
    }

    @Override
    public Attr setAttributeNode(Attr newAttr) {
        throw unsupported();
    }

    @Override
    public Attr removeAttributeNode(Attr oldAttr) {
        throw unsupported();
    }

    @Override
    public NodeList getElementsByTagName(String name) {
        throw unsupported();
    }

    @Override
    public String getAttributeNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public void setAttributeNS(String namespaceURI, String qualifiedName, String value) {
        addAttribute(namespaceURI, qualifiedName, value);
    }

    @Override
    public void removeAttributeNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public Attr getAttributeNodeNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public Attr setAttributeNodeNS(Attr newAttr) {
        throw unsupported();
    }

    @Override
    public NodeList getElementsByTagNameNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public boolean hasAttributeNS(String namespaceURI, String localName) {
        throw unsupported();
    }

    @Override
    public TypeInfo getSchemaTypeInfo() {
        return null;
    }

    @Override
    public void setIdAttribute(String name, boolean isId) {
        throw unsupported();
    }

    @Override
    public void setIdAttributeNS(String namespaceURI, String localName, boolean isId) {
        throw unsupported();
    }

    @Override
    public void setIdAttributeNode(Attr idAttr, boolean isId) {
        throw unsupported();
    }
}
