// A text node of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.Text;

public class TextImpl extends CharacterDataImpl implements Text {
    public TextImpl(String data) {
        this(TEXT_NODE, "#text", data);
    }

    protected TextImpl(short type, String name, String data) {
        super(type, name, data);
    }

    @Override
    public Text splitText(int offset) {
        throw unsupported();
    }

    @Override
    public boolean isElementContentWhitespace() {
        return false;
    }

    @Override
    public String getWholeText() {
        return getData();
    }

    @Override
    public Text replaceWholeText(String content) {
        throw unsupported();
    }
}
