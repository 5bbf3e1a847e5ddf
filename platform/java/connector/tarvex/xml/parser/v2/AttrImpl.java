// An attribute of the mini-DOM: it has no parent, only its owner element, as in any DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.Attr;
import org.w3c.dom.Element;
import org.w3c.dom.TypeInfo;

public class AttrImpl extends NodeImpl implements Attr {
    private Element owner;

    public AttrImpl(String namespaceURI, String qualifiedName, String value) {
        super(ATTRIBUTE_NODE, namespaceURI, qualifiedName, value);
    }

    void setOwner(Element element) {
        owner = element;
    }

    @Override
    public String getName() {
        return getNodeName();
    }

    @Override
    public boolean getSpecified() {
        return true;
    }

    @Override
    public String getValue() {
        return getNodeValue();
    }

    @Override
    public void setValue(String value) {
        setNodeValue(value);
    }

    @Override
    public Element getOwnerElement() {
        return owner;
    }

    @Override
    public TypeInfo getSchemaTypeInfo() {
        return null;
    }

    @Override
    public boolean isId() {
        return false;
    }
}
