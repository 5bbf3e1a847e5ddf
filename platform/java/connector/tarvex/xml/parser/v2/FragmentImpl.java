// A document fragment of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.DocumentFragment;

public class FragmentImpl extends NodeImpl implements DocumentFragment {
    public FragmentImpl() {
        super(DOCUMENT_FRAGMENT_NODE, null, "#document-fragment", null);
    }
}
