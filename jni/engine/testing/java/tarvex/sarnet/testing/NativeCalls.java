// Calls into each native of the bridge the way the engine makes them, and reports what came back
// (results, exceptions) as text for the C++ side of the tests to check.
package tarvex.sarnet.testing;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import tarvex.velto.connector.JNICLogger;
import tarvex.velto.connector.JNIConnector;
import tarvex.velto.connector.JNIOutputStream;
import tarvex.velto.connector.JNIStream;
import tarvex.velto.connector.JNISubmit;
import tarvex.velto.connector.PageBuilder;
import tarvex.velto.connector.PostResult;
import tarvex.velto.connector.renderer.LinkRewriter;
import tarvex.xml.parser.v2.XMLDocument;

public final class NativeCalls {
    private NativeCalls() {}

    public static String instanceURL(String name, String application, boolean instance, boolean post) {
        return JNIConnector.getNativeInstanceURL(name, application, instance, post);
    }

    public static String online() {
        return String.valueOf(JNIConnector.onlineStatus());
    }

    public static String home() {
        return JNIConnector.getVeltoHome();
    }

    public static String saved(String name) {
        return String.valueOf(JNIConnector.checkSavedStatus(name));
    }

    public static String log(int level, String message) {
        JNICLogger.logMessageWrapper(level, message);
        return "";
    }

    public static String deploy(String url, String application, String midTierURI, String midTierParams) {
        return LinkRewriter.deployNativeResource(url, application, new Object(), midTierURI, midTierParams);
    }

    // Reads the whole document at url through a stream and reports it: its cache name, the
    // single-read mark, the error code, the bytes (one char each), the read after the end, and what
    // a second close says.
    public static String read(String url) {
        StringBuilder report = new StringBuilder();
        try {
            JNIStream in = new JNIStream(url);
            report.append("url=").append(in.getURL()).append('\n');
            report.append("oneTime=").append(in.isOneTimeRead()).append('\n');
            report.append("error=").append(in.getErrorCode()).append('\n');
            StringBuilder data = new StringBuilder();
            byte[] buffer = new byte[7];
            int count;
            while ((count = in.readNative(buffer, in.getKey())) > 0)
                for (int i = 0; i < count; i++)
                    data.append((char) (buffer[i] & 0xff));
            report.append("end=").append(count).append('\n');
            report.append("data=").append(data).append('\n');
            in.close();
            try {
                in.nativeClose(in.getKey());
                report.append("second close: nothing thrown\n");
            } catch (IOException e) {
                report.append("second close: ").append(e.getMessage()).append('\n');
            }
        } catch (IOException e) {
            report.append("IOException: ").append(e.getMessage()).append('\n');
        }
        return report.toString();
    }

    // What the natives answer for a key nobody opened.
    public static String unknownKey(String url) throws IOException {
        StringBuilder report = new StringBuilder();
        JNIStream in = new JNIStream(url);
        try {
            in.readNative(new byte[4], "nobody");
            report.append("read: nothing thrown\n");
        } catch (IOException e) {
            report.append("read: ").append(e.getMessage()).append('\n');
        }
        report.append("error=").append(in.nativeGetErrorCode("nobody")).append('\n');
        report.append("url=").append(in.getNativeURL("nobody")).append('\n');
        report.append("oneTime=").append(in.nativeIsOneTimeRead("nobody")).append('\n');
        try {
            in.open(url, in.getKey());
            report.append("reopen: nothing thrown\n");
        } catch (IOException e) {
            report.append("reopen: ").append(e.getMessage()).append('\n');
        }
        in.close();
        return report.toString();
    }

    // Writes text through an output stream, then tries sections outside the buffer.
    public static String write(String url, String text) {
        StringBuilder report = new StringBuilder();
        try {
            JNIOutputStream out = new JNIOutputStream(url);
            byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
            out.write(bytes, 0, bytes.length);
            for (int[] section : new int[][] {{-1, 2}, {0, bytes.length + 1}, {bytes.length, 1}, {2, -1},
                                               {Integer.MAX_VALUE, 2}, {bytes.length, 0}}) {
                try {
                    out.writeNativeSection(bytes, out.getKey(), section[0], section[1]);
                    report.append("section ").append(section[0]).append(": nothing thrown\n");
                } catch (IndexOutOfBoundsException e) {
                    report.append("section ").append(section[0]).append(": out of bounds\n");
                }
            }
            out.close();
        } catch (IOException e) {
            report.append("IOException: ").append(e.getMessage()).append('\n');
        }
        return report.toString();
    }

    public static XMLDocument document(String markup) throws Exception {
        return PageBuilder.build(new ByteArrayInputStream(markup.getBytes(StandardCharsets.UTF_8)));
    }

    public static Object submit(String postUrl, String docUrl, String savedName, String appName,
            XMLDocument instance, boolean isReturnDoc, int offlineMode) {
        return JNISubmit.nativeSubmit(postUrl, new Object(), docUrl, savedName, appName, instance, isReturnDoc,
                                      offlineMode);
    }

    public static String result(Object outcome) {
        PostResult r = (PostResult) outcome;
        return "success=" + r.success + " fileurl=" + r.fileurl + " failureCode=" + r.failureCode + " httpCode="
                + r.httpCode;
    }

    public static String save(String docUrl, String appName, String savedName, int browserId, XMLDocument instance,
            XMLDocument page) {
        return JNISubmit.nativeSave(new Object(), docUrl, appName, savedName, browserId, instance, page);
    }

    // Whether nativeSave handed back the very object it was given.
    public static String saveReturnsItsArgument(String docUrl, String appName, String savedName, int browserId,
            XMLDocument instance) {
        return String.valueOf(JNISubmit.nativeSave(null, docUrl, appName, savedName, browserId, instance, null)
                              == savedName);
    }
}
