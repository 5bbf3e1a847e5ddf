// The engine's end of the native bridge: the peer object the bridge creates, page loading and
// events answered by the scripted engine, the node iterators the bridge walks pages with, and the
// natives the engine asks the local store through.
// The system property tarvex.connector.failConstructions makes that many constructions fail.
package tarvex.velto.connector;

import org.w3c.dom.Document;
import org.w3c.dom.Node;
import org.w3c.dom.traversal.NodeIterator;
import tarvex.xml.parser.v2.XMLDocument;

public class JNIConnector {
    static {
        System.loadLibrary("sarnet");
    }

    private static int constructions;

    public JNIConnector() {
        if (constructions++ < Integer.getInteger("tarvex.connector.failConstructions", 0))
            throw new IllegalStateException("scripted construction failure");
    }

    public Document loadDocument(String url, String app, String instance, boolean rewriteLinks) throws JNIException {
        return ScriptedEngine.load(url, app, instance, rewriteLinks);
    }

    public BrowserInstruction[] handleEvent(int eventMask, String uniqueId, String value, int browserId)
            throws JNIException {
        return ScriptedEngine.event(eventMask, uniqueId, value, browserId);
    }

    // Where the local store keeps a stored instance, form (by application) or post (by name).
    public static native String getNativeInstanceURL(String name, String application, boolean instance,
            boolean post);

    public static native boolean onlineStatus();

    public static native String getVeltoHome();

    // Whether the post of that name is a saved document.
    public static native boolean checkSavedStatus(String name);

    public static NodeIterator getNodeIterator(XMLDocument doc) {
        return doc.iterator(null);
    }

    public static NodeIterator getNodeIterator(XMLDocument doc, Node node) {
        return doc.iterator(node);
    }
}
