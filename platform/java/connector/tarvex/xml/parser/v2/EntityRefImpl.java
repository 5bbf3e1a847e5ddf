// An entity reference of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.EntityReference;

public class EntityRefImpl extends NodeImpl implements EntityReference {
    public EntityRefImpl(String name) {
        super(ENTITY_REFERENCE_NODE, null, name, null);
    }
}
