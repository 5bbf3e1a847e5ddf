// A document type node of the mini-DOM: a name and nothing of the DTD.
package tarvex.xml.parser.v2;

import org.w3c.dom.DocumentType;
import org.w3c.dom.NamedNodeMap;

public class DocTypeImpl extends NodeImpl implements DocumentType {
    public DocTypeImpl(String name) {
        super(DOCUMENT_TYPE_NODE, null, name, null);
    }

    @Override
    public String getName() {
        return getNodeName();
    }

    @Override
    public NamedNodeMap getEntities() {
        return null;
    }

    @Override
    public NamedNodeMap getNotations() {
        return null;
    }

    @Override
    public String getPublicId() {
        return null;
    }

    @Override
    public String getSystemId() {
        return null;
    }

    @Override
    public String getInternalSubset() {
        return null;
    }
}
