// A scripted answer to a page event: the engine submits the instance to the post URL through the
// native submit path and, when the server's answer was kept, shows it as the next document.
package tarvex.velto.connector;

import org.w3c.dom.Document;

public final class Submission {
    final String postUrl;
    final Document instance;

    public Submission(String postUrl, Document instance) {
        this.postUrl = postUrl;
        this.instance = instance;
    }
}
