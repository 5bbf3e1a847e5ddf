// An entity declaration node of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.Entity;

public class EntityImpl extends NodeImpl implements Entity {
    public EntityImpl(String name) {
        super(ENTITY_NODE, null, name, null);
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
    public String getNotationName() {
        return null;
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
    public String getXmlVersion() {
        return null;
    }
}
