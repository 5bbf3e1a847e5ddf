// Text, CDATA sections and comments of the mini-DOM: a node whose value is its data.
package tarvex.xml.parser.v2;

import org.w3c.dom.CharacterData;

public abstract class CharacterDataImpl extends NodeImpl implements CharacterData {
    protected CharacterDataImpl(short type, String name, String data) {
        super(type, null, name, data);
    }

    @Override
    public String getData() {
        return getNodeValue();
    }

    @Override
    public void setData(String data) {
        setNodeValue(data);
    }

    @Override
    public int getLength() {
        return getData() == null ? 0 : getData().length();
    }

    @Override
    public String substringData(int offset, int count) {
        throw unsupported();
    }

    @Override
    public void appendData(String arg) {
        throw unsupported();
    }

    @Override
    public void insertData(int offset, String arg) {
        throw unsupported();
    }

    @Override
    public void deleteData(int offset, int count) {
        throw unsupported();
    }

    @Override
    public void replaceData(int offset, int count, String arg) {
        throw unsupported();
    }
}
