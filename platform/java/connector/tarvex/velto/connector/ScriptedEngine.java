// The stand-in engine's behaviour: each page load and event takes the next scripted answer (a
// document, an instruction array, null, or an exception to throw) and records its arguments. The
// answer READ_PAGE reads the page at the URL through JNIStream, as the engine loads every page; a
// load with no answer scripted does the same. An event with none gives no instructions, except the
// activation of a trigger holding an xf:toggle, which switches the toggle's case in.
package tarvex.velto.connector;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;

public final class ScriptedEngine {
    private static final Deque<Object> loads = new ArrayDeque<>();
    private static final Deque<Object> events = new ArrayDeque<>();
    private static final List<String> calls = new ArrayList<>();

    public static final String READ_PAGE = "read page";

    private ScriptedEngine() {}

    public static synchronized void answerLoad(Object answer) {
        loads.add(answer == null ? NULL : answer);
    }

    public static synchronized void answerEvent(Object answer) {
        events.add(answer == null ? NULL : answer);
    }

    // The calls so far, one text each, oldest first.
    public static synchronized String[] calls() {
        return calls.toArray(new String[0]);
    }

    static synchronized Document load(String url, String app, String instance, boolean rewriteLinks)
            throws JNIException {
        calls.add("load " + url + " " + app + " " + instance + " " + rewriteLinks);
        lastUrl = url;
        lastApp = app;
        // Without a scripted answer the page is read, as the engine reads every page it is asked for.
        Object answer = loads.isEmpty() ? READ_PAGE : next(loads);
        if (READ_PAGE.equals(answer)) {
            try (JNIStream in = new JNIStream(url)) {
                lastPage = PageBuilder.build(in);
                return lastPage;
            } catch (Exception e) {
                throw new JNIException(103, -1, "Cannot read " + url + ": " + e.getMessage());
            }
        }
        return (Document) answer;
    }

    static synchronized BrowserInstruction[] event(int eventMask, String uniqueId, String value, int browserId)
            throws JNIException {
        calls.add("event " + eventMask + " " + uniqueId + " " + value + " " + browserId);
        if (events.isEmpty())
            return toggle(eventMask, uniqueId);
        Object answer = next(events);
        if (answer instanceof Submission)
            return submit((Submission) answer);
        return (BrowserInstruction[]) answer;
    }

    private static String lastUrl;
    private static Document lastPage;

    // A trigger activated (16) with an xf:toggle child: the case the toggle names is shown in place
    // of the case of its switch shown so far. Null when there is nothing to switch.
    private static BrowserInstruction[] toggle(int eventMask, String uniqueId) {
        if ((eventMask & 16) == 0 || lastPage == null)
            return null;
        ControllableNode trigger = PageBuilder.find(lastPage, uniqueId);
        String caseId = null;
        for (Node c = trigger == null ? null : trigger.getFirstChild(); c != null; c = c.getNextSibling())
            if (PageBuilder.XFORMS.equals(c.getNamespaceURI()) && "toggle".equals(c.getLocalName()))
                caseId = ((Element) c).getAttribute("case");
        ControllableNode target = caseId == null ? null : PageBuilder.find(lastPage, caseId);
        if (target == null || target.getXFormsType() != 'c' || target.isVisible())
            return null;
        ControllableNode shown = null;
        for (Node c = target.getParentNode().getFirstChild(); c != null; c = c.getNextSibling())
            if (c instanceof ControllableNode && ((ControllableNode) c).getXFormsType() == 'c'
                    && ((ControllableNode) c).isVisible())
                shown = (ControllableNode) c;
        if (shown == null)
            return null;
        target.setVisible(true);
        shown.setVisible(false);
        return new BrowserInstruction[] {
            new BrowserInstruction().setAction('2').setIdentifier(caseId).setOldCaseIdentifier(shown.getUniqueID())};
    }
    private static String lastApp;

    private static BrowserInstruction[] submit(Submission submission) throws JNIException {
        PostResult result = JNISubmit.nativeSubmit(submission.postUrl, null, lastUrl, null, lastApp,
                                                   submission.instance, true, 2);
        if (!result.success || result.fileurl == null)
            return new BrowserInstruction[] {
                new BrowserInstruction().setAction('7').setMessage("not sent: " + result.failureCode)};
        try (JNIStream in = new JNIStream(result.fileurl)) {
            return new BrowserInstruction[] {new BrowserInstruction().setAction('D').setDocumentNode(PageBuilder.build(in))};
        } catch (Exception e) {
            throw new JNIException(103, -1, "Cannot read the answer " + result.fileurl + ": " + e.getMessage());
        }
    }

    private static final Object NULL = new Object();

    private static Object next(Deque<Object> answers) throws JNIException {
        Object answer = answers.poll();
        if (answer instanceof JNIException)
            throw (JNIException) answer;
        if (answer instanceof RuntimeException)
            throw (RuntimeException) answer;
        return answer == NULL ? null : answer;
    }
}
