// A CDATA section of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.CDATASection;

public class CDATAImpl extends TextImpl implements CDATASection {
    public CDATAImpl(String data) {
        super(CDATA_SECTION_NODE, "#cdata-section", data);
    }
}
