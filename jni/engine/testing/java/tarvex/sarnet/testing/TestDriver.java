// The Java half of the bridge's tests: builds the engine's pages and odd cases, throws what a
// test asks for, and calls back into natives the test registers.
package tarvex.sarnet.testing;

import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import tarvex.velto.connector.ControllableNode;
import tarvex.velto.connector.JNIException;
import tarvex.velto.connector.PageBuilder;
import tarvex.xml.parser.v2.CommentImpl;
import tarvex.xml.parser.v2.DocTypeImpl;
import tarvex.xml.parser.v2.ElementImpl;
import tarvex.xml.parser.v2.EntityImpl;
import tarvex.xml.parser.v2.FragmentImpl;
import tarvex.xml.parser.v2.PIImpl;
import tarvex.xml.parser.v2.TextImpl;
import tarvex.xml.parser.v2.XMLDocument;

public final class TestDriver {
    private TestDriver() {}

    // Registered by the test: raises java.io.IOException through the connector.
    static native void raise(String message) throws IOException;

    public static String catchIOException(String message) {
        try {
            raise(message);
            return "nothing thrown";
        } catch (IOException e) {
            return "IOException: " + e.getMessage();
        }
    }

    public static void throwJNIException(int code, int http, String message) throws JNIException {
        throw new JNIException(code, http, message);
    }

    public static void throwNullPointer() {
        throw new NullPointerException("no page loaded");
    }

    public static Object getters() {
        return new Getters();
    }

    public static XMLDocument page(String path) throws Exception {
        try (InputStream in = new FileInputStream(path)) {
            return PageBuilder.build(in);
        }
    }

    // A new row for the repeat with that ID, put into the page as the engine would: a group with an
    // output and a label, reproduced by the repeat.
    public static ControllableNode newRow(XMLDocument page, String repeatId, String rowId) {
        ControllableNode repeat = PageBuilder.find(page, repeatId);
        ControllableNode row = new ControllableNode(PageBuilder.XFORMS, "xf:group", rowId);
        row.setGroup(true);
        row.setReproducedChild(true);
        row.setReproducerNode(repeat);
        ControllableNode output = new ControllableNode(PageBuilder.XFORMS, "xf:output", rowId + "-out");
        output.setXFormsType('o');
        output.setValue("ink");
        output.addAttribute(null, "value", "ink");
        ControllableNode label = new ControllableNode(PageBuilder.XFORMS, "xf:label", rowId + "-label");
        label.setXFormsType('l');
        label.appendChild(new TextImpl("Item"));
        output.setLabelNode(label);
        output.appendChild(label);
        row.appendChild(output);
        repeat.appendChild(row);
        return row;
    }

    // <r> holding a DOCTYPE, an entity, a fragment, a processing instruction and a comment.
    public static XMLDocument unsupportedNodes() {
        ElementImpl r = new ElementImpl(null, "r");
        r.appendChild(new DocTypeImpl("html"));
        r.appendChild(new EntityImpl("nbsp"));
        r.appendChild(new FragmentImpl());
        r.appendChild(new PIImpl("render", "fast"));
        r.appendChild(new CommentImpl("kept"));
        return document(r);
    }

    // Two sibling elements with the same hashCode, each with a child of its own.
    public static XMLDocument equalHashes() {
        ElementImpl r = new ElementImpl(null, "r");
        ElementImpl a = new ElementImpl(null, "a");
        ElementImpl b = new ElementImpl(null, "b");
        a.setHashCode(7);
        b.setHashCode(7);
        a.appendChild(new ElementImpl(null, "x"));
        b.appendChild(new ElementImpl(null, "y"));
        a.addAttribute(null, "n", "1");
        b.addAttribute(null, "n", "2");
        r.appendChild(a);
        r.appendChild(b);
        return document(r);
    }

    // A control whose label is not in the page, and one whose alternatives are [x, null, y].
    public static XMLDocument oddControls() {
        ElementImpl body = new ElementImpl(null, "body");
        ControllableNode lost = control("lost");
        lost.setLabelNode(control("ghost"));
        body.appendChild(lost);
        ControllableNode chooser = control("chooser");
        chooser.setAlternatives(new ControllableNode[] {alternative("x"), null, alternative("y")});
        body.appendChild(chooser);
        return document(body);
    }

    // A document whose iterator throws once, at that position.
    public static XMLDocument failingIterator(int at) {
        ElementImpl r = new ElementImpl(null, "r");
        r.appendChild(new ElementImpl(null, "a"));
        r.appendChild(new ElementImpl(null, "b"));
        XMLDocument doc = document(r);
        doc.setIteratorFailsAt(at);
        return doc;
    }

    private static ControllableNode control(String id) {
        ControllableNode node = new ControllableNode(PageBuilder.XFORMS, "xf:output", id);
        node.setXFormsType('o');
        return node;
    }

    private static ControllableNode alternative(String id) {
        ElementImpl holder = new ElementImpl(PageBuilder.XFORMS, "xf:alternative");
        ControllableNode node = control(id);
        holder.appendChild(node);
        return node;
    }

    private static XMLDocument document(ElementImpl root) {
        XMLDocument doc = new XMLDocument();
        doc.appendChild(root);
        return doc;
    }

    // The getter table's cases, one method each.
    public static final class Getters {
        public String nullString() {
            return null;
        }

        public String emptyString() {
            return "";
        }

        public String supplementary() {
            return "a\uD83D\uDE00b";
        }

        public String nonAscii() {
            return "\u0141\u00F3d\u017A";
        }

        public String[] withNullMiddle() {
            return new String[] {"a", null, "c"};
        }

        public String[] nullArray() {
            return null;
        }

        public char wideChar() {
            return '\u0141';
        }

        public short shortValue() {
            return -2;
        }

        public int intValue() {
            return 123456;
        }

        public boolean flag() {
            return true;
        }

        public String failing() throws JNIException {
            throw new JNIException(9, 500, "getter failed");
        }
    }
}
