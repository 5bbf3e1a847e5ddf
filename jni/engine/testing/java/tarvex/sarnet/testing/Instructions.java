// The engine's answers to page events as the bridge's tests need them: instructions of any kind,
// an inserted repeat row, a next document, and scripted answers for the stand-in engine.
package tarvex.sarnet.testing;

import tarvex.velto.connector.BrowserInstruction;
import tarvex.velto.connector.JNIException;
import tarvex.velto.connector.ScriptedEngine;
import tarvex.xml.parser.v2.XMLDocument;

public final class Instructions {
    private Instructions() {}

    public static BrowserInstruction of(char action, String id, String value, String oldCase, int intValue,
            String[] names, String[] values) {
        return new BrowserInstruction().setAction(action).setIdentifier(id).setValue(value)
                .setOldCaseIdentifier(oldCase).setIntValue(intValue).setChangedAttributes(names, values);
    }

    // An instruction with every common field set.
    public static BrowserInstruction full(char action) {
        return new BrowserInstruction().setAction(action).setIdentifier("city").setValue("v").setMessage("m")
                .setNavigationUrl("plf://h/next").setIntValue(5).setView(2, 7);
    }

    public static BrowserInstruction insertRow(XMLDocument page, String repeatId, String rowId) {
        return new BrowserInstruction().setAction('3').setActionNode(TestDriver.newRow(page, repeatId, rowId));
    }

    public static BrowserInstruction nextDocument(String path) throws Exception {
        return new BrowserInstruction().setAction('D').setDocumentNode(TestDriver.page(path));
    }

    public static BrowserInstruction[] array(BrowserInstruction a, BrowserInstruction b, BrowserInstruction c) {
        if (c != null)
            return new BrowserInstruction[] {a, b, c};
        if (b != null)
            return new BrowserInstruction[] {a, b};
        return a != null ? new BrowserInstruction[] {a} : new BrowserInstruction[0];
    }

    public static void answerLoad(Object answer) {
        ScriptedEngine.answerLoad(answer);
    }

    public static void answerEvent(Object answer) {
        ScriptedEngine.answerEvent(answer);
    }

    public static Object failure(int code, int http, String message) {
        return new JNIException(code, http, message);
    }

    public static Object nullPointer() {
        return new NullPointerException("engine fault");
    }

    // The stand-in engine's last call.
    public static String lastCall() {
        String[] calls = ScriptedEngine.calls();
        return calls.length == 0 ? "" : calls[calls.length - 1];
    }

    public static int callCount() {
        return ScriptedEngine.calls().length;
    }
}
