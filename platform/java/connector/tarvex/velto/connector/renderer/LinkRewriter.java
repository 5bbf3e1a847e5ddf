// Registers a resource a page links to, so that it is downloaded for offline use, and gives the
// address the page refers to it by.
package tarvex.velto.connector.renderer;

public final class LinkRewriter {
    private LinkRewriter() {}

    public static native String deployNativeResource(String url, String application, Object unused,
            String midTierURI, String midTierParams);
}
