// A processing instruction of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.ProcessingInstruction;

public class PIImpl extends NodeImpl implements ProcessingInstruction {
    public PIImpl(String target, String data) {
        super(PROCESSING_INSTRUCTION_NODE, null, target, data);
    }

    @Override
    public String getTarget() {
        return getNodeName();
    }

    @Override
    public String getData() {
        return getNodeValue();
    }

    @Override
    public void setData(String data) {
        setNodeValue(data);
    }
}
