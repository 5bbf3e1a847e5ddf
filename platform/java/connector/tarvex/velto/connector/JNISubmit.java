// Submitting and saving a form's instance: both go through the native submit queue, which asks
// the user where needed and keeps the server's answer for the engine to load next.
package tarvex.velto.connector;

import org.w3c.dom.Document;

public final class JNISubmit {
    private JNISubmit() {}

    public static native PostResult nativeSubmit(String postUrl, Object unused, String docUrl, String savedName,
            String appName, Document instance, boolean isReturnDoc, int offlineMode);

    public static native String nativeSave(Object unused, String docUrl, String appName, String savedName,
            int browserId, Document instance, Document pageSource);
}
